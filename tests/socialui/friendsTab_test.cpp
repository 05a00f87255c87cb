// The Friends tab on a fake social service: counted titles, rows moving up after a removal,
// accept/decline/delete, the invitation by name and its errors, edit mode, the text field.
#include <gtest/gtest.h>

#include "tests/socialui/socialRig.hpp"

namespace quarrimo {
namespace {

using testing::entry;
using testing::person;
using testing::SocialRig;

// Picks the UserRow objects out of a group in child order and skips other children, such as a text
// for an empty list. The returned references keep a row alive after its removal, so a test can
// still ask a deleted row for its parent.
std::vector<engine::Ref<UserRow>> rowsOf(const engine::Ref<engine::Group>& g) {
  std::vector<engine::Ref<UserRow>> out;
  for (const auto& c : g->children())
    if (auto r = std::dynamic_pointer_cast<UserRow>(c)) out.push_back(r);
  return out;
}

TEST(FriendsTab, TitlesCountWithABlankBelowOneHundred) {
  // The title keeps its length at the border: with three digits the blank before the bracket is
  // dropped.
  EXPECT_EQ(SocialOverlayFrnd::countTitle("Friends", 99), "Friends (99)");
  EXPECT_EQ(SocialOverlayFrnd::countTitle("Friends", 100), "Friends(100)");
  EXPECT_EQ(SocialOverlayFrnd::countTitle("Requests", 0), "Requests (0)");

  SocialRig rig;
  for (int i = 0; i < 100; ++i) rig.server.friends.push_back(entry(100 + i, "friend " + std::to_string(i), "APPROVED"));
  // Friends and requests come in one list and are told apart by their status: this entry raises
  // the requests to 1 and leaves the friends at 100.
  rig.server.friends.push_back(entry(900, "asker", "RECEIVED"));
  rig.openWindow();
  EXPECT_EQ(rig.friendsTab().frndTabText()->text(), "Friends(100)");
  EXPECT_EQ(rig.friendsTab().reqTabText()->text(), "Requests (1)");
  EXPECT_EQ(rowsOf(rig.friendsTab().allFriendRowsGroup()).size(), 100u);
}

TEST(FriendsTab, DeletingRowTwoOfFourMovesTheRowsBelowUpAndRenumbersThem) {
  SocialRig rig;
  // The ids are 11 to 14, so the second row belongs to user 12, whose button is tapped below.
  for (int i = 1; i <= 4; ++i) rig.server.friends.push_back(entry(10 + i, "friend " + std::to_string(i), "APPROVED"));
  rig.openWindow();
  rig.harness.tapId("tabFrnd");
  rig.harness.tapId("editBtn");
  auto rows = rowsOf(rig.friendsTab().allFriendRowsGroup());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[1]->deleteBtn->isShown());
  EXPECT_FALSE(rows[1]->visitBtn->isShown());

  // Nothing moves before the service agrees.
  rig.server.silent.insert("ignore");
  rig.harness.tapId("deluser_12");
  EXPECT_EQ(rows[2]->y, 2 * 84);
  const auto pending = rig.http().matching("/friend/ignore");
  ASSERT_EQ(pending.size(), 1u);
  rig.http().reply(pending[0]->id, Json({{"status", 200}}).dump());
  rig.harness.advance(100);

