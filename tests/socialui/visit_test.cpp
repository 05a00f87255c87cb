// A row's "visit": the profile view of the visited user, and the invitation or accept it
// starts, on a fake social service.
#include <gtest/gtest.h>

#include "src/account/userProfileView.hpp"
#include "tests/socialui/socialRig.hpp"

namespace quarrimo {
namespace {

using testing::entry;
using testing::person;
using testing::SocialRig;

// Counts rows instead of finding one, so that a duplicate shows up as 2. Children that are not
// user rows are skipped.
size_t rowsFor(const engine::Ref<engine::Group>& rows, int userId) {
  size_t n = 0;
  for (const auto& c : rows->children())
    if (auto r = std::dynamic_pointer_cast<UserRow>(c); r && MySocialData::sameId(r->userId, userId)) ++n;
  return n;
}

// The data must be in place before openWindow() fetches it. User 11 is both a friend and in the
// community list, user 40 is an open request, and user 30 is a stranger who can be invited.
struct VisitRig : SocialRig {
  VisitRig() {
    server.friends = {entry(11, "old pal", "APPROVED"), entry(40, "red fox", "RECEIVED")};
    server.random = {person(30, "blue jay"), person(11, "old pal")};
    server.users["blue jay"] = person(30, "blue jay");
    server.users["red fox"] = person(40, "red fox");
    server.users["old pal"] = person(11, "old pal");
    openWindow();
  }
  // A hidden name reads as empty, so a view that was closed does not pass for an open one.
  std::string shownName() {
    return harness.byId("view_user_name")->isShown()
               ? std::dynamic_pointer_cast<engine::Text>(harness.byId("view_user_name"))->text()
               : "";
  }
  // Each tab has its own profile view, and the pointer is null if that tab has not opened one.
  ViewUserOverlay* view(int tab) { return window->tab(tab)->otherUserProfileOverlay().get(); }
};

TEST(Visit, ACommunityRowOpensTheProfileAndItsInviteAddsOneFriendRow) {
  VisitRig rig;
  rig.harness.tapId("tabComm");
  rig.harness.advance(100);
  rig.harness.tapId("user_30");
  ASSERT_TRUE(rig.view(SocialUiNormal::kCommunity));
  EXPECT_EQ(rig.shownName(), "blue jay");
  EXPECT_EQ(rig.view(SocialUiNormal::kCommunity)->inviteState(), "invite");
  rig.harness.tapId("view_user_invite");
  rig.harness.advance(100);
  EXPECT_EQ(rig.count("add"), 1u);
  EXPECT_EQ(rig.view(SocialUiNormal::kCommunity)->inviteState(), "friends");
  EXPECT_EQ(rowsFor(rig.friendsTab().allFriendRowsGroup(), 30), 1u);
  // One approved friend at the start plus the invited one. The pending request of user 40 is not
  // counted.
  EXPECT_EQ(rig.friendsTab().frndTabText()->text(), "Friends (2)");

  // The same view shows the next user; a friend's "Friend" cannot be pressed.
  rig.harness.tapId("view_user_close");
  rig.harness.tapId("user_11");
  EXPECT_EQ(rig.shownName(), "old pal");
  EXPECT_EQ(rig.view(SocialUiNormal::kCommunity)->inviteState(), "friends");
  // Pressing the button for an existing friend must neither send a second request nor add a second
  // row, so both counts stay at 1.
  rig.harness.tapId("view_user_invite");
  rig.harness.advance(100);
  EXPECT_EQ(rig.count("add"), 1u);
  EXPECT_EQ(rowsFor(rig.friendsTab().allFriendRowsGroup(), 11), 1u);
}

TEST(Visit, AcceptingFromARequestRowsProfileMovesTheRow) {
  VisitRig rig;
  rig.harness.tapId("tabFrnd");
  // The request rows are on a sub-tab, which has to be opened before the row can be tapped.
  rig.harness.tapId("reqSubTab");
  rig.harness.tapId("user_40");
  EXPECT_EQ(rig.shownName(), "red fox");
  EXPECT_EQ(rig.view(SocialUiNormal::kFriends)->inviteState(), "request");
  rig.harness.tapId("view_user_invite");
  rig.harness.advance(100);
  EXPECT_EQ(rig.count("approve"), 1u);
  EXPECT_EQ(rig.view(SocialUiNormal::kFriends)->inviteState(), "friends");
  // Checked on both sides: the row must leave the requests and appear exactly once among the
  // friends.
  EXPECT_EQ(rowsFor(rig.friendsTab().allReqRowsGroup(), 40), 0u);
  EXPECT_EQ(rowsFor(rig.friendsTab().allFriendRowsGroup(), 40), 1u);
  EXPECT_EQ(rig.friendsTab().reqTabText()->text(), "Requests (0)");
}

TEST(Visit, ARefusedInvitationEndsWithTheViewsErrorAndChangesNoRow) {
  for (int status : {409, 500}) {
    // A new rig for each status, so the first round's alert and view cannot make the second one
    // pass. The status added to each check tells which round failed.
    VisitRig rig;
    rig.server.replies["add"] = {{"status", status}, {"err", "no"}};
    rig.harness.tapId("tabComm");
    rig.harness.advance(100);
    rig.harness.tapId("user_30");
    rig.harness.tapId("view_user_invite");
    rig.harness.advance(100);
    EXPECT_EQ(rig.alertText(), "There was an error trying to invite this user.") << status;
    EXPECT_EQ(rig.view(SocialUiNormal::kCommunity)->inviteState(), "invite") << status;
    EXPECT_EQ(rowsFor(rig.friendsTab().allFriendRowsGroup(), 30), 0u) << status;
  }
}

TEST(Visit, AUserGoneFromTheModelOpensNothing) {
  VisitRig rig;
  rig.harness.tapId("tabFrnd");
  auto model = rig.window->state();
  // Only the model is emptied; the row already drawn stays and can still be tapped. The tap then
  // finds no such friend, and no view may be created, not even an empty one.
  model->friends = Json::array();  // a fetch that came back without the friend
  rig.harness.tapId("user_11");
  EXPECT_FALSE(rig.view(SocialUiNormal::kFriends));
  EXPECT_FALSE(rig.harness.hasId("view_user_name"));
}

TEST(ProfileTab, ShowsTheOwnProfileAndItsCountsFollowTheFriends) {
  VisitRig rig;
  EXPECT_TRUE(rig.harness.findId("view_user_overlay_owner"));
  // The counts come from the entries' status: user 11 is approved and user 40 received. Accepting
  // 40 moves one from requests to friends, giving 2 and 0 below.
  EXPECT_TRUE(engine::findByText(rig.window->group(), "Friends: 1"));
  EXPECT_TRUE(engine::findByText(rig.window->group(), "Requests: 1"));
  rig.harness.tapId("tabFrnd");
  rig.harness.tapId("reqSubTab");
  rig.harness.tapId("accept_40");
  rig.harness.advance(100);
  // Returns to the profile through its tab, so the new counts are read from what is shown after
  // the switch.
  rig.harness.tapId("tabProf");
  EXPECT_TRUE(rig.harness.hasText("Friends: 2"));
  EXPECT_TRUE(rig.harness.hasText("Requests: 0"));
}

}  // namespace
}  // namespace quarrimo
