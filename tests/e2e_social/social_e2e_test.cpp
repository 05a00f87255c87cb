// Two whole clients in one process against a real gameserver, each an App on the scene-test
// harness with real HTTP and its clock stepped with real time. They make named accounts,
// befriend each other through the social window's Invite and Requests, see each other under
// Friends, and one reads, visits and deletes the other's news, which stays gone after the
// server restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "engine/display/find.hpp"
#include "engine/testing/harness.hpp"
#include "src/account/userProfileView.hpp"
#include "src/app/app.hpp"
#include "src/social/socialComm.hpp"
#include "src/socialui/socialOverlayFrnd.hpp"
#include "src/socialui/socialOverlayNews.hpp"
#include "src/socialui/socialWindow.hpp"
#include "src/socialui/socialui.hpp"
#include "tests/app/appRig.hpp"
#include "tests/e2e_support/app_client.hpp"
#include "tests/e2e_support/game_program.hpp"
#include "tests/e2e_support/server_process.hpp"

namespace quarrimo {
namespace {

using engine::Json;

constexpr const char* kSecret = "e2e_social_secret";

struct Client {
  Client(const std::string& address, const std::string& deviceId) : harness(testing::realHttpServices(deviceId)) {
    // The server stamps news with the real date; the client's calendar follows it.
    harness.clock().setUnixStartMs(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    app = std::make_unique<App>(
        harness.runtime(), testing::testConfig({"server.server_addr=" + address, "social.server_url=http://" + address,
                                                std::string("server.secret_key=") + kSecret}));
    app->start();
    root = engine::Group::make();
  }
  ~Client() {
    if (window) window->clean();
  }
  std::string scene() { return harness.runtime().scenes().currentScene(); }
  SocialOverlayFrnd& friends() { return *static_cast<SocialOverlayFrnd*>(window->tab(SocialUiNormal::kFriends)); }
  SocialOverlayNews& news() { return *static_cast<SocialOverlayNews*>(window->tab(SocialUiNormal::kNews)); }
  bool listed(const engine::Ref<engine::Group>& rows, const Json& userId) {
    for (const auto& c : rows->children())
      if (auto r = std::dynamic_pointer_cast<UserRow>(c); r && MySocialData::sameId(r->userId, userId)) return true;
    return false;
  }

  engine::testing::SceneHarness harness;
  std::unique_ptr<App> app;
  engine::Ref<engine::Group> root;
  std::shared_ptr<SocialUiNormal> window;
  Json user;
  std::string password;
};

class SocialE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const Json config = testing::e2eServerConfig(kSecret);
    ASSERT_EQ(server.start(config), "");
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "gameserver log:\n" << server.log() << "\n";
  }

  Client& client(const std::string& deviceId) {
    clients.push_back(std::make_unique<Client>(server.address(), deviceId));
    return *clients.back();
  }
  bool runUntil(const std::function<bool()>& done, int64_t timeoutMs = 30000) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    auto last = clock::now();
    while (!done()) {
      if (clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto now = clock::now();
      const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      last = now;
      for (auto& c : clients) c->harness.advance(std::max<int64_t>(1, ms));
    }
    return true;
  }
  Json call(const std::function<void(SocialComm::ResultFn)>& op) {
    std::optional<Json> result;
    op([&](const Json& r) { result = r; });
    EXPECT_TRUE(runUntil([&] { return result.has_value(); })) << "no result";
    return result.value_or(Json());
  }
  void toMenu(Client& c) {
    ASSERT_TRUE(runUntil([&] { return c.scene() == "menu" && c.app->socialComm().sid().has_value(); }))
        << "scene " << c.scene();
  }
  // The start-up flow's guest registers a named account and signs in with it.
  void becomeNamed(Client& c, const std::string& password) {
    SocialComm& social = c.app->socialComm();
    Json name = call([&](auto cb) { social.getName(cb); });
    ASSERT_EQ(name["status"], 200) << name;
    Json reg = call([&](auto cb) {
      social.registerUser({{"avatar_name", name["name"]},
                           {"user_status", "NAMED"},
                           {"avatar_id", 3},
                           {"background_id", 4},
                           {"password", password},
                           {"gender", "f"}},
                          social.getDeviceId(), cb);
    });
    ASSERT_EQ(reg["status"], 200) << reg;
    signIn(c, name["name"], password);
  }
  void signIn(Client& c, const std::string& name, const std::string& password) {
    SocialComm& social = c.app->socialComm();
    Json login = call([&](auto cb) { social.login(name, Json(), password, cb); });
    ASSERT_EQ(login["status"], 200) << login;
    social.onLoginSuccessDefault(login, password);
    c.user = login["data"];
    c.password = password;
  }
  // Opens the social window on a freshly loaded model, as its pop-up does.
  void openWindow(Client& c) {
    if (c.window) c.window->clean();
    c.window.reset();
    c.app->socialModel().initializeData(c.app->settings().getAllSettings(), {});
    ASSERT_TRUE(runUntil([&] {
      auto m = c.app->socialModel().mySocialData();
      return m && m->onDataReady.loadedFriends && m->onDataReady.loadedNews;
    }));
    c.harness.runtime().stage()->insert(c.root);
    socialui::ProfileDialogOptions o;
    c.window = socialui::newProfileDialog(*c.app, c.root, o);
    c.window->show();
  }
  void tapWhenReady(Client& c, const std::string& id) {
    ASSERT_TRUE(runUntil([&] {
      auto o = c.harness.findId(id);
      return o && c.harness.whyNotTappable(o).empty();
    })) << id
        << " never became tappable";
    c.harness.tapId(id);
  }

