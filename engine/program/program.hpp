#pragma once
// The program runner: parses the command line, opens the window (or runs headless), makes
// the platform services and the runtime, lets the application start, and runs frames until
// the run is over. The game's main() is one call:
//
//   int main(int argc, char** argv) {
//     return engine::runProgram(argc, argv, [](engine::Runtime& rt, const engine::ProgramOptions& o) {
//       return std::make_unique<quarrimo::App>(rt, o);
//     });
//   }
//
// A run ends when the window is closed, when the application asks the device to exit, when
// --run's time is up, or when the script has finished (with no --run). Before it ends the
// system event "applicationExit" goes to the application, so it can save. Exit status: 0;
// 1 when a script line could not be carried out, a screenshot could not be written or the
// application failed; 2 for a bad command line, script or scene name.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/program/options.hpp"

namespace engine {

class Runtime;
class Keyboard;

class Application {
 public:
  virtual ~Application() = default;
  // The normal start: the application opens its first scene.
  virtual void start() = 0;
  // Instead of start() when --scene is given: the same set-up, then straight to this scene
  // with its parameter record. False when there is no such scene.
  virtual bool openScene(const std::string& name, const Json& params) = 0;
  // The keyboard of the application's text fields, if it has any: script lines "type TEXT"
  // go to its focused field, and Backspace edits that field instead of meaning "back".
  virtual std::shared_ptr<Keyboard> keyboard() const { return nullptr; }
};

// Made once the runtime exists. The options carry what the application reads itself:
// settings (--set), configFiles (--config), documentsFolder, assetsFolder.
using ApplicationFactory = std::function<std::unique_ptr<Application>(Runtime& runtime, const ProgramOptions& options)>;

// Parses argv and runs; returns the process's exit status.
int runProgram(int argc, char** argv, const ApplicationFactory& makeApp);

class Program {
 public:
  static constexpr int kExitOk = 0;
  static constexpr int kExitFailed = 1;
  static constexpr int kExitUsage = 2;

  explicit Program(ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs to the end and returns the exit status. Problems are reported on standard error.
  int run(const ApplicationFactory& makeApp);

  const ProgramOptions& options() const { return options_; }

 private:
  ProgramOptions options_;
};

}  // namespace engine
