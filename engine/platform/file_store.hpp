#pragma once
#include <optional>
#include <string>

namespace engine {

// Reads a whole file by its path: for the few files outside the documents folder that a
// program reads before its services exist (its configuration). Nothing when it cannot be read.
std::optional<std::string> readTextFile(const std::string& path);

// True for a name that every store accepts: not empty, no "/" or "\\", no "..", no NUL.
bool isPlainFileName(const std::string& name);

// One text per file name in the application's documents folder. Names are plain file names
// ("settings.data"); anything with a path separator or ".." is refused.
class FileStore {
 public:
  virtual ~FileStore() = default;
  virtual std::optional<std::string> load(const std::string& name) const = 0;
  // Atomic: after a crash the file holds either the old text or the new one, never a mix.
  virtual bool save(const std::string& name, const std::string& text) = 0;
  virtual bool exists(const std::string& name) const = 0;
  virtual bool remove(const std::string& name) = 0;
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Where the folder is, for people and tools (may be empty for in-memory stores).
  virtual std::string folder() const = 0;
};

// The operating system's secure store for account passwords.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> get(const std::string& service, const std::string& account) const = 0;
  virtual bool set(const std::string& service, const std::string& account, const std::string& secret) = 0;
  virtual bool remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace engine