  testing::ServerProcess server;
  std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(SocialE2e, TwoNamedAccountsBefriendReadVisitAndDeleteNews) {
  Client& a = client("e2e-social-a");
  Client& b = client("e2e-social-b");
  toMenu(a);
  toMenu(b);
  becomeNamed(a, "apples-and-pears");
  becomeNamed(b, "bananas-in-pyjamas");
  const Json idA = a.user["user_id"], idB = b.user["user_id"];
  const std::string nameA = a.user["avatar_name"], nameB = b.user["avatar_name"];

  // A invites B by name, typed as a child might.
  openWindow(a);
  tapWhenReady(a, "tabFrnd");
  tapWhenReady(a, "invSubTab");
  std::string typed = "  " + nameB + " ";
  typed[2] = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[2])));
  a.friends().inviteField()->setText(typed);
  tapWhenReady(a, "inviteIDAddBtn");
  ASSERT_TRUE(runUntil([&] { return a.friends().invitedLabelGroup()->isShown(); }))
      << a.friends().inviteError()->text();
  EXPECT_TRUE(a.harness.hasText(nameB + "!"));
  EXPECT_TRUE(a.listed(a.friends().allFriendRowsGroup(), idB));

  // B finds the request and accepts it.
  openWindow(b);
  tapWhenReady(b, "tabFrnd");
  tapWhenReady(b, "reqSubTab");
  EXPECT_EQ(b.friends().reqTabText()->text(), "Requests (1)");
  tapWhenReady(b, "accept_" + SocialComm::textOf(idA));
  ASSERT_TRUE(runUntil([&] { return b.listed(b.friends().allFriendRowsGroup(), idA); }));
  EXPECT_TRUE(b.harness.hasText("No friend requests"));
  EXPECT_EQ(b.friends().frndTabText()->text(), "Friends (1)");

  // Both see each other under Friends, from the server's lists.
  openWindow(a);
  openWindow(b);
  for (auto* pair : {&a, &b}) {
    tapWhenReady(*pair, "tabFrnd");
    EXPECT_EQ(pair->friends().frndTabText()->text(), "Friends (1)");
  }
  EXPECT_TRUE(a.listed(a.friends().allFriendRowsGroup(), idB));
  EXPECT_TRUE(b.listed(b.friends().allFriendRowsGroup(), idA));
  EXPECT_EQ(a.app->socialModel().mySocialData()->friends[0]["friend_status"], "APPROVED");

  // B's news reaches A's News tab.
  const auto& lists = b.app->contentLists();
  const std::string message = *lists.newsMessage("mo", nameB, lists.pronounFor("f"), "Happy");
  Json posted = call([&](auto cb) { b.app->socialComm().postNewsItem({{"message", message}}, cb); });
  ASSERT_EQ(posted["status"], 200) << posted;
  openWindow(a);
  tapWhenReady(a, "tabNews");
  ASSERT_EQ(a.news().allNewsRowsGroup()->numChildren(), 1u);
  auto row = std::dynamic_pointer_cast<NewsRow>(a.news().allNewsRowsGroup()->children()[0]);
  ASSERT_TRUE(row);
  EXPECT_TRUE(a.harness.hasText(nameB));
  EXPECT_EQ(row->timeAgoStr->text(), "1 min ago");
  const Json newsId = row->newsId;

  // A visits B from the row: B's profile, shown as a friend.
  tapWhenReady(a, "news_" + SocialComm::textOf(idB));
  auto* view = a.window->tab(SocialUiNormal::kNews)->otherUserProfileOverlay().get();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->shownUser()["avatar_name"], nameB);
  EXPECT_EQ(view->inviteState(), "friends");
  EXPECT_TRUE(a.harness.hasText(nameB));
  tapWhenReady(a, "view_user_close");

  // A deletes it: the row fades and goes, and the feed no longer has it.
  tapWhenReady(a, "delnews_" + SocialComm::textOf(newsId));
  ASSERT_TRUE(runUntil([&] { return a.news().allNewsRowsGroup()->numChildren() == 0; }));
  EXPECT_TRUE(a.harness.hasText("No news"));

  // After the server restarts, the item stays gone for A and is still there for B.
  ASSERT_EQ(server.restart(), "");
  signIn(a, nameA, a.password);
  signIn(b, nameB, b.password);
  openWindow(a);
  tapWhenReady(a, "tabNews");
  EXPECT_EQ(a.news().allNewsRowsGroup()->numChildren(), 0u);
  EXPECT_TRUE(a.app->socialModel().mySocialData()->newsfeed.empty());
  openWindow(b);
  EXPECT_EQ(b.app->socialModel().mySocialData()->newsfeed.size(), 1u);
}

}  // namespace
}  // namespace quarrimo
