/*
 * Looks up a request's file below one root folder and returns its content with type and cache
 * headers, or a 304 when the caller's tag still fits. The constructor resolves the root once;
 * find() joins the segments to it, resolves links in the result and compares the two paths. Each
 * refusal or failed step gives nothing, so the caller can treat the request as naming no file.
 * Nothing is cached here: each call asks the file system again.
 */
#include "server/http/static_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quarrimo::server {

namespace fs = std::filesystem;

namespace {

bool safeSegment(const std::string& s) {
  if (s.empty() || s.front() == '.') return false;  // "", ".", "..", hidden files
  // parseTarget decodes after splitting, so a segment can hold a '/' or a NUL byte. The length 3
  // is spelled out because the literal would otherwise end at its NUL.
  return s.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Compares whole components, so "/srv/www2" is not inside "/srv/www" although the text begins
// alike. Both paths must be canonical.
bool inside(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *q != *r) return false;
  return true;
}

}  // namespace

std::string contentTypeFor(std::string_view name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".data", "application/octet-stream"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".mp3", "audio/mpeg"},
      {".txt", "text/plain; charset=utf-8"},
  };
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : kTypes) {
    std::string_view e(ext);
    // The name must be longer than the extension: "A.PNG" is an image, while a bare ".png" gets
    // the fallback type.
    if (lower.size() > e.size() && std::string_view(lower).substr(lower.size() - e.size()) == e) return type;
  }
  return "application/octet-stream";
}

StaticFiles::StaticFiles(const fs::path& folder) {
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  // When the folder is missing or no directory, root_ stays empty and find() returns nothing for
  // any request.
  if (!ec && fs::is_directory(root, ec)) root_ = root;
}

std::optional<StaticFile> StaticFiles::find(const std::vector<std::string>& segments,
                                            std::string_view ifNoneMatch) const {
  if (root_.empty()) return std::nullopt;
  fs::path p = root_;
  for (const auto& s : segments) {
    if (!safeSegment(s)) return std::nullopt;
    p /= s;
  }
  std::error_code ec;
  // With no segments, p is the root itself, so "/" leads to its index.html.
  if (fs::is_directory(p, ec)) p /= "index.html";
  // A link may point anywhere: what counts is where it leads.
  fs::path real = fs::canonical(p, ec);
  if (ec || !inside(root_, real)) return std::nullopt;
  struct stat st {};
  // Canonical paths can still name a directory or a pipe; just regular files go on to be read.
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  StaticFile file;
  file.contentType = contentTypeFor(real.filename().string());
  // The names do not change from build to build, so the browser keeps its copy but asks
  // each time whether it is still current (a 304 costs no body).
  file.cacheControl = "no-cache";
  std::ostringstream tag;
  // Size and modification time in hex, quotes included: a file of 255 bytes has a tag starting
  // with "ff-. A change to either gives a new tag without reading the content.
  tag << '"' << std::hex << st.st_size << '-' << st.st_mtim.tv_sec << '-' << st.st_mtim.tv_nsec << '"';
  file.etag = tag.str();
  if (!ifNoneMatch.empty() && ifNoneMatch == file.etag) {
    // Returns before the file is opened, with the tag and cache header already set.
    file.status = 304;
    return file;
  }
  std::ifstream in(real, std::ios::binary);
  if (!in) return std::nullopt;
  file.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return file;
}

}  // namespace quarrimo::server
