// What one child can show another: only the game's own news sentences, generated names and listed
// profile choices reach the database; everything else is refused with a 400 and stores nothing.
#include "tests/server/test_support.hpp"

#include "src/social/contentLists.hpp"

namespace quarrimo::servertest {
namespace {

// Each test sends requests to a server running inside the test program, then reads that server's
// database with SQL, so a check covers both the reply and the rows left behind. Refusals are shown
// by comparing row counts or column values taken before and after. The helpers between the tests
// create guests, back-date accounts and run the sweep on demand, so no test waits for days to
// pass. GoogleTest builds a new fixture for each test, so accounts made in one are made again in
// the next.
class SafetyTest : public ::testing::Test {
 protected:
  InProcessServer server;
  // Members are initialised in the order they are declared, so this must stay below server, whose
  // port it reads.
  std::uint16_t port = server.port();
  ContentLists lists = ContentLists::shipped();

  // The table name is pasted into the SQL text, so pass a plain table name.
  std::int64_t count(const std::string& table) { return queryNumber(storeOf(server), "SELECT count(*) FROM " + table); }
  json postNews(const Account& a, const std::string& message) {
    return post(port, "/dezedoviror/news/post" + a.auth(), {{"data", {{"message", message}, {"game_id", 2}}}});
  }
};

TEST_F(SafetyTest, NewsIsStoredOnlyWhenItIsATemplateAboutTheAuthor) {
  Account ann = makeAccount(port, "amber fox", "pw-ann");
  // Registered so that the refused sentence about brave owl below names a real player who is not
  // the author.
  makeAccount(port, "brave owl", "pw-ben");
  std::int64_t accepted = 0;
  // Every template is tried with each value of its profile field and each pronoun: a field of 3
  // values with 2 pronouns gives 6 posts. Where a sentence does not use the pronoun, the same text
  // is posted again, and the count after the loops still expects one row per post.
  for (const auto& t : lists.newsTemplates())
    for (const auto& value : lists.profileField(t.key)->values)
      for (const auto& pronoun : lists.pronouns()) {
        std::string message = *lists.newsMessage(t.key, "amber fox", pronoun, value);
        json r = postNews(ann, message);
        EXPECT_EQ(r.value("status", 0), 200) << message << " " << r;
        ++accepted;
      }
  EXPECT_EQ(count("news"), accepted);

  // Each entry breaks the rule in its own way: a mood outside the list, text added after a valid
  // sentence, another player as the subject, a value that does not belong to the field, capitals
  // in the name, and free text.
  const char* refused[] = {
      "amber fox is feeling lonely.", "amber fox is feeling happy. Call me!",
      "brave owl is feeling happy.",  "amber fox changed her favorite food to blue.",
      "Amber Fox is feeling happy.",  "hello from amber fox",
  };
  for (const char* m : refused) {
    json r = postNews(ann, m);
    EXPECT_EQ(r.value("status", 0), 400) << m;
    // A 400 alone could also come from a malformed request; the word in the error ties the refusal
    // to the news.
    EXPECT_NE(r.value("err", "").find("news"), std::string::npos) << r;
  }
  EXPECT_EQ(count("news"), accepted);
  EXPECT_EQ(queryNumber(storeOf(server), "SELECT count(*) FROM news WHERE msg LIKE '%lonely%'"), 0);
}

TEST_F(SafetyTest, OnlyGeneratedNamesAndListedMetaAreStored) {
  Account ann = makeAccount(port, "amber fox", "pw-ann");
  // Taken after ann has registered, so she is in the baseline and any extra row comes from a
  // refused case.
  const std::int64_t users = count("users");
  // A case holds only the fields under test; both loops below add the rest. The first three have a
  // bad name and no meta, the last three a good name and bad meta.
  struct Case {
    const char* what;
    json fields;
  } cases[] = {
      {"a typed name", {{"avatar_name", "call me maybe"}}},
      {"a first name", {{"avatar_name", "Tilly"}}},
      {"a word outside the lists", {{"avatar_name", "stinky otter"}}},
      {"a mood outside the list", {{"avatar_name", "brave owl"}, {"meta", R"({"mo":"Lonely"})"}}},
      {"a free text key", {{"avatar_name", "brave owl"}, {"meta", R"({"mo":"Happy","about":"I live on Elm St"})"}}},
      {"text in games played", {{"avatar_name", "brave owl"}, {"meta", R"({"gp":{"2":{"h":"hi"}}})"}}},
  };
  for (const auto& c : cases) {
    // A copy, because the second loop needs the cases unchanged.
    json data = c.fields;
    data.update({{"avatar_id", 1}, {"background_id", 1}, {"user_status", "NAMED"}, {"password", "pw-x"}});
    json r = post(port, "/dezedoviror/register", {{"data", data}});
    EXPECT_EQ(r.value("status", 0), 400) << c.what << " " << r;
  }
  EXPECT_EQ(count("users"), users);

  // The same through a change of one's own account: refused, and the row stays as it was.
  const std::string before =
      queryStore(storeOf(server), "SELECT meta FROM users WHERE user_id = " + std::to_string(ann.uid));
  for (const auto& c : cases) {
    json data = c.fields;
    // Leaves one fault per request: a bad name gets a valid meta beside it, while a bad meta loses
    // its avatar_name so that no rename is attempted.
    if (!data.contains("meta"))
      data["meta"] = R"({"mo":"Happy"})";
    else
      data.erase("avatar_name");
    // Both passwords are the current one, so a wrong password cannot be the cause of the refusal.
    data.update({{"user_id", ann.uid}, {"password", "pw-ann"}, {"old_password", "pw-ann"}});
    json r = post(port, "/dezedoviror/user/modify" + ann.auth(), {{"data", data}});
    EXPECT_EQ(r.value("status", 0), 400) << c.what << " " << r;
  }
  EXPECT_EQ(queryStore(storeOf(server), "SELECT avatar_name FROM users WHERE user_id = " + std::to_string(ann.uid)),
            "amber fox");
  EXPECT_EQ(queryStore(storeOf(server), "SELECT meta FROM users WHERE user_id = " + std::to_string(ann.uid)), before);

  // The choices the profile editor offers are taken.
  json good = post(port, "/dezedoviror/user/modify" + ann.auth(),
                   {{"data",
                     {{"user_id", ann.uid},
                      {"password", "pw-ann"},
                      {"old_password", "pw-ann"},
                      {"meta", R"({"mo":"Happy","fo":"French Fries","mu":"R&B","gp":{"2":{"h":0}}})"}}}});
  // Under gp, h is a number here, where the refused case above had text.
  EXPECT_EQ(good.value("status", 0), 200) << good;
}

// Rows of every table that name a user, as the database holds them.
std::int64_t rowsNaming(const std::string& db, std::int64_t uid) {
  const std::string id = std::to_string(uid);
  std::int64_t n = 0;
  // Rows are counted, not mentions: a friends or news row with the user in both columns adds 1. A
  // sum of 0 means that none of these five tables names the user.
  for (const std::string& sql :
       {"SELECT count(*) FROM users WHERE user_id = " + id, "SELECT count(*) FROM sessions WHERE user_id = " + id,
        "SELECT count(*) FROM friends WHERE user_id = " + id + " OR friend_id = " + id,
        "SELECT count(*) FROM news WHERE from_id = " + id + " OR friend_id = " + id,
        "SELECT count(*) FROM news_hidden WHERE user_id = " + id})
    n += queryNumber(db, sql);
  return n;
}

Account guest(std::uint16_t port, const std::string& name, const std::string& device) {
  return makeAccount(port, name, device, "GUEST", device);
}

// Writes the row directly, bypassing the server. For 91 days ago the time is moved back 91 * 24 *
// 3600 = 7,862,400 seconds.
void setLastUse(const std::string& store, std::int64_t uid, std::int64_t daysAgo) {
  queryStore(store, "UPDATE users SET last_used = " + std::to_string(secondsAgo(daysAgo * 24 * 3600)) +
                        " WHERE user_id = " + std::to_string(uid));
}

// Runs the server's sweep of unused guests; how many went.
int sweep(InProcessServer& server) {
  std::promise<int> gone;
  server.onServer([&](server::GameServer& g) { g.social().sweepExpired([&](int n) { gone.set_value(n); }); });
  // Blocks until the sweep reports its count. The callback holds a reference to the local promise,
  // so returning earlier would leave it dangling.
  return gone.get_future().get();
}

TEST_F(SafetyTest, TheDailySweepDeletesGuestsUnusedForTheSetNumberOfDays) {
  Account named = makeAccount(port, "noble newt", "pw-n");
  Account g89 = guest(port, "amber otter", "dev-89"), g91 = guest(port, "brave otter", "dev-91");
  // The older guest has a friend, news of its own and news about it, and a live session.
  post(port, "/dezedoviror/friend/add" + g91.auth(), {{"data", {{"friend_id", named.uid}}}});
  post(port, "/dezedoviror/friend/approve" + named.auth(), {{"data", {{"friend_id", g91.uid}}}});
  EXPECT_EQ(postNews(g91, "brave otter is feeling happy.").value("status", 0), 200);
  EXPECT_EQ(post(port, "/dezedoviror/news/post" + named.auth(),
                 {{"data", {{"message", "noble newt is feeling sad."}, {"friend_id", g91.uid}}}})
                .value("status", 0),
            200);
  // Guards the zero expected after the sweep, which would prove nothing if the setup had stored no
  // rows.
  ASSERT_GT(rowsNaming(storeOf(server), g91.uid), 4);
  // The dates are set after all the requests above, so none of them comes between the back-dating
  // and the sweep.
  setLastUse(storeOf(server), g89.uid, 89);
  setLastUse(storeOf(server), g91.uid, 91);
  setLastUse(storeOf(server), named.uid, 400);  // named accounts are their owners' to delete

  int gone = 0;
  gone = sweep(server);
  // Just the guest at 91 days: the one at 89 is within the limit, and the named account does not
  // count even at 400.
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(rowsNaming(storeOf(server), g91.uid), 0);
  EXPECT_EQ(queryNumber(storeOf(server), "SELECT count(*) FROM users WHERE user_id = " + std::to_string(g89.uid)), 1);
  EXPECT_EQ(queryNumber(storeOf(server), "SELECT count(*) FROM users WHERE user_id = " + std::to_string(named.uid)), 1);
  // Its session went too, also from the server's memory.
  EXPECT_EQ(get(port, "/dezedoviror/friend/list/" + std::to_string(g91.uid) + g91.auth()).value("status", 0), 404);
  EXPECT_TRUE(get(port, "/dezedoviror/user/device/dev-91")["data"].empty());

  // The number of days is a setting.
  json config = testConfig();
  config["guest_expiry_days"] = 10;
  // A second server with its own port and store. At 11 days a guest is well within the first
  // server's limit, so its deletion here shows that the setting is used.
  InProcessServer strict(config);
  Account g11 = guest(strict.port(), "calm otter", "dev-11"), g9 = guest(strict.port(), "daring otter", "dev-9");
  setLastUse(storeOf(strict), g11.uid, 11);
  setLastUse(storeOf(strict), g9.uid, 9);
  gone = sweep(strict);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(rowsNaming(storeOf(strict), g11.uid), 0);
  EXPECT_EQ(queryNumber(storeOf(strict), "SELECT count(*) FROM users WHERE user_id = " + std::to_string(g9.uid)), 1);
}

TEST_F(SafetyTest, AnOwnerDeletesTheirAccountWithThePasswordAndNoRowNamesItAfter) {
  Account ann = makeAccount(port, "amber fox", "pw-ann"), ben = makeAccount(port, "brave owl", "pw-ben");
  post(port, "/dezedoviror/friend/add" + ann.auth(), {{"data", {{"friend_id", ben.uid}}}});
  post(port, "/dezedoviror/friend/approve" + ben.auth(), {{"data", {{"friend_id", ann.uid}}}});
  // The reply is kept for its news_id, needed to hide the item and to look for leftover marks
  // after the deletion.
  json mine = postNews(ann, "amber fox is feeling happy.");
  postNews(ben, "brave owl is feeling sad.");
  post(port, "/dezedoviror/news/delete" + ben.auth(), {{"data", {{"news_id", mine["news_id"]}}}});  // ben hides it
  // Must be read after the hide above, since the 3 subtracted at the end are two friendship rows
  // and that mark.
  const std::int64_t benRows = rowsNaming(storeOf(server), ben.uid);

  struct Case {
    json data;
    int status;
  } refused[] = {{json::object(), 400}, {{{"password", "wrong"}}, 406}};
  for (const auto& c : refused)
    EXPECT_EQ(post(port, "/dezedoviror/user/delete" + ann.auth(), {{"data", c.data}}).value("status", 0), c.status);
  // The password is right and only the session belongs to somebody else, so the 404 comes from the
  // session check.
  EXPECT_EQ(post(port, "/dezedoviror/user/delete?uid=" + std::to_string(ann.uid) + "&sid=" + ben.sid,
                 {{"data", {{"password", "pw-ann"}}}})
                .value("status", 0),
            404);  // nobody deletes somebody else's account
  EXPECT_GT(rowsNaming(storeOf(server), ann.uid), 0);

  json ok = post(port, "/dezedoviror/user/delete" + ann.auth(), {{"data", {{"password", "pw-ann"}}}});
  EXPECT_EQ(ok.value("status", 0), 200) << ok;
  EXPECT_EQ(rowsNaming(storeOf(server), ann.uid), 0);
  // A separate query, because a leftover mark would carry ben's id and ann's news_id, which
  // rowsNaming for ann does not look at.
  EXPECT_EQ(queryNumber(storeOf(server), "SELECT count(*) FROM news_hidden WHERE news_id = " +
                                             std::to_string(mine["news_id"].get<std::int64_t>())),
            0);
  // Ben keeps his own, less both rows of the friendship and his mark hiding her item.
  EXPECT_EQ(rowsNaming(storeOf(server), ben.uid), benRows - 3);
  EXPECT_EQ(get(port, "/dezedoviror/news/get" + ann.auth()).value("status", 0), 404);
  EXPECT_EQ(post(port, "/dezedoviror/login", {{"data", {{"avatar_name", "amber fox"}, {"password", "pw-ann"}}}})
                .value("status", 0),
            401);
}

TEST_F(SafetyTest, TheInstallRecordKeepsNoDeviceId) {
  json body{{"os_version", "12"},      {"os", "android"}, {"device_id", "dev-secret-77"},
            {"timestamp", 1700000000}, {"game_id", "2"},  {"app_id", "com.example.quarrimo"}};
  // The signature is the SHA-1 of device_id, app_id, game_id, timestamp and the secret, joined in
  // that order with no separators. The values must match the body; the timestamp, a number there,
  // is signed as its decimal digits.
  std::string sign =
      server::sha1Hex(std::string("dev-secret-77") + "com.example.quarrimo" + "2" + "1700000000" + kSecret);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(post(port, "/dezedoviror/trackinstall/?sign=" + sign, body).value("status", 0), 200);
  EXPECT_EQ(count("installs"), 1);  // still counted once
  // Together with the count of 1, this means that the repeated install was recognised although the
  // stored value does not contain the id.
  EXPECT_EQ(queryNumber(storeOf(server), "SELECT count(*) FROM installs WHERE device_id LIKE '%dev-secret-77%'"), 0);
}

}  // namespace
}  // namespace quarrimo::servertest
