// multi_preview: the whole game with a made-up room, to look at the multiplayer screens
// without a server. --params takes the scene's parameters plus:
//   "me": the player's user id (default 7);
//   "feed": [{"at": MS, "slot": "onUpdateTiles" | "onPlayerJoin" | "onPlayerLeave" | "onConnectionLost",
//             "data": {...}}]
//           room messages handed to the room layer's signals at those times after the start.
//   "quiet": true: from 500 ms after the start no request is answered any more, so that the
//           screen outlives the publishes that would fail without a room;
//   multi_preview --headless --scene multiRoom --params "$(cat p.json)" --run 20000 --fast --screenshot out.png
#include <memory>

#include "engine/program/program.hpp"
#include "engine/runtime/runtime.hpp"
#include "src/app/app.hpp"
#include "src/app/config.hpp"
#include "tests/app/appRig.hpp"

namespace {

using engine::Json;

// The platform's HTTP client, until it is told to leave every later request unanswered.
class QuietableHttp final : public engine::Http {
 public:
  explicit QuietableHttp(std::unique_ptr<engine::Http> inner) : inner_(std::move(inner)) {}
  void quieten() { quiet_ = true; }
  engine::HttpRequestId request(engine::HttpRequest req, Done done) override {
    if (quiet_) return ++unanswered_;
    return inner_->request(std::move(req), std::move(done));
  }
  void cancel(engine::HttpRequestId id) override {
    if (id < kUnanswered) inner_->cancel(id);
  }
  void poll() override { inner_->poll(); }
  size_t inFlight() const override { return inner_->inFlight(); }

 private:
  static constexpr engine::HttpRequestId kUnanswered = engine::HttpRequestId(1) << 62;  // apart from the real ids
  std::unique_ptr<engine::Http> inner_;
  bool quiet_ = false;
  engine::HttpRequestId unanswered_ = kUnanswered;
};

class PreviewApp final : public engine::Application {
 public:
  explicit PreviewApp(engine::Runtime& runtime) : runtime_(runtime) {
    auto http = std::make_unique<QuietableHttp>(std::move(runtime.services().http));
    http_ = http.get();
    runtime.services().http = std::move(http);
    app_ = std::make_unique<quarrimo::App>(runtime, quarrimo::testing::testConfig());
  }
  void start() override { app_->start(); }
  bool openScene(const std::string& name, const Json& params) override {
    Json p = params.is_object() ? params : Json::object();
    app_->session().set(p.value("me", 7), std::string("preview"));
    for (const Json& f : p.value("feed", Json::array())) {
      const std::string slot = f.value("slot", "");
      const Json data = f.value("data", Json());
      runtime_.timers().after(f.value("at", 0), [this, slot, data] {
        auto& c = app_->communications();
        if (slot == "onUpdateTiles") c.onUpdateTiles.emit(data);
        if (slot == "onPlayerJoin") c.onPlayerJoin.emit(data);
        if (slot == "onPlayerLeave") c.onPlayerLeave.emit(data);
        if (slot == "onConnectionLost") c.onConnectionLost.emit();
      });
    }
    if (p.value("quiet", false)) runtime_.timers().after(500, [this] { http_->quieten(); });
    p.erase("feed");
    p.erase("quiet");
    return app_->openScene(name, p);
  }
  std::shared_ptr<engine::Keyboard> keyboard() const override { return app_->keyboard(); }

 private:
  engine::Runtime& runtime_;
  QuietableHttp* http_;  // the runtime's, which outlives the App
  std::unique_ptr<quarrimo::App> app_;
};

}  // namespace

int main(int argc, char** argv) {
  return engine::runProgram(argc, argv, [](engine::Runtime& runtime, const engine::ProgramOptions&) {
    return std::make_unique<PreviewApp>(runtime);
  });
}
