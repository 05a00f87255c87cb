// The social window, the News and Community tabs on a fake social service: cache lifetimes,
// the routing of announcements, news ages and deletion, community refreshes, the pop-up host.
#include <gtest/gtest.h>

#include "engine/widget/busy_indicator.hpp"
#include "tests/socialui/socialRig.hpp"

namespace quarrimo {
namespace {

using testing::entry;
using testing::person;
using testing::SocialRig;

// Returns the rows in child order and skips children that are not NewsRow. The Refs keep a row
// alive after the tab drops it, so a test can still inspect a deleted row.
std::vector<engine::Ref<NewsRow>> newsRows(SocialRig& rig) {
  std::vector<engine::Ref<NewsRow>> out;
  for (const auto& c : rig.newsTab().allNewsRowsGroup()->children())
    if (auto r = std::dynamic_pointer_cast<NewsRow>(c)) out.push_back(r);
  return out;
}

// The author is found by from_id written as text: from 5 goes with the key "5" in
// rig.server.authors. stamp is in seconds.
Json newsItem(int id, int from, int64_t stamp, const std::string& msg = "hello") {
  return {{"news_id", id}, {"from_id", from}, {"msg", msg}, {"timestamp", stamp}};
}

TEST(NewsTab, AgeTexts) {
  const int64_t now = 1'800'000'000;
  struct Case {
    int64_t age;
    const char* text;
  };
  const int64_t day = 86400;
  // Ages are cut down, not rounded: 119 seconds is still 1 min, and 30 days are 4 wk (30 / 7 =
  // 4.3). 364 days must read 11 mo, which division by 30-day months would miss (364 / 30 = 12.1).
  // Anything under a minute, even a stamp 600 seconds ahead, reads 1 min ago.
  const Case cases[] = {{0, "1 min ago"},        {59, "1 min ago"},       {61, "1 min ago"},
                        {119, "1 min ago"},      {120, "2 min ago"},      {3599, "59 min ago"},
                        {3600, "1 hr ago"},      {6 * day, "6 dy ago"},   {7 * day, "1 wk ago"},
                        {30 * day, "4 wk ago"},  {31 * day, "1 mo ago"},  {364 * day, "11 mo ago"},
                        {365 * day, "1 yr ago"}, {800 * day, "2 yr ago"}, {-600, "1 min ago"}};
  for (const Case& c : cases) EXPECT_EQ(SocialOverlayNews::_getTimeAgo(now - c.age, now), c.text) << c.age;
  // A stamp sent as text is read as a number: 7200 seconds back gives 2 hr. A null one falls back
  // to the smallest age.
  EXPECT_EQ(SocialOverlayNews::_getTimeAgo(std::to_string(now - 7200), now), "2 hr ago");
  EXPECT_EQ(SocialOverlayNews::_getTimeAgo(Json(), now), "1 min ago");
}

TEST(Window, CacheLifetimeDecidesWhetherSelectingATabFetches) {
  SocialRig rig;
  const int64_t nowS = rig.app->clock().unixMs() / 1000;
  // 120 seconds is the very start of 2 min, so the label has a full minute to go before it turns
  // to 3 min.
  rig.server.news = {newsItem(1, 5, nowS - 120)};
  rig.server.authors = {{"5", person(5, "red fox")}};
  rig.openWindow();
  auto rows = newsRows(rig);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->timeAgoStr->text(), "2 min ago");
  // Opening the window has already fetched the news, as the row above shows, so later checks
  // compare against these counts instead of zero.
  const size_t newsFetches = rig.count("news");
  const size_t friendFetches = rig.count("friends");

  // 30 seconds after the fetch: nothing is fetched, the ages are renewed.
  rig.harness.advance(30000 - rig.harness.now() % 1000);
  // The advance ended on a whole second: with harness.now() at 5400 it would be 29600 ms, ending
  // at 35000.
  rig.harness.tapId("tabNews");
  EXPECT_EQ(rig.count("news"), newsFetches);
  EXPECT_EQ(rows[0]->timeAgoStr->text(), "2 min ago");
  rig.harness.tapId("tabFrnd");
  EXPECT_EQ(rig.count("friends"), friendFetches);

  // 31 seconds after: News and Friends fetch again.
  rig.harness.advance(1000);
  rig.harness.tapId("tabNews");
  EXPECT_EQ(rig.count("news"), newsFetches + 1);
  rig.harness.tapId("tabFrnd");
  EXPECT_EQ(rig.count("friends"), friendFetches + 1);
  rig.harness.advance(100);

