// multi_preview: the whole game with a made-up room, to look at the multiplayer screens
// without a server. --params takes the scene's parameters plus:
//   "me": the player's user id (default 7);
//   "feed": [{"at": MS, "slot": "onUpdateTiles" | "onPlayerJoin" | "onPlayerLeave", "data": {...}}]
//           room messages handed to the room layer's slots at those times after the start.
//   "quiet": true: the room layer's error slots are emptied 500 ms after the start, so that the
//           screen outlives the publishes that fail without a room;
//   multi_preview --headless --scene multiRoom --params "$(cat p.json)" --run 20000 --fast --screenshot out.png
#include <memory>

#include "engine/program/program.hpp"
#include "engine/runtime/runtime.hpp"
#include "src/app/app.hpp"
#include "src/app/config.hpp"
#include "tests/app/appRig.hpp"

namespace {

using engine::Json;

class PreviewApp final : public engine::Application {
 public:
  explicit PreviewApp(engine::Runtime& runtime) : runtime_(runtime) {
    app_ = std::make_unique<quarrimo::App>(runtime, quarrimo::testing::testConfig());
  }
  void start() override { app_->start(); }
  bool openScene(const std::string& name, const Json& params) override {
    Json p = params.is_object() ? params : Json::object();
    app_->communications().setCredentials(p.value("me", 7), std::string("preview"));
    for (const Json& f : p.value("feed", Json::array())) {
      const std::string slot = f.value("slot", "");
      const Json data = f.value("data", Json());
      runtime_.timers().after(f.value("at", 0), [this, slot, data] {
        auto& c = app_->communications();
        if (slot == "onUpdateTiles" && c.onUpdateTiles) c.onUpdateTiles(data);
        if (slot == "onPlayerJoin" && c.onPlayerJoin) c.onPlayerJoin(data);
        if (slot == "onPlayerLeave" && c.onPlayerLeave) c.onPlayerLeave(data);
      });
    }
    if (p.value("quiet", false))
      runtime_.timers().after(500, [this] {
        app_->communications().onError = nullptr;
        app_->communications().onAuthorizationError = nullptr;
      });
    p.erase("feed");
    p.erase("quiet");
    return app_->openScene(name, p);
  }
  std::shared_ptr<engine::Keyboard> keyboard() const override { return app_->keyboard(); }

 private:
  engine::Runtime& runtime_;
  std::unique_ptr<quarrimo::App> app_;
};

}  // namespace

int main(int argc, char** argv) {
  return engine::runProgram(argc, argv, [](engine::Runtime& runtime, const engine::ProgramOptions&) {
    return std::make_unique<PreviewApp>(runtime);
  });
}
