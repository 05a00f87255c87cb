// single_preview: the practice screens alone, in a window or headless, on the engine's command
// line (--scene single | --scene singleRoom --params '{"size":6}' --script FILE --screenshot FILE).
#include <memory>

#include "engine/program/program.hpp"
#include "engine/runtime/runtime.hpp"
#include "tests/single/sceneRig.hpp"

namespace {

// Hosts the two practice scenes without the full App. The services get the fixed seed 7, so each
// start of the program draws from the same random sequence.
class PreviewApp final : public engine::Application {
 public:
  explicit PreviewApp(engine::Runtime& runtime) : runtime_(runtime), services_(runtime, 7) {
    auto& scenes = runtime_.scenes();
    runtime_.stage()->insert(scenes.view());
    // An empty group takes the name "menu", so that a move there finds a scene.
    scenes.registerScene("menu", [](const engine::Json&) { return engine::Group::make(); });
    scenes.registerScene("single", [this](const engine::Json&) { return quarrimo::SingleScene::create(services_); });
    scenes.registerScene("singleRoom",
                         [this](const engine::Json& p) { return quarrimo::SingleRoomScene::create(services_, p); });
  }
  // The scenes were made with a reference to services_, so they leave the stage before that member
  // is destroyed.
  ~PreviewApp() override { runtime_.stage()->removeAll(); }
  void start() override { openScene("single", nullptr); }
  bool openScene(const std::string& name, const engine::Json& params) override {
    // An unknown name, for example from the command line, is answered with false before the scene
    // manager is asked.
    if (!runtime_.scenes().hasScene(name)) return false;
    return runtime_.scenes().gotoScene(params, name);
  }

 private:
  engine::Runtime& runtime_;
  quarrimo::testing::RuntimeSingleServices services_;
};

}  // namespace

int main(int argc, char** argv) {
  return engine::runProgram(argc, argv, [](engine::Runtime& runtime, const engine::ProgramOptions&) {
    return std::make_unique<PreviewApp>(runtime);
  });
}