  EXPECT_FALSE(rows[1]->parent());
  // Rows are 84 points high and rowIdx counts from 1, so y is (rowIdx - 1) * 84. The third row
  // moves from 168 to 84 and becomes number 2; the first stays at 0.
  EXPECT_EQ(rows[2]->y, 84);
  EXPECT_EQ(rows[2]->rowIdx, 2);
  EXPECT_EQ(rows[3]->y, 2 * 84);
  EXPECT_EQ(rows[3]->rowIdx, 3);
  EXPECT_EQ(rows[0]->y, 0);
  EXPECT_EQ(rig.friendsTab().frndTabText()->text(), "Friends (3)");
}

TEST(FriendsTab, AcceptingTheOnlyRequestLeavesTheEmptyTextAndAppendsTheFriend) {
  SocialRig rig;
  // One friend and one open request, so accepting must empty one list and lengthen the other. The
  // new row goes to the end: second place, y 84, rowIdx 2.
  rig.server.friends = {entry(11, "old pal", "APPROVED"), entry(40, "red fox", "RECEIVED")};
  rig.openWindow();
  rig.harness.tapId("tabFrnd");
  rig.harness.tapId("reqSubTab");
  rig.harness.tapId("accept_40");
  rig.harness.advance(100);
  EXPECT_TRUE(rig.harness.hasText("No friend requests"));
  EXPECT_EQ(rig.friendsTab().reqTabText()->text(), "Requests (0)");
  EXPECT_EQ(rig.friendsTab().frndTabText()->text(), "Friends (2)");
  auto friends = rowsOf(rig.friendsTab().allFriendRowsGroup());
  ASSERT_EQ(friends.size(), 2u);
  EXPECT_EQ(friends[1]->userId, 40);
  EXPECT_EQ(friends[1]->y, 84);
  EXPECT_EQ(friends[1]->rowIdx, 2);
}

TEST(FriendsTab, ARequestFromSomeoneAlreadyInvitedBecomesOneFriendRow) {
  SocialRig rig;
  // The same user appears twice: as someone invited, who already has a row among the friends, and
  // as someone asking. Accepting has to reuse that row; a second one would make the title show 2.
  rig.server.friends = {entry(40, "red fox", "SENT"), entry(40, "red fox", "RECEIVED")};
  rig.openWindow();
  rig.harness.tapId("tabFrnd");
  rig.harness.tapId("reqSubTab");
  rig.harness.tapId("accept_40");
  rig.harness.advance(100);
  EXPECT_EQ(rowsOf(rig.friendsTab().allFriendRowsGroup()).size(), 1u);
  EXPECT_EQ(rig.friendsTab().frndTabText()->text(), "Friends (1)");
}

TEST(FriendsTab, FailedActionsChangeNoRowAndSayWhy) {
  struct Case {
    const char* kind;
    const char* subTab;
    const char* button;
    Json reply;  // null: no answer reaches the device
    std::string says;
  };
  const std::string connectFailed = *SocialComm::getErrorMessage("connectfailed");
  // The two ignore cases differ on purpose: a plain failure names the action that failed, while a
  // 404 with "Unauthorized access" is reported as a sign-in that has run out. The last case gets
  // no reply and must show the general connection text.
  const Case cases[] = {
      {"approve",
       "reqSubTab",
       "accept_40",
       {{"status", 500}, {"err", "x"}},
       "Could not accept this friend request. Please try again."},
      {"deny",
       "reqSubTab",
       "decline_40",
       {{"status", 403}, {"err", "x"}},
       "Could not decline this friend request. Please try again."},
      {"ignore",
       "frndSubTab",
       "deluser_11",
       {{"status", 500}, {"err", "x"}},
       "Could not remove this friend. Please try again."},
      {"ignore",
       "frndSubTab",
       "deluser_11",
       {{"status", 404}, {"err", "Unauthorized access"}},
       "Your sign-in has run out. Please sign in again."},
      {"approve", "reqSubTab", "accept_40", Json(), connectFailed},
  };
  for (const Case& c : cases) {
    SocialRig rig;
    rig.server.friends = {entry(11, "old pal", "APPROVED"), entry(40, "red fox", "RECEIVED")};
    // A null reply puts the request among the unreachable ones; otherwise the prepared status and
    // error text are sent back.
    if (c.reply.is_null())
      rig.server.unreachable.insert(c.kind);
    else
      rig.server.replies[c.kind] = c.reply;
    rig.openWindow();
    rig.harness.tapId("tabFrnd");
    rig.harness.tapId(c.subTab);
    // Delete buttons are shown in edit mode only, so the mode is switched on before the tap.
    if (std::string(c.subTab) == "frndSubTab") rig.harness.tapId("editBtn");
    rig.harness.tapId(c.button);
    rig.harness.advance(100);
    EXPECT_EQ(rig.alertText(), c.says) << c.button;
    // One friend and one request were loaded, and both must still be there after the failure.
    EXPECT_EQ(rowsOf(rig.friendsTab().allFriendRowsGroup()).size(), 1u) << c.button;
    EXPECT_EQ(rowsOf(rig.friendsTab().allReqRowsGroup()).size(), 1u) << c.button;
  }
}

struct InviteRig : SocialRig {
  // The service is filled before the window opens, so the first load already finds the friend. The
  // known users are keyed by lower-case names, which makes the lookup depend on the form the name
  // is sent in.
  InviteRig() {
    server.friends = {entry(11, "old pal", "APPROVED")};
    server.users["pink tiger"] = person(77, "pink tiger");
    server.users["old pal"] = person(11, "old pal");
    server.users["me myself"] = person(1, "me myself");
    openWindow();
    harness.tapId("tabFrnd");
    harness.tapId("invSubTab");
  }
  // Types a name and presses the button. The 100 ms leave time for both steps, the lookup by name
  // and then the add request, to be answered.
  void invite(const std::string& typed) {
    auto field = friendsTab().inviteField();
    field->setText(typed);
    harness.tapId("inviteIDAddBtn");
    harness.advance(100);
  }
  // Gives the text only while it is shown, so an empty result means no visible error, even if the
  // label still holds an old text.
  std::string error() {
    auto e = friendsTab().inviteError();
    return e->isShown() ? e->text() : "";
  }
};

TEST(FriendsTab, InvitingByNameTrimsAndLowersItAndAddsTheRow) {
  InviteRig rig;
  rig.invite("  Pink Tiger ");
  // The blanks at both ends go and the capitals become small, while the blank between the words
  // stays: "  Pink Tiger " is looked up as "pink tiger".
  EXPECT_EQ(rig.server.lastLookup, "pink tiger");
  ASSERT_EQ(rig.count("add"), 1u);
  EXPECT_TRUE(rig.friendsTab().invitedLabelGroup()->isShown());
  EXPECT_TRUE(rig.harness.hasText("pink tiger!"));
  EXPECT_EQ(rig.friendsTab().inviteField()->text(), "");
  auto rows = rowsOf(rig.friendsTab().allFriendRowsGroup());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->userId, 77);
  EXPECT_EQ(rig.friendsTab().frndTabText()->text(), "Friends (2)");
}

