#pragma once
// The files of one folder, served over GET beside the route table (gameserver --web DIR): the
// browser build of the game and its page, so that the page and the game's requests share one
// origin. Nothing outside the folder is ever read: no "..", no hidden names, no encoded
// separators, and no symbolic link that leads out of it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrimo::server {

struct StaticFile {
  int status = 200;  // 200, or 304 when the client's copy is current
  std::string contentType;
  std::string cacheControl;
  std::string etag;
  std::string body;  // empty for 304
};

// "application/wasm" for "x.wasm", ...; "application/octet-stream" for what it does not know.
std::string contentTypeFor(std::string_view fileName);

class StaticFiles {
 public:
  // False from ok() when the folder does not exist.
  explicit StaticFiles(const std::filesystem::path& folder);
  bool ok() const { return !root_.empty(); }
  const std::filesystem::path& root() const { return root_; }

  // The file a GET of these (percent-decoded) path segments names: "/" and a folder's path
  // give its index.html. Nothing when no file of the folder answers, so the route table
  // does. ifNoneMatch: the request's If-None-Match header.
  std::optional<StaticFile> find(const std::vector<std::string>& segments, std::string_view ifNoneMatch = {}) const;

 private:
  std::filesystem::path root_;  // canonical
};

}  // namespace quarrimo::server
