/*
 * Replaces and reads whole files with POSIX calls. A write goes to a temporary file in the
 * target's own folder, is flushed and closed, and only then renamed over the target; each failure
 * before that point removes the temporary file. A missing folder is created once and the attempt
 * repeated.
 */
#include "engine/desktop/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace engine::desktop {
namespace {

void setError(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
}

// write() may take only part of the text, so the loop continues from the count already written; a
// call interrupted by a signal is repeated.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool writeFileAtomically(const std::string& folder, const std::string& name, const std::string& text,
                         std::string* error) {
  const std::string target = folder + "/" + name;
  // A dot name keeps half-written files out of listings; mkstemp makes it unique and 0600.
  std::string tmpl = folder + "/." + name + ".XXXXXX";
  // mkostemp fills in the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> path(tmpl.begin(), tmpl.end());
  path.push_back('\0');
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && makeFolders(folder)) {
    // The folder went away while the program ran (a user tidying up): make it again.
    std::copy(tmpl.begin(), tmpl.end(), path.begin());
    fd = ::mkostemp(path.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    setError(error, "cannot create a temporary file in " + folder);
    return false;
  }
  auto fail = [&](const std::string& what) {
    setError(error, what);
    int saved = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(path.data());
    errno = saved;
    return false;
  };
  if (!writeAll(fd, text)) return fail("cannot write " + target);
  // The data must reach the disk before the rename; otherwise a crash could leave the target name
  // on an empty or partial file.
  if (::fsync(fd) != 0) return fail("cannot flush " + target);
  int rc = ::close(fd);
  // Marks the descriptor as gone even when close failed, so that fail() does not close it a second
  // time.
  fd = -1;
  if (rc != 0) return fail("cannot close " + target);
  if (::rename(path.data(), target.c_str()) != 0) return fail("cannot replace " + target);
  // The rename is done; a failing folder sync only weakens durability, the text is in place.
  syncFolder(folder);
  return true;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the file tested is the file read. A
  // folder also opens read-only and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

bool makeFolders(const std::string& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::path p(folder);
  if (!std::filesystem::exists(p, ec)) {
    std::filesystem::create_directories(p, ec);
    // Only a folder created here gets owner-only permissions; one that already existed keeps its
    // own.
    if (!ec) std::filesystem::permissions(p, std::filesystem::perms::owner_all, ec);
  }
  if (!std::filesystem::is_directory(p, ec)) {
    if (error) *error = "cannot create the folder " + folder + (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
}

}  // namespace engine::desktop
