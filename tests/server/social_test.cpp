/*
 * Plays a client against a running server: each test sends HTTP requests to the /dezedoviror/
 * paths and checks the JSON replies. Calls made as somebody append that account's auth() to the
 * path, which already opens the query string, so further parameters follow with an ampersand. The
 * outcome is read from "status" in the body, with 0 standing for a reply that has none. Tests that
 * look into the database or its files stop the server first, so those checks come last.
 */
#include "tests/server/test_support.hpp"

#include "src/social/contentLists.hpp"

namespace quarrimo::servertest {
namespace {

// The framework builds a new fixture for every test, so names, friendships and failed sign-ins
// never carry over. The server is declared before port because members are initialised in that
// order and port asks the server for its value.
class SocialTest : public ::testing::Test {
 protected:
  InProcessServer server;
  std::uint16_t port = server.port();

  // Sends the action as the account a, with other as its target. The reply comes back unchecked,
  // so callers can also expect refusals, and an unknown action such as "wave" goes out like the
  // rest.
  json friendAction(const Account& a, const std::string& action, std::int64_t other) {
    return post(port, "/dezedoviror/friend/" + action + a.auth(), {{"data", {{"friend_id", other}}}});
  }
  // friend id -> status in a's own list
  std::map<std::int64_t, std::string> friendsOf(const Account& a) {
    json r = get(port, "/dezedoviror/friend/list/" + std::to_string(a.uid) + a.auth());
    // An ASSERT cannot be used here, since it returns nothing and this method returns a map. After
    // a refusal the loop finds no data, so the caller gets an empty map along with the recorded
    // failure.
    EXPECT_EQ(r.value("status", 0), 200) << r;
    std::map<std::int64_t, std::string> out;
    for (const auto& e : r["data"]) {
      EXPECT_EQ(e["user_id"], a.uid);
      EXPECT_EQ(e["friend_profile"]["user_id"], e["friend_id"]);
      out[e["friend_id"].get<std::int64_t>()] = e["friend_status"];
    }
    return out;
  }
};

TEST_F(SocialTest, GuestSignUpAsTheGameDoesIt) {
  json name = get(port, "/dezedoviror/getguestname");
  ASSERT_EQ(name.value("status", 0), 200);
  std::string guest = name["name"];
  EXPECT_EQ(std::count(guest.begin(), guest.end(), ' '), 1) << guest;
  // The cast matters because islower is undefined for a negative char.
  for (char c : guest) EXPECT_TRUE(c == ' ' || std::islower(static_cast<unsigned char>(c))) << guest;

  // The guest uses its device id as its password too, which is why "device-1" comes back below as
  // the login password and as the old password.
  json reg = post(port, "/dezedoviror/register",
                  {{"data",
                    {{"avatar_name", guest},
                     {"avatar_id", 4},
                     {"background_id", 9},
                     {"user_status", "GUEST"},
                     {"device_id", "device-1"},
                     {"password", "device-1"},
                     {"meta", "{\"gp\":{\"2\":{\"h\":0}}}"}}}});
  ASSERT_EQ(reg.value("status", 0), 200) << reg;
  std::int64_t uid = reg["user_id"];

  json users = get(port, "/dezedoviror/user/device/device-1");
  ASSERT_EQ(users["data"].size(), 1u);
  // Comparing the whole object means an extra field in this listing, which needs no session, fails
  // the test too.
  EXPECT_EQ(users["data"][0], (json{{"avatar_name", guest}, {"user_id", uid}, {"user_status", "GUEST"}}));
  EXPECT_TRUE(get(port, "/dezedoviror/user/device/other")["data"].empty());

  json login = post(port, "/dezedoviror/login", {{"data", {{"user_id", uid}, {"password", "device-1"}}}});
  ASSERT_EQ(login.value("status", 0), 200);
  EXPECT_EQ(login["sid"].get<std::string>().size(), 64u);
  EXPECT_EQ(login["data"]["avatar_id"], 4);
  // The meta text must come back character for character as a string, not as parsed JSON.
  EXPECT_EQ(login["data"]["meta"], "{\"gp\":{\"2\":{\"h\":0}}}");
  EXPECT_EQ(login["data"]["user_status"], "GUEST");

  // The registration flow turns the guest into a named account: same id, new password.
  Account a{uid, login["sid"]};
  // The session from the guest's login authorises the change. No user_status is sent, so the NAMED
  // seen at the next login is the server's doing.
  json mod = post(port, "/dezedoviror/user/modify" + a.auth(),
                  {{"data",
                    {{"user_id", uid},
                     {"password", "secret-7"},
                     {"old_password", "device-1"},
                     {"avatar_name", "brave lion"},
                     {"email", "kid@example.org"}}}});
  ASSERT_EQ(mod.value("status", 0), 200) << mod;
  EXPECT_EQ(mod["user_id"], uid);
  EXPECT_EQ(mod["data"]["avatar_name"], "brave lion");
  // Login takes a name here and a user_id above; both must lead to the same account.
  json again = post(port, "/dezedoviror/login", {{"data", {{"avatar_name", "brave lion"}, {"password", "secret-7"}}}});
  ASSERT_EQ(again.value("status", 0), 200);
  EXPECT_EQ(again["data"]["user_id"], uid);
  EXPECT_EQ(again["data"]["user_status"], "NAMED");
  // The device password stops working once replaced. This is the test's only refused login, short
  // of the three that make a caller wait, so the sign-in at the end can still succeed.
  EXPECT_EQ(
      post(port, "/dezedoviror/login", {{"data", {{"user_id", uid}, {"password", "device-1"}}}}).value("status", 0),
      401);

  // A wrong old password changes nothing.
  json wrong = post(port, "/dezedoviror/user/modify" + a.auth(),
                    {{"data", {{"user_id", uid}, {"password", "x"}, {"old_password", "nope"}}}});
  EXPECT_EQ(wrong.value("status", 0), 406);
  EXPECT_EQ(post(port, "/dezedoviror/login", {{"data", {{"avatar_name", "brave lion"}, {"password", "secret-7"}}}})
                .value("status", 0),
            200);
}

TEST_F(SocialTest, RegistrationAndLoginRefusals) {
  Account a = makeAccount(port, "pink tiger", "pw1");
  struct Case {
    const char* what;
    json data;
    int status;
  };
  // Each row breaks a single rule and is valid otherwise, so the status can only come from that
  // rule. "noble newt" is reused because a refused registration must not take the name: if one
  // went through, the next row would get 409 instead of 400.
  const Case registers[] = {
      {"taken name", {{"avatar_name", "pink tiger"}, {"avatar_id", 1}, {"background_id", 1}, {"password", "x"}}, 409},
      {"taken name, other case",
       {{"avatar_name", "Pink Tiger"}, {"avatar_id", 1}, {"background_id", 1}, {"password", "x"}},
       409},
      {"no password", {{"avatar_name", "noble newt"}, {"avatar_id", 1}, {"background_id", 1}}, 400},
      {"avatar out of range",
       {{"avatar_name", "noble newt"}, {"avatar_id", 11}, {"background_id", 1}, {"password", "x"}},
       400},
      {"bad status",
       {{"avatar_name", "noble newt"},
        {"avatar_id", 1},
        {"background_id", 1},
        {"password", "x"},
        {"user_status", "ADMIN"}},
       400},
      {"no name", {{"avatar_id", 1}, {"background_id", 1}, {"password", "x"}}, 400},
  };
  for (const auto& c : registers)
    EXPECT_EQ(post(port, "/dezedoviror/register", {{"data", c.data}}).value("status", 0), c.status) << c.what;

  EXPECT_EQ(post(port, "/dezedoviror/login", {{"data", {{"avatar_name", "nobody here"}, {"password", "x"}}}})
                .value("status", 0),
            401);
  // Empty credentials count as a failed sign-in, 401, not as a malformed request.
  EXPECT_EQ(post(port, "/dezedoviror/login", {{"data", {{"avatar_name", ""}, {"password", ""}}}}).value("status", 0),
            401);
  // After three failures this caller waits a while, even with the right password.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(post(port, "/dezedoviror/login", {{"data", {{"avatar_name", "pink tiger"}, {"password", "bad"}}}})
                  .value("status", 0),
              401);
  // The two refusals for other names do not use up the allowance: three wrong passwords for "pink
  // tiger" are each still answered with 401, and only this fourth attempt gets 429.
  json locked = post(port, "/dezedoviror/login", {{"data", {{"avatar_name", "pink tiger"}, {"password", "pw1"}}}});
  EXPECT_EQ(locked.value("status", 0), 429);
  // Sessions given before still work; logout ends one.
  EXPECT_EQ(get(port, "/dezedoviror/user/view_id/" + std::to_string(a.uid) + a.auth()).value("status", 0), 200);
  EXPECT_EQ(get(port, "/dezedoviror/logout" + a.auth()).value("status", 0), 200);
  // An ended session is answered with 404, the same as one that was never given out.
  EXPECT_EQ(get(port, "/dezedoviror/user/view_id/" + std::to_string(a.uid) + a.auth()).value("status", 0), 404);
}

// Every step is checked from both accounts, because each side has a status of its own: an
// invitation is SENT for one and RECEIVED for the other.
TEST_F(SocialTest, FriendshipsOnBothSides) {
  Account ann = makeAccount(port, "amber fox", "a"), ben = makeAccount(port, "brave owl", "b"),
          cal = makeAccount(port, "calm yak", "c");

  // Inviting oneself is a conflict, 409, while an unknown account or an unknown action is a bad
  // request, 400.
  EXPECT_EQ(friendAction(ann, "add", ann.uid).value("status", 0), 409);
  EXPECT_EQ(friendAction(ann, "add", 99999).value("status", 0), 400);
  EXPECT_EQ(friendAction(ann, "wave", ben.uid).value("status", 0), 400);

  ASSERT_EQ(friendAction(ann, "add", ben.uid).value("status", 0), 200);
  EXPECT_EQ(friendsOf(ann), (std::map<std::int64_t, std::string>{{ben.uid, "SENT"}}));
  EXPECT_EQ(friendsOf(ben), (std::map<std::int64_t, std::string>{{ann.uid, "RECEIVED"}}));
  EXPECT_EQ(friendAction(ann, "approve", ben.uid).value("status", 0), 400) << "only the invited approves";

  ASSERT_EQ(friendAction(ben, "approve", ann.uid).value("status", 0), 200);
  EXPECT_EQ(friendsOf(ann)[ben.uid], "APPROVED");
  EXPECT_EQ(friendsOf(ben)[ann.uid], "APPROVED");
  EXPECT_EQ(get(port, "/dezedoviror/user/view_id/" + std::to_string(ben.uid) + ann.auth())["data"]["friend_cnt"], 1);

  ASSERT_EQ(friendAction(cal, "add", ann.uid).value("status", 0), 200);
  // Denying clears both sides. Ann still has Ben in her list, so only Cal's absence is checked
  // there, while Cal's list must be empty.
  ASSERT_EQ(friendAction(ann, "deny", cal.uid).value("status", 0), 200);
  EXPECT_EQ(friendsOf(ann).count(cal.uid), 0u);
  EXPECT_TRUE(friendsOf(cal).empty());

  ASSERT_EQ(friendAction(ben, "ignore", ann.uid).value("status", 0), 200);  // removal
  EXPECT_TRUE(friendsOf(ann).empty());
  EXPECT_TRUE(friendsOf(ben).empty());

  // Two who invite each other are friends.
  friendAction(ann, "add", cal.uid);
  // Cal already has Ann's invitation, so his own counts as the approval. The earlier denial does
  // not stand in the way of inviting again.
  friendAction(cal, "add", ann.uid);
  EXPECT_EQ(friendsOf(ann)[cal.uid], "APPROVED");
  EXPECT_EQ(friendsOf(cal)[ann.uid], "APPROVED");

  // Only one's own list.
  EXPECT_EQ(get(port, "/dezedoviror/friend/list/" + std::to_string(ann.uid) + ben.auth()).value("status", 0), 403);
}

TEST_F(SocialTest, OthersNeverSeeAnEmailAddress) {
  Account ann = makeAccount(port, "amber fox", "a"), ben = makeAccount(port, "brave owl", "b");
  json own = get(port, "/dezedoviror/user/view_id/" + std::to_string(ann.uid) + ann.auth());
  // Seeing the address in Ann's own view proves that there is one to hide; without it the checks
  // below would pass for an account that has no email.
  EXPECT_EQ(own["data"]["email"], "amber fox@example.org");
  json byId = get(port, "/dezedoviror/user/view_id/" + std::to_string(ann.uid) + ben.auth());
  json byName = get(port, "/dezedoviror/user/view/amber%20fox" + ben.auth());
  json random = get(port, "/dezedoviror/user/random_users" + ben.auth() + "&count=5");
  // Five are asked for, but only two accounts exist and the one asking is left out, so Ann is the
  // only possible answer.
  ASSERT_EQ(random["data"].size(), 1u);
  for (const json& rec : {byId["data"], byName["data"], random["data"][0]}) {
    EXPECT_EQ(rec["user_id"], ann.uid);
    EXPECT_FALSE(rec.contains("email")) << rec;
    EXPECT_FALSE(rec.contains("birthdate")) << "not friends: " << rec;
  }
  EXPECT_EQ(get(port, "/dezedoviror/user/view/no%20body" + ben.auth()).value("status", 0), 404);
}

// Ann and Ben are friends and Cal is a stranger to both, so Cal's item shows where a feed ends.
TEST_F(SocialTest, NewsOfFriendsAndDeletion) {
  Account ann = makeAccount(port, "amber fox", "a"), ben = makeAccount(port, "brave owl", "b"),
          cal = makeAccount(port, "calm yak", "c");
  friendAction(ann, "add", ben.uid);
  friendAction(ben, "approve", ann.uid);
  auto postNews = [&](const Account& a, const std::string& text) {
    json r = post(port, "/dezedoviror/news/post" + a.auth(), {{"data", {{"message", text}, {"game_id", 2}}}});
    EXPECT_EQ(r.value("status", 0), 200) << r;
    // Without a news_id in the reply this conversion throws and ends the test, so no later step
    // runs with a wrong id.
    return r["news_id"].get<std::int64_t>();
  };
  std::int64_t a1 = postNews(ann, "amber fox is feeling happy.");
  std::int64_t b1 = postNews(ben, "brave owl changed his favorite food to pizza.");
  postNews(cal, "calm yak is feeling sad.");
  json feed = get(port, "/dezedoviror/news/get" + ann.auth() + "&count=10");
  // The two are Ann's own item and Ben's. Cal's is the newest of the three and still must not
  // appear.
  ASSERT_EQ(feed["data"].size(), 2u) << feed;
  EXPECT_EQ(feed["data"][0]["news_id"], b1);  // newest first
  EXPECT_EQ(feed["data"][1]["from_id"], ann.uid);
  // The profiles are an object keyed by user id, and JSON keys are strings, hence the conversion.
  // The reader's own profile is included.
  EXPECT_TRUE(feed["user_profile"].contains(std::to_string(ben.uid)));
  EXPECT_TRUE(feed["user_profile"].contains(std::to_string(ann.uid)));
  EXPECT_EQ(get(port, "/dezedoviror/news/get/" + std::to_string(ben.uid) + ann.auth())["data"].size(), 1u);
  // One person's news is open to friends; for a stranger it is refused with 403, not answered with
  // an empty list.
  EXPECT_EQ(get(port, "/dezedoviror/news/get/" + std::to_string(cal.uid) + ann.auth()).value("status", 0), 403);

  // Ann deletes Ben's item: gone from her feed only.
  ASSERT_EQ(post(port, "/dezedoviror/news/delete" + ann.auth(), {{"data", {{"news_id", b1}}}}).value("status", 0), 200);
  EXPECT_EQ(get(port, "/dezedoviror/news/get" + ann.auth())["data"].size(), 1u);
  EXPECT_EQ(get(port, "/dezedoviror/news/get" + ben.auth())["data"].size(), 2u);
  // Ann deletes her own: gone for everybody.
  post(port, "/dezedoviror/news/delete" + ann.auth(), {{"data", {{"news_id", a1}}}});
  // What remains for Ben is his own item, which Ann's earlier delete hid from her alone.
  EXPECT_EQ(get(port, "/dezedoviror/news/get" + ben.auth())["data"].size(), 1u);
  EXPECT_EQ(post(port, "/dezedoviror/news/delete" + ann.auth(), {{"data", {{"news_id", 9999}}}}).value("status", 0),
            400);
}

// Without games of its own in the configuration the server answers with the game's built-in
// table, record for record: the profile view shows the same names whichever it holds.
TEST_F(SocialTest, GameRecordsAreTheGamesBuiltIntoTheGame) {
  json all = get(port, "/dezedoviror/game");
  ASSERT_EQ(all.value("status", 0), 200);
  const ContentLists lists = ContentLists::shipped();
  // Starting from an explicit array keeps an empty table equal to [] instead of null. The
  // comparison covers the order of the records as well as their fields.
  json builtIn = json::array();
  for (const auto& g : lists.games()) builtIn.push_back(toJson(g));
  EXPECT_EQ(all["data"], builtIn);
  json one = get(port, "/dezedoviror/game/2");
  ASSERT_EQ(one.value("status", 0), 200);
  EXPECT_EQ(one["data"]["internal_name"], "moxel");
  EXPECT_TRUE(one["data"].contains("version"));
  EXPECT_TRUE(one["data"].contains("upgrade_url"));
  EXPECT_EQ(get(port, "/dezedoviror/game/77").value("status", 0), 400);
}

TEST_F(SocialTest, InstallEventIsSignedAndCountedOnce) {
  json body{{"os_version", "12"},      {"os", "android"}, {"device_id", "dev-9"},
            {"timestamp", 1700000000}, {"game_id", "2"},  {"app_id", "com.example.quarrimo"}};
  // The signature is the SHA-1 of the values joined without separators in this fixed order:
  // device, app, game, timestamp, then the secret. Here the text starts
  // "dev-9com.example.quarrimo21700000000". The numeric timestamp goes in as its decimal digits.
  std::string sign = server::sha1Hex(std::string("dev-9") + "com.example.quarrimo" + "2" + "1700000000" + kSecret);
  EXPECT_EQ(post(port, "/dezedoviror/trackinstall/?sign=" + sign, body).value("status", 0), 200);
  // Repeating the event is no error for the sender; that it is not counted again shows only in the
  // row count at the end.
  EXPECT_EQ(post(port, "/dezedoviror/trackinstall/?sign=" + sign, body).value("status", 0), 200);
  // Forty zeros have the length of a SHA-1 in hex, so it is the value that is refused, not the
  // format.
  EXPECT_EQ(post(port, "/dezedoviror/trackinstall/?sign=" + std::string(40, '0'), body).value("status", 0), 403);
  json noDevice = body;
  noDevice.erase("device_id");
  // The signature no longer fits this body either, yet the answer is 400 and not 403: a missing
  // field is reported ahead of a wrong signature.
  EXPECT_EQ(post(port, "/dezedoviror/trackinstall/?sign=" + sign, noDevice).value("status", 0), 400);
  server.stop();
  // Four requests were sent, two of them accepted, and one row must be left.
  EXPECT_EQ(queryNumber(storeOf(server), "SELECT count(*) FROM installs"), 1);
}

TEST_F(SocialTest, PasswordsAreNeverStoredInTheClear) {
  const std::string password = "Sup3rSecretPassword!";
  Account a = makeAccount(port, "humble heron", password);
  // The new password contains the old one, so a single search of the files below covers both.
  post(port, "/dezedoviror/user/modify" + a.auth(),
       {{"data", {{"user_id", a.uid}, {"password", password + "2"}, {"old_password", password}}}});
  server.stop();
  std::string bytes;
  // Every file in the folder is read, not just the main database, since SQLite can keep recent
  // pages in files beside it.
  for (const auto& entry : std::filesystem::directory_iterator(server.dir())) {
    std::ifstream in(entry.path(), std::ios::binary);
    bytes += std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Guards the searches that expect nothing: if the wrong folder were read, or an empty one, they
  // would pass without proving anything.
  ASSERT_NE(bytes.find("humble heron"), std::string::npos) << "the account is in the files";
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
  EXPECT_EQ(bytes.find(a.sid), std::string::npos) << "only a digest of the session id is kept";
}

TEST_F(SocialTest, SignedInRequestsNeedASession) {
  const char* paths[] = {"/dezedoviror/friend/list/1",  "/dezedoviror/user/random_users", "/dezedoviror/news/get",
                         "/dezedoviror/user/view_id/1", "/dezedoviror/user/view/a%20b",   "/dezedoviror/logout"};
  for (const char* p : paths) {
    // The session id has the 64 characters of a real one but was never issued, so the lookup has
    // to fail, not a length check.
    json r = get(port, std::string(p) + "?uid=1&sid=" + std::string(64, 'f'));
    EXPECT_EQ(r.value("status", 0), 404) << p;
    EXPECT_EQ(r.value("err", ""), "Unauthorized access") << p;
  }
  // With no uid or sid at all the answer is the same 404 as for an unknown session.
  EXPECT_EQ(post(port, "/dezedoviror/news/post", {{"data", {{"message", "x"}}}}).value("status", 0), 404);
  EXPECT_EQ(post(port, "/dezedoviror/user/modify", {{"data", {{"password", "x"}}}}).value("status", 0), 404);
}

}  // namespace
}  // namespace quarrimo::servertest
