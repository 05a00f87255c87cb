// The desktop program: the engine's runner with the game's App.
#include <cstdio>

#include "engine/platform/file_store.hpp"
#include "engine/program/program.hpp"
#include "src/app/app.hpp"
#include "src/app/config.hpp"

int main(int argc, char** argv) {
  return engine::runProgram(
      argc, argv,
      [](engine::Runtime& runtime, const engine::ProgramOptions& options) -> std::unique_ptr<engine::Application> {
        quarrimo::ConfigSources sources{quarrimo::defaultConfigFile(), options.configFiles, options.settings};
        std::string error;
        std::optional<engine::Json> application = quarrimo::loadConfig(sources, engine::readTextFile, &error);
        // A configuration that can't be loaded ends the start here: the reason goes to stderr and
        // the runner gets a null pointer in place of an App.
        if (!application) {
          std::fprintf(stderr, "quarrimo: %s\n", error.c_str());
          return nullptr;
        }
        // The tree is moved out of the optional, so application must not be read after this.
        return std::make_unique<quarrimo::App>(runtime, std::move(*application));
      });
}
