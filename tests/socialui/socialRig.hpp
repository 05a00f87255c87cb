/*
 * Runs the real app against an in-memory social service, so that tests can drive the window by
 * taps and then check requests, rows and alerts. Each request goes from FakeHttp to
 * FakeSocial::answer(), which reduces the URL to a short kind and picks the reply by it. The same
 * kinds are the keys by which a test replaces, withholds or counts replies. Fill the server's data
 * before openWindow(), because that call fetches the model and builds the window from it. Replies
 * arrive only as the harness clock advances, so a test advances it before checking a result.
 */
#pragma once
// A whole App on the harness, signed in as user 1, with a small fake of the social service
// behind FakeHttp: it keeps friends, requests, community users and news, answers the fetches
// and the friend actions from them, and lets a test replace or withhold any kind of reply.
// openWindow() makes the social window the way its pop-up does, on the loaded model.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/display/find.hpp"
#include "engine/testing/harness.hpp"
#include "src/social/socialComm.hpp"
#include "src/socialui/socialOverlayComm.hpp"
#include "src/socialui/socialOverlayFrnd.hpp"
#include "src/socialui/socialOverlayNews.hpp"
#include "src/socialui/socialWindow.hpp"
#include "src/socialui/socialui.hpp"
#include "tests/app/appRig.hpp"

namespace quarrimo::testing {

using engine::testing::FakeHttp;

// The picture numbers follow from the id and stay within 1 to 10: user 30 gets 1 and user 11 gets
// 2.
inline Json person(int id, const std::string& name, const char* status = "NAMED") {
  return {{"user_id", id},         {"avatar_name", name}, {"avatar_id", id % 10 + 1}, {"background_id", id % 10 + 1},
          {"user_status", status}, {"country", "GB"}};
}
// The id appears both in the entry and in the nested profile, while user_id is the signed-in user,
// 1.
inline Json entry(int id, const std::string& name, const char* friendStatus) {
  return {{"friend_id", id}, {"friend_status", friendStatus}, {"friend_profile", person(id, name)}, {"user_id", 1}};
}

struct FakeSocial {
  Json friends = Json::array();  // friend entries, every status
  Json random = Json::array();
  Json news = Json::array();
  Json authors = Json::object();
  std::map<std::string, Json> users;    // by name
  std::map<std::string, Json> replies;  // a kind's reply instead of the fake's own
  std::set<std::string> silent;         // kinds left unanswered
  std::set<std::string> unreachable;    // kinds answered with a network failure
  int64_t delayMs = 0;

  // The first match wins. For friend actions the kind is the action's own word, such as "add", and
  // unknown URLs share "other".
  static std::string kindOf(const std::string& url) {
    auto has = [&](const char* s) { return url.find(s) != std::string::npos; };
    if (has("/dezedoviror/friend/list/")) return "friends";
    if (has("/dezedoviror/news/get")) return "news";
    if (has("/dezedoviror/news/delete")) return "delnews";
    if (has("/dezedoviror/user/view_id/")) return "profile";
    if (has("/dezedoviror/user/view/")) return "byname";
    if (has("/dezedoviror/user/random_users")) return "random";
    if (has("/dezedoviror/user/modify")) return "modify";
    for (const char* a : {"add", "approve", "deny", "ignore"})
      if (has((std::string("/dezedoviror/friend/") + a).c_str())) return a;
    return "other";
  }

