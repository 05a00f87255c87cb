/*
 * Turns command-line arguments into a ProgramOptions record or a single error message. The argv
 * overload drops the program name and passes the rest to the vector overload, which walks them
 * left to right, sorts each name into one of two sets (takes a value or not), checks the value and
 * stores it in a local record. That record reaches the caller only when the whole line has passed,
 * so the first bad argument stops the parse and leaves the caller's options as they were.
 */
#include "engine/program/options.hpp"

#include <charconv>
#include <set>

namespace engine {
namespace {

#ifndef QUARRIMO_SOURCE_DIR
// Used when the build does not define the source folder: the default assets and fonts are then
// looked up relative to the working directory.
#define QUARRIMO_SOURCE_DIR "."
#endif

// Takes the whole text or nothing: from_chars stops at the first character that does not fit, so
// "12px" ends before the "p" and fails. A leading "+", leading spaces and values beyond 64 bits
// fail too. Do not read out after a failure, since a partial match has already written to it.
bool parseInt(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// Splits at the first x or X, so "800x600" gives 800 and 600, while "800x600x2" fails because
// "600x2" is no number. Each side must lie in 1 to 16384, which also makes the casts to int
// lossless. w and h are written only when both sides pass.
bool parseWindowSize(const std::string& text, int& w, int& h) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  int64_t a = 0, b = 0;
  if (!parseInt(text.substr(0, x), a) || !parseInt(text.substr(x + 1), b)) return false;
  if (a < 1 || b < 1 || a > 16384 || b > 16384) return false;
  w = static_cast<int>(a);
  h = static_cast<int>(b);
  return true;
}

}  // namespace

std::string ProgramOptions::assetsOrDefault() const {
  return assetsFolder.empty() ? std::string(QUARRIMO_SOURCE_DIR "/assets") : assetsFolder;
}

std::string ProgramOptions::fontsOrDefault() const {
  return fontsFile.empty() ? std::string(QUARRIMO_SOURCE_DIR "/config/fonts.json") : fontsFile;
}

bool parseCommandLine(int argc, char** argv, ProgramOptions& out, std::string* error) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parseCommandLine(args, out, error);
}

bool parseCommandLine(const std::vector<std::string>& args, ProgramOptions& out, std::string* error) {
  static const std::set<std::string> flags = {"--headless", "--fast", "--mute", "--help", "-h"};
  static const std::set<std::string> valued = {"--scene",     "--params", "--run",   "--script", "--screenshot",
                                               "--documents", "--assets", "--fonts", "--device", "--set",
                                               "--config",    "--window", "--title"};
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  ProgramOptions o;
  bool paramsGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Only names starting with two dashes are split, and at the first "=", so
    // "--set=video.scale=2" becomes the name "--set" and the value "video.scale=2".
    if (name.rfind("--", 0) == 0) {
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
    }
    if (flags.count(name)) {
      if (value) return fail("option " + name + " takes no value");
      if (name == "--headless")
        o.headless = true;
      else if (name == "--fast")
        o.fast = true;
      else if (name == "--mute")
        o.mute = true;
      else
        o.help = true;
      continue;
    }
    if (!valued.count(name)) return fail("unknown option: " + args[i]);
    if (!value) {
      if (i + 1 >= args.size()) return fail("option " + name + " needs a value");
      // Takes the next argument as the value whatever it looks like: "--scene --fast" asks for a
      // scene called "--fast". Moving i on keeps the loop from reading the value as an option.
      value = args[++i];
    }
    const std::string& v = *value;
    if (name == "--scene") {
      if (v.empty()) return fail("--scene needs a scene name");
      o.scene = v;
    } else if (name == "--params") {
      // Parsing with exceptions turned off gives a discarded value for bad JSON. Valid JSON that
      // is not an object, such as [1], is refused as well.
      Json p = Json::parse(v, nullptr, false);
      if (p.is_discarded() || !p.is_object()) return fail("--params must be a JSON object: " + v);
      o.params = std::move(p);
      paramsGiven = true;
    } else if (name == "--run") {
      int64_t ms = 0;
      if (!parseInt(v, ms) || ms < 0) return fail("--run needs a number of milliseconds: " + v);
      o.runMs = ms;
    } else if (name == "--script") {
      o.scriptFile = v;
    } else if (name == "--screenshot") {
      o.screenshotFile = v;
    } else if (name == "--documents") {
      o.documentsFolder = v;
    } else if (name == "--assets") {
      o.assetsFolder = v;
    } else if (name == "--fonts") {
      o.fontsFile = v;
    } else if (name == "--device") {
      // Repeated options join into one list: scale=1 followed by model=iPad gives
      // "scale=1,model=iPad". An empty value adds neither text nor comma.
      if (!o.deviceOverrides.empty() && !v.empty()) o.deviceOverrides += ",";
      o.deviceOverrides += v;
    } else if (name == "--set") {
      const auto eq = v.find('=');
      const auto dot = v.find('.');
      // The first dot must come before the first "=", with at least one character on each side of
      // it: "video.scale=2" has them at 5 and 11 and passes, "a.=1" has 1 and 2 and fails. The
      // value may be empty or hold further "=" signs.
      if (eq == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 >= eq) {
        return fail("--set needs section.key=VALUE: " + v);
      }
      o.settings.push_back(v);
    } else if (name == "--config") {
      o.configFiles.push_back(v);
    } else if (name == "--window") {
      if (!parseWindowSize(v, o.windowWidth, o.windowHeight)) {
        return fail("--window needs WIDTHxHEIGHT in pixels: " + v);
      }
    } else if (name == "--title") {
      o.windowTitle = v;
    }
    // Catches an empty value for the options above that have no check of their own. An empty
    // --device just means no overrides.
    if (v.empty() && name != "--device") return fail("option " + name + " needs a value");
  }
  // Checked after the loop so that the two options may come in either order.
  if (paramsGiven && o.scene.empty()) return fail("--params needs --scene");
  out = std::move(o);
  return true;
}

std::string usageText(const std::string& programName) {
  return "usage: " + programName +
         " [options]\n"
         "  --headless              no visible window\n"
         "  --scene NAME            open this scene instead of the normal start\n"
         "  --params JSON           parameter record of --scene\n"
         "  --run MS                run MS milliseconds of game time, then exit\n"
         "  --fast                  run the game clock as fast as possible\n"
         "  --script FILE           drive the run from a script\n"
         "  --screenshot FILE       write a PNG of the last frame on exit\n"
         "  --documents DIR         documents folder\n"
         "  --assets DIR            assets folder\n"
         "  --fonts FILE            font map\n"
         "  --device K=V,...        device overrides (environment, platform, version, model,\n"
         "                          id, scale, orientation)\n"
         "  --set section.key=VALUE configuration override (repeatable)\n"
         "  --config FILE           configuration override file (repeatable)\n"
         "  --window WxH            window size in pixels (default 640x960)\n"
         "  --title TEXT            the window's title\n"
         "  --mute                  no audio\n";
}

}  // namespace engine
