#include "engine/desktop/file_analytics.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace engine {

FileAnalytics::FileAnalytics(std::string folder, std::function<int64_t()> nowMs, long maxBytes)
    : folder_(std::move(folder)), now_(std::move(nowMs)), maxBytes_(maxBytes) {
  if (!now_) {
    now_ = [] {
      using namespace std::chrono;
      return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
  }
}

void FileAnalytics::logEvent(const std::string& name, const Json& params) {
  Json line = {{"t", now_()}, {"key", key_}, {"event", name}, {"params", params}};
  // Analytics must never stop the game: bad text is replaced, a failed write is dropped.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  const std::string file = path();
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && st.st_size >= maxBytes_) ::rename(file.c_str(), (file + ".1").c_str());
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write call with O_APPEND keeps each line whole even with two runs side by side.
  ssize_t n = ::write(fd, text.data(), text.size());
  (void)n;
  ::close(fd);
}

}  // namespace engine
