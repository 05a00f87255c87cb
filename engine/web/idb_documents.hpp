#pragma once
// The documents folder of a page: a folder of the in-memory file system that IndexedDB keeps
// across reloads. It is read back from IndexedDB once before the application starts, and
// written out after every change (a save, a remove, a rename), so a reload or a closed tab
// loses nothing that was saved.
#include <memory>
#include <optional>
#include <string>

#include "engine/desktop/dir_file_store.hpp"
#include "engine/platform/file_store.hpp"

namespace engine::web {

// Mounts the folder and starts reading it back. ready() turns true (or failed() does) a few
// frames later; until then nothing may read or write there.
void mountDocuments(const std::string& folder);
bool documentsReady();
bool documentsFailed();  // IndexedDB is unavailable (a private window): the folder then
                         // works for this visit only
// Writes the folder out to IndexedDB. Overlapping calls are folded into one more write.
void flushDocuments();

// DirFileStore, flushed after every change.
class IdbFileStore final : public FileStore {
 public:
  explicit IdbFileStore(std::string folder) : dir_(std::move(folder)) {}
  bool ok() const { return dir_.ok(); }
  const std::string& lastError() const { return dir_.lastError(); }

  std::optional<std::string> load(const std::string& name) const override { return dir_.load(name); }
  bool save(const std::string& name, const std::string& text) override { return flushed(dir_.save(name, text)); }
  bool exists(const std::string& name) const override { return dir_.exists(name); }
  bool remove(const std::string& name) override { return flushed(dir_.remove(name)); }
  bool rename(const std::string& from, const std::string& to) override { return flushed(dir_.rename(from, to)); }
  std::string folder() const override { return dir_.folder(); }

 private:
  static bool flushed(bool changed) {
    if (changed) flushDocuments();
    return changed;
  }
  DirFileStore dir_;
};

// The browser has no store of the operating system for secrets that a page may use, so account
// passwords live in the page's own documents folder (its origin's storage, as a file the
// desktop keeps for its user only), flushed after every change.
class IdbCredentialStore final : public CredentialStore {
 public:
  explicit IdbCredentialStore(std::string folder) : file_(std::move(folder)) {}
  std::optional<std::string> get(const std::string& service, const std::string& account) const override {
    return file_.get(service, account);
  }
  bool set(const std::string& service, const std::string& account, const std::string& secret) override {
    const bool ok = file_.set(service, account, secret);
    if (ok) flushDocuments();
    return ok;
  }
  bool remove(const std::string& service, const std::string& account) override {
    const bool ok = file_.remove(service, account);
    if (ok) flushDocuments();
    return ok;
  }

 private:
  FileCredentialStore file_;
};

}  // namespace engine::web
