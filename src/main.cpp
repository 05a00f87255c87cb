// The desktop program: the engine's runner with the game's App.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/program/program.hpp"
#include "src/app/app.hpp"
#include "src/app/config.hpp"

namespace {

// The program's entry is the one place of the game that reads a file by its path: the
// configuration must be known before the engine's services exist.
std::optional<std::string> readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  return engine::runProgram(argc, argv, [](engine::Runtime& runtime, const engine::ProgramOptions& options)
                                            -> std::unique_ptr<engine::Application> {
    quarrimo::ConfigSources sources{quarrimo::defaultConfigFile(), options.configFiles, options.settings};
    std::string error;
    std::optional<engine::Json> application = quarrimo::loadConfig(sources, readTextFile, &error);
    if (!application) {
      std::fprintf(stderr, "quarrimo: %s\n", error.c_str());
      return nullptr;
    }
    return std::make_unique<quarrimo::App>(runtime, std::move(*application));
  });
}
