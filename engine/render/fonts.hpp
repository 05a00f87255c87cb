#pragma once
// The game's font names mapped to font files, and SDL_ttf faces opened per pixel size.
//
// The map is a JSON file: {"fonts": {"HoboStd": "fonts/x.otf", ...}, "fallback": "fonts/y.ttf"},
// paths relative to the assets folder. A name that is not mapped, or whose file is missing,
// falls back to "fallback", then to a system font; drawing never stops for want of a font.
#include <map>
#include <set>
#include <string>
#include <utility>

#include "engine/platform/log.hpp"

typedef struct _TTF_Font TTF_Font;

namespace engine {

struct TextExtent {
  double width = 0;
  double height = 0;  // one line's height
};

class FontLibrary {
 public:
  // log may be null (then nothing is reported).
  explicit FontLibrary(const Log* log = nullptr);
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // False (and one log line) when the file cannot be read or parsed; the system font then serves.
  bool loadMap(const std::string& mapFile, const std::string& assetsFolder);
  void mapFont(const std::string& name, const std::string& file) { files_[name] = file; }

  // The file a name is drawn with; empty when no font file exists at all.
  std::string fileFor(const std::string& name);
  // A face of `name` at `pixelSize`, opened once; nullptr when there is no font at all.
  TTF_Font* face(const std::string& name, int pixelSize);

  // Layout measures at a fixed density, so that a layout does not depend on the window's size
  // and the drawn lines (rendered at the window's density and scaled) match it.
  static constexpr double kMeasureScale = 2.0;
  TextExtent measure(const std::string& name, double size, const std::string& text);
  double lineHeight(const std::string& name, double size);
  double ascent(const std::string& name, double size);

 private:
  void report(const std::string& line);
  std::string resolve(const std::string& name);
  const Log* log_;
  std::map<std::string, std::string> files_;  // name -> file as given in the map
  std::string fallback_;
  std::string assets_;
  std::map<std::string, std::string> resolved_;
  std::map<std::pair<std::string, int>, TTF_Font*> faces_;  // (file, pixel size)
  std::set<std::string> reported_;
  bool ttfReady_ = false;
};

// System fonts tried when the game's own are missing (Debian's font packages).
std::string systemFallbackFont(bool bold);

}  // namespace engine
