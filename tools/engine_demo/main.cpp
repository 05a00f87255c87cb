// engine_demo: the engine's drawing, widgets and program runner on one scene.
//   engine_demo                               a window
//   engine_demo --headless --run 500 --screenshot demo.png
#include <memory>

#include "demo_scene.hpp"
#include "engine/program/program.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/widget/text_field.hpp"

namespace {

class DemoApp final : public engine::Application {
 public:
  explicit DemoApp(engine::Runtime& runtime) : runtime_(runtime), keyboard_(engine::Keyboard::make(runtime.input())) {
    runtime_.stage()->insert(runtime_.scenes().view());
    // The runtime outlives the application and its scenes.
    runtime_.scenes().registerScene(
        "demo", [this](const engine::Json& params) { return demo::makeDemoScene(runtime_, keyboard_, params); });
  }
  void start() override { openScene("demo", nullptr); }
  bool openScene(const std::string& name, const engine::Json& params) override {
    if (!runtime_.scenes().hasScene(name)) return false;
    return runtime_.scenes().gotoScene(params, name);
  }
  std::shared_ptr<engine::Keyboard> keyboard() const override { return keyboard_; }

 private:
  engine::Runtime& runtime_;
  std::shared_ptr<engine::Keyboard> keyboard_;
};

}  // namespace

int main(int argc, char** argv) {
  return engine::runProgram(argc, argv, [](engine::Runtime& runtime, const engine::ProgramOptions&) {
    return std::make_unique<DemoApp>(runtime);
  });
}
