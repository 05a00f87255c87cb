#pragma once
// The command line shared by the game, the tools and the tests. Keep it stable: scripts and
// tests depend on every option here.
//
//   --headless              no visible window (offscreen rendering)
//   --scene NAME            open this scene instead of the normal start
//   --params JSON           parameter record of --scene (default {})
//   --run MS                run MS milliseconds of game time, then exit cleanly
//   --fast                  step a manual clock as fast as possible instead of real time
//   --script FILE           drive the run from a script (see script.hpp)
//   --screenshot FILE       write a PNG of the last frame on exit
//   --documents DIR         the documents folder (settings, device id)
//   --assets DIR            the assets folder (default: the source tree's assets/)
//   --fonts FILE            the font map (default: the source tree's config/fonts.json)
//   --device K=V,...        device overrides (model=iPad,platform=Android,scale=1,...)
//   --set section.key=VALUE configuration override, repeatable (handed to the application)
//   --config FILE           configuration override file, repeatable (handed to the application)
//   --window WxH            window size in pixels (default 640x960)
//   --mute                  no audio device
//   --help
//
// Every option also takes the form --name=value.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"

namespace engine {

struct ProgramOptions {
  bool headless = false;
  std::string scene;  // empty: the application's normal start
  Json params = Json::object();
  std::optional<int64_t> runMs;
  bool fast = false;
  std::string scriptFile;
  std::string screenshotFile;
  std::string documentsFolder;           // empty: the platform's default
  std::string assetsFolder;              // empty: QUARRIMO_SOURCE_DIR "/assets"
  std::string fontsFile;                 // empty: QUARRIMO_SOURCE_DIR "/config/fonts.json"
  std::string deviceOverrides;           // as given, e.g. "model=iPad,scale=1"
  std::vector<std::string> settings;     // each "section.key=VALUE", in order given
  std::vector<std::string> configFiles;  // in order given
  int windowWidth = 640;
  int windowHeight = 960;
  bool mute = false;
  bool help = false;
  std::string windowTitle;  // --title; else the program's name

  std::string assetsOrDefault() const;
  std::string fontsOrDefault() const;
};

// False and *error set on an unknown option, a missing value or a malformed one.
bool parseCommandLine(const std::vector<std::string>& args, ProgramOptions& out, std::string* error);
bool parseCommandLine(int argc, char** argv, ProgramOptions& out, std::string* error);

std::string usageText(const std::string& programName);

}  // namespace engine
