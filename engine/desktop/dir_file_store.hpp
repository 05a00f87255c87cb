#pragma once
#include <map>
#include <string>
#include <utility>

#include "engine/platform/file_store.hpp"

namespace engine {

// The documents folder of an application: $XDG_DATA_HOME/<name>, else ~/.local/share/<name>,
// else a "<name>-data" folder in the working directory when neither is set.
std::string defaultDocumentsFolder(const std::string& applicationName);

// A FileStore on a real folder. Every save is atomic (see writeFileAtomically).
class DirFileStore final : public FileStore {
 public:
  // The folder is created if it does not exist; ok() tells whether that worked.
  explicit DirFileStore(std::string folder);

  bool ok() const { return ok_; }
  const std::string& lastError() const { return lastError_; }

  std::optional<std::string> load(const std::string& name) const override;
  bool save(const std::string& name, const std::string& text) override;
  bool exists(const std::string& name) const override;
  bool remove(const std::string& name) override;
  bool rename(const std::string& from, const std::string& to) override;
  std::string folder() const override { return folder_; }

 private:
  bool refuse(const std::string& name);
  std::string folder_;
  bool ok_ = false;
  std::string lastError_;
};

// Account passwords in one JSON file of the documents folder that only the user can read
// (mode 0600), {"service": {"account": "secret"}}, rewritten atomically on every change.
class FileCredentialStore final : public CredentialStore {
 public:
  static constexpr const char* kFileName = "credentials.json";
  explicit FileCredentialStore(std::string folder);

  std::optional<std::string> get(const std::string& service, const std::string& account) const override;
  bool set(const std::string& service, const std::string& account, const std::string& secret) override;
  bool remove(const std::string& service, const std::string& account) override;
  std::string path() const { return folder_ + "/" + kFileName; }

 private:
  void load();
  bool write();
  std::string folder_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

}  // namespace engine