  // Later ages are renewed without a fetch, and selecting Friends never touches them.
  rig.harness.advance(29000);
  // The item is now about 180 seconds old (120 + 30 + 1 + 29), but its label keeps the text of its
  // last renewal until News is selected.
  rig.harness.tapId("tabFrnd");
  EXPECT_EQ(newsRows(rig)[0]->timeAgoStr->text(), "2 min ago");
  rig.harness.tapId("tabNews");
  EXPECT_EQ(newsRows(rig)[0]->timeAgoStr->text(), "3 min ago");

  rig.harness.tapId("tabProf");
  EXPECT_EQ(rig.count("news"), newsFetches + 1);
  EXPECT_EQ(rig.count("profile"), 1u);
}

TEST(Window, CommunityIsFetchedOnlyTheFirstTimeWithTheActivityIndicator) {
  SocialRig rig;
  rig.server.random = {person(30, "blue jay"), person(31, "green frog"), person(32, "guesty", "GUEST")};
  // The fake server leaves this request unanswered, so the indicator can be seen running before
  // the test replies by hand.
  rig.server.silent.insert("random");
  rig.openWindow();
  rig.harness.tapId("tabComm");
  EXPECT_TRUE(rig.window->activityIndicator().isActive());
  auto pending = rig.http().matching("/user/random_users");
  ASSERT_EQ(pending.size(), 1u);
  rig.http().reply(pending[0]->id, Json({{"status", 200}, {"data", rig.server.random}}).dump());
  rig.harness.advance(100);
  EXPECT_FALSE(rig.window->activityIndicator().isActive());
  EXPECT_EQ(rig.commTab().rows()->numChildren(), 2u);  // the guest is dropped
  auto third = std::dynamic_pointer_cast<UserRow>(rig.commTab().rows()->children()[1]);
  EXPECT_EQ(third->y, 84 + 3);

  rig.harness.tapId("tabProf");
  // Twice the age at which News and Friends fetched again above, yet Community must stay at one
  // request.
  rig.harness.advance(60000);
  rig.harness.tapId("tabComm");
  EXPECT_EQ(rig.count("random"), 1u);
  EXPECT_FALSE(rig.window->activityIndicator().isActive());
}

TEST(Window, ACommunityRefreshLeavesNoOldRows) {
  SocialRig rig;
  rig.server.random = {person(30, "blue jay"), person(31, "green frog"), person(33, "grey owl")};
  rig.openWindow();
  rig.harness.tapId("tabComm");
  rig.harness.advance(100);
  ASSERT_EQ(rig.commTab().rows()->numChildren(), 3u);
  rig.server.random = {person(40, "tiny ant")};
  rig.harness.tapId("commRefreshBtn");
  rig.harness.advance(100);
  ASSERT_EQ(rig.commTab().rows()->numChildren(), 1u);
  EXPECT_TRUE(rig.harness.hasText("tiny ant"));
  EXPECT_FALSE(rig.harness.hasText("blue jay"));
  EXPECT_EQ(engine::findAllByText(rig.window->group(), "grey owl").size(), 0u);

  // A reply of guests alone must still clear the list, although it brings no row to put in place
  // of the old one.
  rig.server.random = {person(41, "only guest", "GUEST")};
  rig.harness.tapId("commRefreshBtn");
  rig.harness.advance(100);
  EXPECT_EQ(rig.commTab().rows()->numChildren(), 0u);
}

TEST(NewsTab, DeletingARowFadesItThenMovesTheRowsBelowUp) {
  SocialRig rig;
  const int64_t nowS = rig.app->clock().unixMs() / 1000;
  rig.server.news = {newsItem(1, 5, nowS), newsItem(2, 5, nowS), newsItem(3, 6, nowS)};
  rig.server.authors = {{"5", person(5, "red fox")}, {"6", person(6, "a very long name indeed")}};
  rig.openWindow();
  rig.harness.tapId("tabNews");
  auto rows = newsRows(rig);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2]->y, 2 * 86);

  rig.harness.tapId("delnews_1");
  // 100 ms lands inside the fade, before any row moves; the 500 ms that follow see out both the
  // fade and the move.
  rig.harness.advance(100);
  EXPECT_GT(rows[0]->alpha, 0);
  EXPECT_LT(rows[0]->alpha, 1);
  EXPECT_EQ(rows[1]->y, 86);  // still in place while fading
  rig.harness.advance(500);
  EXPECT_FALSE(rows[0]->parent());
  EXPECT_EQ(rows[1]->y, 0);
  // rowIdx counts from 1, so the row at y 0 has rowIdx 1 and the one at 86 has 2.
  EXPECT_EQ(rows[1]->rowIdx, 1);
  EXPECT_EQ(rows[2]->y, 86);
  EXPECT_EQ(rows[2]->rowIdx, 2);
  EXPECT_FALSE(rig.app->socialModel().mySocialData()->lookupNews(1));

  // A refused deletion changes nothing and says so.
  rig.server.replies["delnews"] = {{"status", 500}, {"err", "x"}};
  rig.harness.tapId("delnews_2");
  rig.harness.advance(700);
  EXPECT_TRUE(rows[1]->parent());
  EXPECT_EQ(rows[1]->alpha, 1);
  EXPECT_EQ(rig.alertText(), "Could not delete this news item. Please try again.");
  rig.dismissAlerts();

  // Without the canned reply the server accepts deletions again. Once the last row goes, the empty
  // text replaces the scroll view.
  rig.server.replies.erase("delnews");
  rig.harness.tapId("delnews_2");
  rig.harness.advance(700);
  rig.harness.tapId("delnews_3");
  rig.harness.advance(700);
  EXPECT_TRUE(rig.harness.hasText("No news"));
  EXPECT_FALSE(rig.newsTab().newsScrollView()->isVisible);
}

