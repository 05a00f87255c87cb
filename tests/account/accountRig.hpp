#pragma once
// A whole App on the harness with a small fake of the social service behind FakeHttp: each
// request kind answers with a reply the test may change, delay or hold back. Requests are
// decoded so tests read what was sent.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/find.hpp"
#include "engine/testing/harness.hpp"
#include "src/app/app.hpp"
#include "tests/app/appRig.hpp"

namespace quarrimo::testing {

using engine::testing::FakeHttp;

struct SocialFake {
  // Replies by kind; a kind without one gets {"status":200,"data":[]}.
  std::map<std::string, Json> replies;
  std::map<std::string, int64_t> delayMs;
  std::vector<std::string> silent;  // kinds left unanswered (pending in FakeHttp)
  int loginUserId = 17;

  static std::string kindOf(const std::string& url) {
    auto has = [&](const char* s) { return url.find(s) != std::string::npos; };
    if (has("/pubsub/time/")) return "time";
    if (has("/dezedoviror/user/modify")) return "modify";
    if (has("/dezedoviror/user/delete")) return "delete";
    if (has("/dezedoviror/user/view_id/")) return "profile";
    if (has("/dezedoviror/user/random_users")) return "random";
    if (has("/dezedoviror/friend/list/")) return "friends";
    if (has("/dezedoviror/news/get")) return "news";
    if (has("/dezedoviror/news/post")) return "newspost";
    if (has("/dezedoviror/getguestname")) return "guestname";
    if (has("/dezedoviror/getname")) return "getname";
    if (has("/dezedoviror/register")) return "register";
    if (has("/dezedoviror/login")) return "login";
    if (has("/dezedoviror/trackinstall")) return "install";
    if (has("/dezedoviror/game/")) return "version";
    if (has("/dezedoviror/user/device/")) return "device";
    if (has("/dezedoviror/game")) return "games";
    return "other";
  }

  std::optional<FakeHttp::Answer> answer(const engine::HttpRequest& req) {
    const std::string kind = kindOf(req.url);
    for (const auto& s : silent)
      if (s == kind) return std::nullopt;
    const int64_t delay = delayMs.count(kind) ? delayMs[kind] : 0;
    auto ok = [&](const Json& body) { return FakeHttp::Answer{FakeHttp::ok(body.dump()), delay}; };
    if (replies.count(kind)) return ok(replies[kind]);
    if (kind == "time") return ok({{"status", 200}, {"time", "1-1"}});
    if (kind == "version") return ok({{"status", 200}, {"data", {{"game_id", "2"}, {"version", "1.00"}}}});
    if (kind == "login") {
      Json body = Json::parse(req.body)["data"];
      Json user = {{"user_id", body.value("user_id", Json(loginUserId))},
                   {"avatar_name", body.value("avatar_name", Json("brave otter"))},
                   {"avatar_id", 4},
                   {"background_id", 5},
                   {"user_status", "NAMED"},
                   {"meta", "{\"gp\":{\"2\":{\"h\":0}}}"}};
      return ok({{"status", 200}, {"sid", "session-9"}, {"data", user}});
    }
    if (kind == "getname") return ok({{"status", 200}, {"name", "jolly badger"}});
    if (kind == "guestname") return ok({{"status", 200}, {"name", "guest owl"}});
    if (kind == "register") return ok({{"status", 200}, {"user_id", 40}});
    if (kind == "modify") return ok({{"status", 200}, {"user_id", 17}});
    if (kind == "profile") return ok({{"status", 200}, {"data", Json::object()}});
    return ok({{"status", 200}, {"data", Json::array()}});
  }
};

struct AccountRig {
  explicit AccountRig(engine::DeviceInfo device = AppRig::desktop(), const std::vector<std::string>& settings = {})
      : harness(engine::testing::makeFakeServices(std::move(device))) {
    app = std::make_unique<App>(harness.runtime(), testConfig(settings));
    app->socialComm().setDeviceId(harness.fakes().device->info().deviceId);
    http().setResponder([this](const engine::HttpRequest& req) { return social.answer(req); });
  }
  ~AccountRig() {
    // A pop-up left open leaves while the App still stands, as it would on screen.
    scenes().hidePopup();
    harness.runtime().stage()->removeAll();
  }

  // What a pop-up closed with. Kept here rather than in a derived rig: the destructor above may
  // still close one, after a derived rig's members are gone.
  std::vector<Json> closed;

  FakeHttp& http() { return *harness.fakes().http; }
  engine::testing::FakeServices& fakes() { return harness.fakes(); }
  engine::SceneManager& scenes() { return harness.runtime().scenes(); }
  Settings& settings() { return app->settings(); }

  // A signed-in account of this kind ("GUEST" or "NAMED") on the device.
  void signIn(const std::string& status, const std::string& name = "brave otter", int id = 17) {
    Settings& s = settings();
    s.setUser(std::to_string(id));
    s.setValue("user_id", id);
    s.setValue("avatar_name", name);
    s.setValue("user_status", status);
    s.setValue("avatar_id", 3);
    s.setValue("background_id", 2);
    s.setValue("meta", "{\"gp\":{\"2\":{\"h\":0}}}");
    if (status == "NAMED") s.setValue("password", "secret-1");
    app->socialComm().setSession(id, std::string("session-1"));
  }

  void open(const std::string& scene, const Json& params, int64_t ms = 600) {
    app->gotoScene(params, scene);
    harness.advance(ms);
  }

  std::vector<const FakeHttp::Call*> callsOf(const std::string& kind) const {
    std::vector<const FakeHttp::Call*> found;
    for (const auto& c : harness_http().calls())
      if (SocialFake::kindOf(c.request.url) == kind) found.push_back(&c);
    return found;
  }
  size_t countOf(const std::string& kind) const { return callsOf(kind).size(); }
  // The "data" record of the last request of that kind.
  Json lastData(const std::string& kind) const {
    auto calls = callsOf(kind);
    if (calls.empty()) return Json();
    return Json::parse(calls.back()->request.body).value("data", Json());
  }

  // The text of the topmost open alert, or "".
  std::string alertText() {
    auto top = harness.runtime().alerts().top();
    return top ? top->message() : std::string();
  }
  void pressAlert(int button = 1) { harness.runtime().alerts().press(harness.runtime().alerts().top(), button); }

  // Types into a text field found by id (focus first).
  void typeInto(const std::string& id, const std::string& text) {
    auto field = std::dynamic_pointer_cast<engine::TextField>(harness.byId(id));
    if (!field) throw std::runtime_error("no text field " + id);
    field->setText("");
    field->focus();
    app->keyboard()->type(text);
  }
  // The text field with that id, shown or not; null when there is none.
  std::shared_ptr<engine::TextField> field(const std::string& id) {
    auto all = engine::findAllById(harness.runtime().root(), id);
    return all.empty() ? nullptr : std::dynamic_pointer_cast<engine::TextField>(all.back());
  }

  engine::testing::SceneHarness harness;  // first: outlives the App
  std::unique_ptr<App> app;
  SocialFake social;

 private:
  const FakeHttp& harness_http() const { return *const_cast<AccountRig*>(this)->harness.fakes().http; }
};

}  // namespace quarrimo::testing
