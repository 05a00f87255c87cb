// The profile view: the facts and games read from a user's meta, the summary lines, and the
// invite button's states and what its completion does.
#include <gtest/gtest.h>

#include "engine/display/find.hpp"
#include "src/account/userProfileView.hpp"
#include "src/social/avatars.hpp"
#include "src/social/socialModel.hpp"
#include "src/socialui/overlayUtil.hpp"
#include "tests/account/accountRig.hpp"

namespace quarrimo::testing {
namespace {

// A signed-in player 17 with one approved friend, 21, and two received requests, 22 and 23.
// Invitations are recorded but not answered, so each test decides when and with what status they
// complete.
struct ViewRig : AccountRig {
  ViewRig() {
    signIn("NAMED", "brave otter", 17);
    model = std::make_shared<MySocialData>();
    model->my_profile = {{"user_id", 17}, {"avatar_name", "brave otter"}};
    model->friends =
        Json::array({{{"friend_id", 21}, {"friend_status", "APPROVED"}, {"friend_profile", {{"user_id", 21}}}}});
    model->friend_requests =
        Json::array({{{"friend_id", 22}, {"friend_status", "RECEIVED"}, {"friend_profile", {{"user_id", 22}}}},
                     {{"friend_id", 23}, {"friend_status", "RECEIVED"}, {"friend_profile", {{"user_id", 23}}}}});
    root = engine::Group::make();
    harness.runtime().stage()->insert(root);
  }
  // The caller must hold on to the returned overlay: destroying it takes its objects off the
  // stage. The model is shared with the rig, not copied.
  std::unique_ptr<ViewUserOverlay> make(const Json& user, const std::string& rowType, bool own = false) {
    ViewUserOverlay::Params p;
    p.profileData = user;
    p.rowType = rowType;
    p.ownerprofile = own;
    p.state = model;
    p.onEdit = [this] { ++edits; };
    p.onInvite = [this](const Json& id, const std::string& state, ViewUserOverlay::InviteDone done) {
      invites.push_back({id, state});
      // Only the newest completion is kept, so a test that needs an earlier one has to copy it
      // before the next press.
      pending = std::move(done);
    };
    return ViewUserOverlay::make(*app, root, std::move(p));
  }
  // A missing object and one that is not a text both read as "".
  std::string text(const std::string& id) {
    auto t = std::dynamic_pointer_cast<engine::Text>(harness.byId(id));
    return t ? t->text() : "";
  }
  // Collects the texts in child order, so comparisons check the order of the lines as well as
  // their words.
  std::vector<std::string> summary() {
    std::vector<std::string> lines;
    auto g = std::dynamic_pointer_cast<engine::Group>(harness.byId("view_user_summary"));
    for (const auto& c : g->children())
      if (auto t = std::dynamic_pointer_cast<engine::Text>(c)) lines.push_back(t->text());
    return lines;
  }
  // "" stands for a button that is absent as well as for one that is hidden.
  std::string inviteLabel() {
    auto b = std::dynamic_pointer_cast<WordButton>(harness.findId("view_user_invite"));
    return b && b->isShown() ? b->label() : "";
  }
  // A finger on the invite button, whatever its state.
  void pressInvite() {
    // The touch goes by position, so a button that is inactive is pressed in the same way as an
    // active one.
    auto b = harness.byId("view_user_invite");
    const auto box = b->contentBounds();
    harness.touch((box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2);
  }

  engine::Ref<MySocialData> model;
  engine::Ref<engine::Group> root;
  int edits = 0;
  // The id and the state exactly as the view passed them to the invite callback.
  std::vector<std::pair<Json, std::string>> invites;
  ViewUserOverlay::InviteDone pending;
};

// This is the meta a newly registered account sends: no facts, and one entry under "2", the key
// shown as Quarrimo.
const Json kOnlyThisGame = {{"user_id", 30}, {"avatar_name", "quiet heron"}, {"meta", "{\"gp\":{\"2\":{\"h\":0}}}"}};

TEST(ProfileView, MetaWithOnlyThisGameShowsNoneForTheFactsAndOneGamePlayed) {
  ViewRig rig;
  auto view = rig.make(kOnlyThisGame, "community");
  for (const char* k : {"mo", "co", "fo", "mu"}) EXPECT_EQ(rig.text(std::string("view_user_fact_") + k), "None") << k;
  EXPECT_TRUE(rig.harness.hasText("GAMES PLAYED: 1"));
  EXPECT_TRUE(rig.harness.hasText("Quarrimo"));
  EXPECT_TRUE(rig.harness.hasText("Favorite Color:"));
}

TEST(ProfileView, AbsentEmptyOrBrokenMetaGivesTheDefaultsAndUnknownGamesCountOnly) {
  struct Case {
    Json meta;
    const char* games;
    const char* mood;
  };
  // A null meta means the key is left out of the user. "[1,2]" parses but is not an object, so it
  // counts as no data. In the last case both games are counted, though "99" has no name to show.
  for (const Case& c : {Case{Json(), "GAMES PLAYED: 0", "None"}, Case{"", "GAMES PLAYED: 0", "None"},
                        Case{"{not json", "GAMES PLAYED: 0", "None"}, Case{"[1,2]", "GAMES PLAYED: 0", "None"},
                        Case{"{\"mo\":\"Happy\",\"gp\":{\"2\":{},\"99\":{}}}", "GAMES PLAYED: 2", "Happy"}}) {
    ViewRig rig;
    Json user = {{"user_id", 30}, {"avatar_name", "quiet heron"}};
    if (!c.meta.is_null()) user["meta"] = c.meta;
    auto view = rig.make(user, "community");
    EXPECT_TRUE(rig.harness.hasText(c.games)) << c.meta;
    EXPECT_EQ(rig.text("view_user_fact_mo"), c.mood) << c.meta;
    // Defaults apply fact by fact: in the last case the mood is given, yet this one still reads
    // None.
    EXPECT_EQ(rig.text("view_user_fact_fo"), "None") << c.meta;
    EXPECT_EQ(rig.harness.hasText("None"), true);
    EXPECT_FALSE(rig.harness.hasText("99"));
  }
}

TEST(ProfileView, TheOwnSummaryCountsRequestsAndOthersNever) {
  ViewRig rig;
  // The lower-case "de" is still found as Germany, and the unreadable birth date simply adds no
  // line.
  Json me = {{"user_id", 17},   {"avatar_name", "brave otter"}, {"gender", "f"},
             {"country", "de"}, {"birthdate", "bad"},           {"meta", "{}"}};
  auto own = rig.make(me, "owner", true);
  // Without a friend_cnt in the record, the count of 1 comes from the model's friend list, and the
  // 2 from its received requests.
  EXPECT_EQ(rig.summary(), (std::vector<std::string>{"Female", "Germany", "Friends: 1", "Requests: 2"}));
  EXPECT_TRUE(rig.harness.hasId("view_user_edit"));
  rig.harness.tapId("view_user_edit");
  EXPECT_EQ(rig.edits, 1);
  EXPECT_EQ(rig.fakes().analytics->count("SocialPobbleSocialEditClicked"), 1u);
  // Removes the first overlay, so that the lookups below can find only the second one's objects.
  own.reset();

  auto other =
      rig.make({{"user_id", 30}, {"avatar_name", "quiet heron"}, {"gender", "M"}, {"friend_cnt", 4}}, "community");
  // The count is now the record's own friend_cnt. The model still holds two requests, but they
  // belong to the player and are not shown for someone else.
  EXPECT_EQ(rig.summary(), (std::vector<std::string>{"Friends: 4"}));
  EXPECT_FALSE(rig.harness.hasId("view_user_edit"));
}

TEST(ProfileView, TheInviteButtonFollowsTheFriendship) {
  struct Case {
    Json id;
    std::string rowType;
    std::string label;  // "" = hidden
    bool active;
  };
  // The model's lists decide, not the kind of row: 21 is a friend under three row types, and 22
  // reads "accept" in the news too. The own id is recognised both as a number and as text.
  for (const Case& c :
       {Case{21, "friends", "Friend", false}, Case{21, "community", "Friend", false}, Case{21, "news", "Friend", false},
        Case{22, "request", "accept", true}, Case{22, "news", "accept", true}, Case{30, "community", "invite", true},
        // The player's own id, whatever name it carries now, shows no button.
        Case{17, "community", "", false}, Case{"17", "news", "", false}}) {
    ViewRig rig;
    auto view = rig.make({{"user_id", c.id}, {"avatar_name", "someone else"}}, c.rowType);
    EXPECT_EQ(rig.inviteLabel(), c.label) << c.id << " " << c.rowType;
    if (c.label.empty()) continue;
    rig.pressInvite();
    // An inactive button must swallow the touch without calling back, hence 0 invitations for a
    // friend.
    EXPECT_EQ(rig.invites.size(), c.active ? 1u : 0u) << c.id << " " << c.rowType;
  }
}

TEST(ProfileView, AnAcceptedRequestTurnsIntoFriendAndARefusalSaysWhy) {
  ViewRig rig;
  auto view = rig.make({{"user_id", 22}, {"avatar_name", "shy lynx"}}, "request");
  rig.pressInvite();
  ASSERT_EQ(rig.invites.size(), 1u);
  // The callback gets the state "request", although the button's label reads "accept".
  EXPECT_EQ(rig.invites[0].second, "request");
  // Plays the server's answer. From then on the button is inactive, so the next press adds no
  // invitation.
  rig.pending(200);
  EXPECT_EQ(rig.inviteLabel(), "Friend");
  rig.pressInvite();
  EXPECT_EQ(rig.invites.size(), 1u);

  struct Case {
    std::string rowType;
    const char* message;
  };
  for (const Case& c : {Case{"request", "There was an error trying to accept this user's friend request."},
                        Case{"community", "There was an error trying to invite this user."}}) {
    // The same view is loaded with users whose button is still active: 23 has a request waiting,
    // and 31 has no tie to the player. User 22 is already a friend by now.
    view->loadAnotherUser({{"user_id", c.rowType == "request" ? 23 : 31}, {"avatar_name", "x"}}, c.rowType);
    rig.pressInvite();
    rig.pending(409);
    EXPECT_EQ(rig.alertText(), c.message);
    rig.pressAlert();
    EXPECT_NE(rig.inviteLabel(), "Friend");
  }
}

TEST(ProfileView, ACompletionForAnEarlierUserChangesNothing) {
  ViewRig rig;
  auto view = rig.make({{"user_id", 30}, {"avatar_name", "quiet heron"}}, "community");
  rig.pressInvite();
  // A copy of the completion for user 30, to be called once the view shows user 31.
  auto late = rig.pending;
  view->loadAnotherUser({{"user_id", 31}, {"avatar_name", "loud crow"}, {"background_id", 7}, {"avatar_id", 9}},
                        "community");
  // A success that belongs to user 30. If the view applied it, the button of user 31 would stop
  // offering an invitation.
  late(200);
  EXPECT_EQ(rig.inviteLabel(), "invite");
  EXPECT_EQ(rig.text("view_user_name"), "loud crow");
  EXPECT_EQ(view->avatarImg()->path(), "images/avatars/AV9c.png");
  // The expected colour is worked out from background 7 of the new user, so a background left over
  // from user 30 would show up here.
  const AvatarColor c = social_overlay_util::_getAvatarBgColor(7);
  EXPECT_EQ(view->avatarBgRect()->fill, rgb(c[0], c[1], c[2]));
}

TEST(ProfileView, TheCloseButtonHidesTheOverlayForReuse) {
  ViewRig rig;
  auto view = rig.make(kOnlyThisGame, "community");
  rig.harness.tapId("view_user_close");
  EXPECT_FALSE(view->isShown());
  // The new user is loaded while the overlay is hidden, and showing it is a separate step.
  view->loadAnotherUser({{"user_id", 31}, {"avatar_name", "loud crow"}}, "friends");
  view->show();
  EXPECT_EQ(rig.text("view_user_name"), "loud crow");
  // Loading another user must replace the list of games; a second match would mean the earlier
  // list was left behind.
  EXPECT_EQ(engine::findAllById(rig.harness.runtime().root(), "view_user_games").size(), 1u);
}

}  // namespace
}  // namespace quarrimo::testing