TEST(FriendsTab, InvitationErrors) {
  struct Case {
    std::string typed;
    std::function<void(InviteRig&)> setUp;
    std::string error;
    // How many add requests must have been sent. 0 means that the attempt ended before that step,
    // at the empty field or at the lookup; 1 means that the name was found and the add itself was
    // refused.
    size_t adds;
  };
  const Case cases[] = {
      {"old pal", {}, "You've already invited this user.", 1},
      {"nobody here", {}, "Failed to invite to unknown user.", 0},
      {"me myself",
       [](InviteRig& r) {
         r.server.replies["add"] = {{"status", 409}, {"err", "no"}};
       },
       "You cannot invite yourself.", 1},
      {"", {}, "Type your friend's username first.", 0},
      {"   ", {}, "Type your friend's username first.", 0},
      // A 404 for a session the service no longer knows is not an unknown user.
      {"pink tiger",
       [](InviteRig& r) {
         r.server.replies["byname"] = {{"status", 404}, {"err", "Unauthorized access"}};
         r.server.replies["profile"] = {{"status", 404}, {"err", "Unauthorized access"}};
       },
       "Please sign in again, then try once more.", 0},
      {"pink tiger",
       [](InviteRig& r) {
         r.server.replies["byname"] = {{"status", 401}, {"err", "x"}};
       },
       "Please sign in again, then try once more.", 0},
      {"pink tiger",
       [](InviteRig& r) {
         r.server.replies["add"] = {{"status", 500}, {"err", "x"}};
       },
       "Could not send the invitation. Please try again.", 1},
  };
  for (const Case& c : cases) {
    InviteRig rig;
    // Cases without special replies hold an empty std::function, and calling one would throw.
    if (c.setUp) c.setUp(rig);
    rig.invite(c.typed);
    EXPECT_EQ(rig.error(), c.error) << c.typed;
    EXPECT_FALSE(rig.friendsTab().invitedLabelGroup()->isShown()) << c.typed;
    EXPECT_EQ(rig.count("add"), c.adds) << c.typed;
    EXPECT_EQ(rowsOf(rig.friendsTab().allFriendRowsGroup()).size(), 1u) << c.typed;
    // True for "" and for blanks alone: such input must be stopped on the device, without a
    // lookup.
    if (c.typed.find_first_not_of(' ') == std::string::npos) EXPECT_EQ(rig.count("byname"), 0u);
  }
}