  // The order of the checks is the precedence: silent beats unreachable, which beats a test's own
  // reply, which beats the fake's data. Returning nullopt leaves the request open until a test
  // answers it by id.
  std::optional<FakeHttp::Answer> answer(const engine::HttpRequest& req) {
    const std::string kind = kindOf(req.url);
    if (silent.count(kind)) return std::nullopt;
    if (unreachable.count(kind)) return FakeHttp::Answer{FakeHttp::networkFailure(), delayMs};
    // The transport always succeeds here. A refusal such as 406 is carried by the status inside
    // the body, so a network failure needs the separate set.
    auto ok = [&](const Json& body) { return FakeHttp::Answer{FakeHttp::ok(body.dump()), delayMs}; };
    if (replies.count(kind)) return ok(replies[kind]);
    if (kind == "friends") return ok({{"status", 200}, {"data", friends}});
    if (kind == "news") return ok({{"status", 200}, {"data", news}, {"user_profile", authors}});
    if (kind == "random") return ok({{"status", 200}, {"data", random}});
    if (kind == "profile") {
      // Takes the text between "/view_id/", nine characters long, and the question mark:
      // "/view_id/30?..." gives "30". Without a question mark the length becomes huge and substr
      // stops at the end of the URL.
      const std::string id =
          req.url.substr(req.url.find("/view_id/") + 9, req.url.find('?') - req.url.find("/view_id/") - 9);
      // The signed-in user is known without an entry in users. The others are found by scanning,
      // since that map is keyed by name, and their numeric ids are compared as text.
      if (id == "1") return ok({{"status", 200}, {"data", person(1, "me myself")}});
      for (auto& [name, u] : users)
        if (SocialComm::textOf(u["user_id"]) == id) return ok({{"status", 200}, {"data", u}});
      return ok({{"status", 404}, {"err", "Unauthorized access"}});
    }
    if (kind == "byname") {
      const size_t at = req.url.find("/user/view/") + 11;
      std::string name = req.url.substr(at, req.url.find('?', at) - at);
      // Turns each "%20" back into a space so that the name matches its key in users. Other
      // escapes stay as they are.
      for (size_t p; (p = name.find("%20")) != std::string::npos;) name.replace(p, 3, " ");
      // Recorded before the search, so a lookup that finds nobody can be checked as well.
      lastLookup = name;
      if (users.count(name)) return ok({{"status", 200}, {"data", users[name]}});
      return ok({{"status", 404}, {"err", "No user has that name"}});
    }
    // Friend actions end here with a bare success. The fake's lists do not change, so a later
    // fetch of friends returns the same entries unless the test edits them.
    return ok({{"status", 200}});
  }
  std::string lastLookup;
};

struct SocialRig : AppRig {
  explicit SocialRig(std::vector<std::string> settings = {}) : AppRig(desktop(), settings) {
    http().setResponder([this](const engine::HttpRequest& r) { return server.answer(r); });
    app->socialComm().setSession(1, std::string("session-1"));
    app->settings().setUser("1");
    app->settings().setValue("user_id", 1);
    app->settings().setValue("avatar_name", "me myself");
    app->settings().setValue("meta", "{\"gp\":{\"2\":{\"h\":0}}}");
    root = engine::Group::make();
    harness.runtime().stage()->insert(root);
  }
  // Runs before the members and the AppRig base are destroyed, so the window is cleaned while the
  // app and stage still exist. It is null in tests that never opened it.
  ~SocialRig() {
    if (window) window->clean();
    harness.runtime().stage()->removeAll();
  }

  FakeHttp& http() { return *harness.fakes().http; }
  // Loads the model (friends, news, profile) as the pop-up does.
  void loadModel() {
    app->socialModel().initializeData(app->settings().getAllSettings(), {});
    harness.advance(100);
  }
  // The model is loaded first, so the window is built on data that has already arrived.
  SocialUiNormal& openWindow() {
    loadModel();
    socialui::ProfileDialogOptions o;
    o.onClose = [this] { closed = true; };
    window = socialui::newProfileDialog(*app, root, o);
    window->show();
    harness.advance(50);
    return *window;
  }
  // These accessors need openWindow() first, as window is null until then. The casts are unchecked
  // and rely on the tab index.
  SocialOverlayFrnd& friendsTab() { return *static_cast<SocialOverlayFrnd*>(window->tab(SocialUiNormal::kFriends)); }
  SocialOverlayNews& newsTab() { return *static_cast<SocialOverlayNews*>(window->tab(SocialUiNormal::kNews)); }
  SocialOverlayComm& commTab() { return *static_cast<SocialOverlayComm*>(window->tab(SocialUiNormal::kCommunity)); }
  // Counts from the start of the rig, including the fetches made while loading.
  size_t count(const std::string& kind) {
    size_t n = 0;
    for (const auto& c : http().calls()) n += FakeSocial::kindOf(c.request.url) == kind;
    return n;
  }
  std::shared_ptr<engine::Alert> alert() { return harness.runtime().alerts().top(); }
  // An absent alert and a closed one both read as an empty string.
  std::string alertText() {
    auto a = alert();
    return a && a->isOpen() ? a->message() : "";
  }
  // Repeats until none is left, which also covers an alert opened by closing another.
  void dismissAlerts() {
    while (auto a = alert()) harness.runtime().alerts().press(a, 1);
  }

  FakeSocial server;
  engine::Ref<engine::Group> root;
  std::shared_ptr<SocialUiNormal> window;
  bool closed = false;
};

}  // namespace quarrimo::testing
