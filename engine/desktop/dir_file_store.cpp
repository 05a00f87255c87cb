/*
 * Keeps text files and account secrets in a folder on disk. The file store checks each name before
 * it builds a path from it, and hands saves to an atomic writer. The credential store reads its
 * JSON file once, at construction, and answers lookups from memory. Each change to it rewrites the
 * whole file, and a failed write undoes the change in memory.
 */
#include "engine/desktop/dir_file_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/core/ref.hpp"
#include "engine/desktop/atomic_file.hpp"

namespace engine {

std::string defaultDocumentsFolder(const std::string& applicationName) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; a relative one such as "data" falls through to HOME, so
  // the folder does not depend on where the program was started.
  if (xdg && *xdg == '/') return std::string(xdg) + "/" + applicationName;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share/" + applicationName;
  return applicationName + "-data";
}

// Trailing slashes go, so "/a//" becomes "/a" and joined paths get one separator. The size test
// keeps the root "/" from becoming empty.
DirFileStore::DirFileStore(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  ok_ = desktop::makeFolders(folder_, &lastError_);
}

// True means the name was turned down and lastError_ says why. The const methods load and exists
// cannot record a reason, so they test the name themselves.
bool DirFileStore::refuse(const std::string& name) {
  if (isPlainFileName(name)) return false;
  lastError_ = "refused file name \"" + name + "\"";
  return true;
}

std::optional<std::string> DirFileStore::load(const std::string& name) const {
  if (!isPlainFileName(name)) return std::nullopt;
  return desktop::readWholeFile(folder_ + "/" + name);
}

bool DirFileStore::save(const std::string& name, const std::string& text) {
  if (refuse(name)) return false;
  return desktop::writeFileAtomically(folder_, name, text, &lastError_);
}

bool DirFileStore::exists(const std::string& name) const {
  if (!isPlainFileName(name)) return false;
  struct stat st {};
  // A folder or socket under this name does not count as a file. stat follows links, so a link to
  // a regular file does.
  return ::stat((folder_ + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirFileStore::remove(const std::string& name) {
  if (refuse(name) || !exists(name)) return false;
  if (::unlink((folder_ + "/" + name).c_str()) != 0) return false;
  // Removing a name changes the folder rather than the file, so it is the folder that gets synced.
  // The answer depends on unlink alone.
  desktop::syncFolder(folder_);
  return true;
}

bool DirFileStore::rename(const std::string& from, const std::string& to) {
  // A missing source is answered here with false. An existing target is no obstacle: POSIX rename
  // replaces it in one step.
  if (refuse(from) || refuse(to) || !exists(from)) return false;
  if (::rename((folder_ + "/" + from).c_str(), (folder_ + "/" + to).c_str()) != 0) return false;
  desktop::syncFolder(folder_);
  return true;
}

// ---------------------------------------------------------------------------------------------

FileCredentialStore::FileCredentialStore(std::string folder) : folder_(std::move(folder)) {
  desktop::makeFolders(folder_);
  load();
}

void FileCredentialStore::load() {
  const std::string p = path();
  // A file left readable by others (copied in, restored from a backup) is closed up first.
  struct stat st {};
  // The mask picks the group and other bits: 0644 gives 044 and is tightened, 0600 gives 0 and is
  // left alone.
  if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(p.c_str(), 0600);
  auto text = desktop::readWholeFile(p);
  if (!text) return;
  // With exceptions turned off, malformed text yields a discarded value. That is not an object, so
  // the next test leaves the map empty instead of start-up failing.
  Json j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return;
  for (auto& [service, accounts] : j.items()) {
    if (!accounts.is_object()) continue;
    for (auto& [account, secret] : accounts.items())
      if (secret.is_string()) secrets_[{service, account}] = secret.get<std::string>();
  }
}

bool FileCredentialStore::write() {
  Json j = Json::object();
  for (const auto& [key, secret] : secrets_) j[key.first][key.second] = secret;
  std::string text;
  try {
    text = j.dump();
  } catch (const Json::exception&) {
    return false;  // a secret that is not UTF-8 text; refuse it rather than store it mangled
  }
  return desktop::writeFileAtomically(folder_, kFileName, text);
}

std::optional<std::string> FileCredentialStore::get(const std::string& service, const std::string& account) const {
  auto it = secrets_.find({service, account});
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

bool FileCredentialStore::set(const std::string& service, const std::string& account, const std::string& secret) {
  auto key = std::make_pair(service, account);
  auto it = secrets_.find(key);
  if (it != secrets_.end() && it->second == secret) return true;
  // An optional, because an earlier empty secret must be put back after a failed write, while an
  // absent one must be erased.
  std::optional<std::string> old;
  if (it != secrets_.end()) old = it->second;
  secrets_[key] = secret;
  if (write()) return true;
  // Keep memory and file in step: what get() answers is what a restart would find.
  if (old)
    secrets_[key] = *old;
  else
    secrets_.erase(key);
  return false;
}

bool FileCredentialStore::remove(const std::string& service, const std::string& account) {
  auto it = secrets_.find({service, account});
  if (it == secrets_.end()) return false;
  // Copied before the erase, which invalidates the iterator, so that a failed write can restore
  // it.
  std::string old = it->second;
  secrets_.erase(it);
  if (write()) return true;
  secrets_[{service, account}] = old;
  return false;
}

}  // namespace engine