TEST(FriendsTab, NoAnswerFromTheServerShowsTheConnectFailedAlert) {
  // Breaks the connection once at the lookup and once at the add that follows it. Both must end in
  // the alert, with the error text beside the field left empty.
  for (const char* kind : {"byname", "add"}) {
    InviteRig rig;
    rig.server.unreachable.insert(kind);  // the transport's 557
    rig.invite("pink tiger");
    EXPECT_EQ(rig.alertText(), *SocialComm::getErrorMessage("connectfailed")) << kind;
    EXPECT_EQ(rig.error(), "") << kind;
  }
}

TEST(FriendsTab, RowsAddedOrRedrawnInEditModeShowTheirDeleteButton) {
  InviteRig rig;
  rig.harness.tapId("frndSubTab");
  // Edit mode is switched on before the invitation and has to survive the changes of sub-tab, so
  // that the row added meanwhile starts with its delete button.
  rig.harness.tapId("editBtn");
  rig.harness.tapId("invSubTab");
  rig.invite("pink tiger");
  rig.harness.tapId("frndSubTab");
  auto rows = rowsOf(rig.friendsTab().allFriendRowsGroup());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[1]->deleteBtn->isShown());
  EXPECT_FALSE(rows[1]->visitBtn->isShown());

  // A full redraw (a fresh friends list) keeps the rows and the Edit/Done button in step.
  rig.app->socialModel().modelGetFriendsList(false, 1);
  rig.harness.advance(100);
  // The rows are collected again because a redraw may have replaced the earlier objects.
  rows = rowsOf(rig.friendsTab().allFriendRowsGroup());
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rig.friendsTab().inEditMode());
  for (const auto& r : rows) {
    EXPECT_TRUE(r->deleteBtn->isShown());
    EXPECT_FALSE(r->visitBtn->isShown());
  }
  rig.harness.tapId("doneBtn");
  EXPECT_TRUE(rows[0]->visitBtn->isShown());
  EXPECT_FALSE(rows[0]->deleteBtn->isShown());
}

TEST(FriendsTab, TheTextFieldShowsOnlyWithTheInviteSubTabOfTheShownTab) {
  InviteRig rig;
  auto field = rig.friendsTab().inviteField();
  EXPECT_TRUE(field->isShown());
  rig.harness.tapId("reqSubTab");
  EXPECT_FALSE(field->isShown());
  rig.harness.tapId("invSubTab");
  EXPECT_TRUE(field->isShown());
  // The invite sub-tab stays chosen while another tab is shown, so the field has to hide here and
  // return with tabFrnd, without a new tap on invSubTab.
  rig.harness.tapId("tabNews");
  EXPECT_FALSE(field->isShown());
  rig.harness.tapId("tabFrnd");
  EXPECT_TRUE(field->isShown());
  rig.window->hide();
  EXPECT_FALSE(field->isShown());
  rig.window->show();
  EXPECT_TRUE(field->isShown());
  rig.window->clean();
  // After clean() the field must have left the native layer altogether; being hidden, as after
  // hide(), is not enough.
  EXPECT_FALSE(field->isDescendantOf(*rig.harness.runtime().nativeLayer()));
}

TEST(FriendsTab, AFailedFetchSaysSoInTheEmptyList) {
  SocialRig rig;
  rig.openWindow();
  // Set after the window has opened, so the first load succeeds and only the later one fails.
  rig.server.replies["friends"] = {{"status", 500}, {"err", "x"}};
  rig.harness.advance(31000);  // older than the lifetime: selecting the tab fetches again
  rig.harness.tapId("tabFrnd");
  rig.harness.advance(100);
  EXPECT_TRUE(rig.harness.hasText("No friends\nThe list could not be loaded."));
}

}  // namespace
}  // namespace quarrimo
