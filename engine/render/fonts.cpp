/*
 * Finds a font file for a name, opens it with SDL_ttf at a pixel size and measures text with it.
 * face gets the path from fileFor, which calls resolve for names not seen before; paths are cached
 * by name and faces by path and size, failures included. measure, lineHeight and ascent ask for a
 * face at size * kMeasureScale and divide the result back, and they fall back to estimates when
 * there is none.
 */
#include "engine/render/fonts.hpp"

#include <SDL_ttf.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace engine {
namespace fs = std::filesystem;

namespace {

bool isFile(const std::string& path) {
  // With the error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool looksBold(const std::string& name) {
  return name.find("Bold") != std::string::npos || name.find("-Bd") != std::string::npos;
}

}  // namespace

std::string systemFallbackFont(bool bold) {
  static const char* const regular[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
  };
  static const char* const boldFaces[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
  };
  if (bold) {
    for (const char* f : boldFaces)
      if (isFile(f)) return f;
  }
  // A bold request with no bold file present also ends up here, as a regular face is better than
  // none.
  for (const char* f : regular)
    if (isFile(f)) return f;
  return {};
}

FontLibrary::FontLibrary(const Log* log) : log_(log) {
  // TTF_Init counts its callers, so each library's TTF_Quit balances its own call.
  ttfReady_ = TTF_Init() == 0;
  if (!ttfReady_) report(std::string("fonts: SDL_ttf cannot start: ") + TTF_GetError());
}

FontLibrary::~FontLibrary() {
  // The faces have to be closed before TTF_Quit shuts the library down.
  for (auto& [key, face] : faces_) TTF_CloseFont(face);
  if (ttfReady_) TTF_Quit();
}

void FontLibrary::report(const std::string& line) {
  // Each distinct line is logged once, so a problem met again in every frame does not flood the
  // log.
  if (!reported_.insert(line).second) return;
  if (log_) log_->write(line);
}

bool FontLibrary::loadMap(const std::string& mapFile, const std::string& assetsFolder) {
  assets_ = assetsFolder;
  // Cached paths came from the earlier map and folder. Open faces can stay, since they are keyed
  // by path and not by name.
  resolved_.clear();
  std::ifstream in(mapFile);
  if (!in) {
    report("fonts: cannot read " + mapFile + "; using a system font");
    return false;
  }
  // The last argument turns exceptions off; a syntax error gives a discarded value, which is
  // tested next.
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    report("fonts: " + mapFile + " is not a JSON object; using a system font");
    return false;
  }
  if (doc.contains("fonts") && doc["fonts"].is_object()) {
    for (auto& [name, file] : doc["fonts"].items()) {
      if (file.is_string()) files_[name] = file.get<std::string>();
    }
  }
  if (doc.contains("fallback") && doc["fallback"].is_string()) {
    fallback_ = doc["fallback"].get<std::string>();
  }
  return true;
}

std::string FontLibrary::resolve(const std::string& name) {
  auto inAssets = [&](const std::string& file) {
    if (file.empty()) return std::string();
    fs::path p(file);
    // Absolute paths are used as they are; relative ones are taken from the assets folder if one
    // is set.
    if (p.is_relative() && !assets_.empty()) p = fs::path(assets_) / p;
    return p.string();
  };
  if (auto it = files_.find(name); it != files_.end()) {
    std::string f = inAssets(it->second);
    if (isFile(f)) return f;
    report("fonts: file of font \"" + name + "\" is missing (" + f + ")");
  } else if (!name.empty()) {
    report("fonts: no file mapped for font \"" + name + "\"");
  }
  // Reached both for an unmapped name and for a mapped file that is missing. The fallback has one
  // face for all names; only the system font below takes boldness from the name.
  if (std::string f = inAssets(fallback_); isFile(f)) return f;
  std::string f = systemFallbackFont(looksBold(name));
  if (f.empty()) report("fonts: no font file found at all; texts are drawn as boxes");
  return f;
}

std::string FontLibrary::fileFor(const std::string& name) {
  auto it = resolved_.find(name);
  // An empty result is kept as well, so a fruitless search is not repeated until loadMap clears
  // the cache.
  if (it == resolved_.end()) it = resolved_.emplace(name, resolve(name)).first;
  return it->second;
}

TTF_Font* FontLibrary::face(const std::string& name, int pixelSize) {
  if (!ttfReady_) return nullptr;
  const std::string file = fileFor(name);
  if (file.empty()) return nullptr;
  // Very small sizes may round to 0, so at least one pixel is requested.
  pixelSize = std::max(pixelSize, 1);
  // Keying by file lets names that resolve to the same file share one open face.
  auto key = std::make_pair(file, pixelSize);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  TTF_Font* face = TTF_OpenFont(file.c_str(), pixelSize);
  if (!face) report("fonts: cannot open " + file + ": " + TTF_GetError());
  faces_[key] = face;  // a failure is remembered too, so it is not retried every frame
  return face;
}

TextExtent FontLibrary::measure(const std::string& name, double size, const std::string& text) {
  TextExtent extent;
  TTF_Font* f = face(name, static_cast<int>(std::lround(size * kMeasureScale)));
  if (!f) {
    // The estimate counts bytes, not characters: "abcd" at size 10 gives 24 by 12.
    extent.width = size * 0.6 * text.size();
    extent.height = size * 1.2;
    return extent;
  }
  int w = 0, h = 0;
  // An empty text keeps width 0 but still gets the height of the font.
  if (!text.empty()) TTF_SizeUTF8(f, text.c_str(), &w, &h);
  extent.width = w / kMeasureScale;
  extent.height = TTF_FontHeight(f) / kMeasureScale;
  return extent;
}

double FontLibrary::lineHeight(const std::string& name, double size) {
  TTF_Font* f = face(name, static_cast<int>(std::lround(size * kMeasureScale)));
  // Without a face this gives the same 1.2 times the size that measure uses for its height.
  return f ? TTF_FontLineSkip(f) / kMeasureScale : size * 1.2;
}

double FontLibrary::ascent(const std::string& name, double size) {
  TTF_Font* f = face(name, static_cast<int>(std::lround(size * kMeasureScale)));
  return f ? TTF_FontAscent(f) / kMeasureScale : size;
}

}  // namespace engine