TEST(NewsTab, RowsLayout) {
  SocialRig rig;
  const int64_t nowS = rig.app->clock().unixMs() / 1000;
  rig.server.news = {newsItem(1, 6, nowS), newsItem(2, 9, nowS)};
  rig.server.authors = {{"6", person(6, std::string(19, 'n'))}};
  rig.openWindow();
  rig.harness.tapId("tabNews");
  auto rows = newsRows(rig);
  auto name = rig.harness.byText(std::string(19, 'n'));
  EXPECT_EQ(name->size(), 12);
  // Both right edges are measured from the left edge of the row, so the check holds wherever the
  // list sits on the screen.
  EXPECT_DOUBLE_EQ(rows[0]->timeAgoStr->contentBounds().xMax - rows[0]->contentBounds().xMin, 282);
  EXPECT_DOUBLE_EQ(rows[0]->deleteBtn->contentBounds().xMax - rows[0]->contentBounds().xMin, 305 - 3);
  // An author the reply does not describe is drawn with the first avatar.
  bool firstAvatar = false;
  for (const auto& o : engine::drawOrder(rows[1]))
    if (auto img = std::dynamic_pointer_cast<engine::Image>(o)) firstAvatar |= img->path() == "images/avatars/AV1a.png";
  EXPECT_TRUE(firstAvatar);
}

TEST(Window, RoutesAnnouncementsAndCleansUp) {
  SocialRig rig;
  rig.openWindow();
  auto& bus = *rig.app->services().bus;
  // Counted with the window open, so its own listener is included; clean() must take away exactly
  // one.
  const size_t listeners = bus.count("modelUpdated");
  int called = 0;
  // An unsolicited invitation hears its answer whatever the status, so a refusal ends its flow.
  for (int status : {200, 409}) {
    rig.app->socialModel().addFriend(person(50, "x"), [&](const Json&) { ++called; }, {{"cmd", "inviteUnsolicited"}});
    rig.server.replies["add"] = {{"status", status}};
    rig.harness.advance(100);
  }
  EXPECT_EQ(called, 2);

  rig.harness.tapId("tabNews");
  EXPECT_EQ(rig.window->selectedTabIndex(), 4);
  rig.harness.tapId("closeBtn");
  EXPECT_TRUE(rig.closed);
  rig.window->clean();
  EXPECT_EQ(bus.count("modelUpdated"), listeners - 1);
  rig.window.reset();

  // The closed window was on tab 4; a new one must begin on tab 1 and not inherit that choice.
  rig.openWindow();
  EXPECT_EQ(rig.window->selectedTabIndex(), 1);
  EXPECT_TRUE(rig.window->tab(1)->group()->isShown());
  EXPECT_FALSE(rig.window->tab(4)->group()->isShown());
}

TEST(Window, TheSampleModelFetchesNothing) {
  SocialRig rig({"social.debug_fake_socialprofile_data=true"});
  rig.openWindow();
  // Taken after opening, so only requests caused by selecting tabs would raise it.
  const size_t sent = rig.http().calls().size();
  ASSERT_TRUE(rig.window->showsSampleData());
  for (const char* t : {"tabFrnd", "tabComm", "tabNews", "tabProf"}) rig.harness.tapId(t);
  rig.harness.advance(100);
  EXPECT_EQ(rig.http().calls().size(), sent);
  EXPECT_EQ(rig.friendsTab().allFriendRowsGroup()->numChildren(), 12u);
  EXPECT_EQ(rig.commTab().rows()->numChildren(), 12u);
}

}  // namespace
}  // namespace quarrimo
