/*
 * Checks which requests SocialComm sends, how it turns replies into result records, and what its
 * login flows store. Tests answer the latest request with loop.http.reply() or fail() and run a
 * frame before they look at the result; flows of several steps repeat this, since each step is
 * sent once the one before has been answered. Stored data is checked in a real settings store on
 * in-memory files.
 */
#include "src/social/socialComm.hpp"

#include <gtest/gtest.h>

#include "tests/network/net_fixture.hpp"
#include "tests/network/settings_fixture.hpp"

namespace quarrimo {
namespace {

using engine::Json;
using testing::NetLoop;
using testing::SettingsFixture;

class SocialCommTest : public ::testing::Test {
 protected:
  // Sends through op, answers with body, and returns what the caller's callback received.
  template <class Op>
  Json roundTrip(Op op, const std::string& body) {
    // Stays null if the callback never runs, which then fails the comparison. The op must send a
    // request of its own, as the answer goes to whichever one was sent last.
    Json got;
    op([&](const Json& r) { got = r; });
    loop.http.reply(loop.http.last()->id, body);
    loop.frame();
    return got;
  }
  const engine::HttpRequest& last() const { return loop.http.last()->request; }

  // The server URL ends in a slash, and the expected URLs show that the client doesn't double it
  // when it adds the path.
  Json app = {{"social", {{"server_url", "http://social.example:81/"}}}, {"game", {{"game_id", "2"}}}};
  NetLoop loop;
  SettingsFixture settings;
  Session session;
  // Declared last because it is built from the members above, and members are destroyed in reverse
  // order, so they outlive it.
  SocialComm comm{app, loop.http, loop.timers, settings.social, session};
};

TEST(SocialCommEncode, QueryValuesAreEncodedByteByByte) {
  EXPECT_EQ(SocialComm::encode("a-b_c.d"), "a%2Db%5Fc%2Ed");
  // A number becomes its text "20" before encoding, since encode() works on strings.
  EXPECT_EQ(SocialComm::encode(SocialComm::textOf(Json(20))), "20");
  EXPECT_EQ(SocialComm::encode("pink tiger"), "pink%20tiger");
}

TEST_F(SocialCommTest, PathsQueriesAndBodies) {
  comm.getFriendsList(5, {});
  EXPECT_EQ(last().url, "http://social.example:81/dezedoviror/friend/list/5");  // no session: no query
  EXPECT_EQ(last().method, "GET");
  EXPECT_TRUE(last().body.empty());
  EXPECT_TRUE(last().headers.empty());

  // The sid holds '-', '_' and '.', so the expected query also shows that session values are
  // encoded: "a-b_c.d" becomes "a%2Db%5Fc%2Ed".
  comm.setSession(Json("77"), std::string("a-b_c.d"));
  // A session is set for all of these, yet the device, game and name lookups carry no query. Where
  // there is one, uid and sid come first and extra parameters follow.
  struct Case {
    std::function<void()> op;
    std::string url;
  } cases[] = {
      {[&] { comm.getFriendsList(Json(5), {}); }, "/dezedoviror/friend/list/5?uid=77&sid=a%2Db%5Fc%2Ed"},
      {[&] { comm.getUserByAvatarName("pink tiger", {}); },
       "/dezedoviror/user/view/pink%20tiger?uid=77&sid=a%2Db%5Fc%2Ed"},
      // A name can never leave its segment or add a query.
      {[&] { comm.getUserByAvatarName("../x?y=1", {}); },
       "/dezedoviror/user/view/%2E%2E%2Fx%3Fy%3D1?uid=77&sid=a%2Db%5Fc%2Ed"},
      {[&] {
         // A null id leaves out the path segment altogether; the case with id 12 adds "/12".
         comm.getNewsItems(Json(), Json{{"count", 20}}, {});
       },
       "/dezedoviror/news/get?uid=77&sid=a%2Db%5Fc%2Ed&count=20"},
      {[&] { comm.getNewsItems(Json(12), Json::object(), {}); }, "/dezedoviror/news/get/12?uid=77&sid=a%2Db%5Fc%2Ed"},
      {[&] { comm.getRandomUsers(10, {}); }, "/dezedoviror/user/random_users?uid=77&sid=a%2Db%5Fc%2Ed&count=10"},
      {[&] { comm.getViewProfile(Json(77), {}); }, "/dezedoviror/user/view_id/77?uid=77&sid=a%2Db%5Fc%2Ed"},
      {[&] { comm.getDeviceUsers("dev1", {}); }, "/dezedoviror/user/device/dev1"},
      {[&] { comm.getGameInfo(Json(), {}); }, "/dezedoviror/game"},
      {[&] { comm.getGameInfo(Json("2"), {}); }, "/dezedoviror/game/2"},
      {[&] { comm.getName({}); }, "/dezedoviror/getname"},
      {[&] { comm.getGuestName({}); }, "/dezedoviror/getguestname"},
      {[&] { comm.logout({}); }, "/dezedoviror/logout?uid=77&sid=a%2Db%5Fc%2Ed"},
  };
  // The calls pass an empty callback, and the request must be sent all the same.
  for (const auto& c : cases) {
    c.op();
    EXPECT_EQ(last().url, "http://social.example:81" + c.url);
    EXPECT_EQ(last().method, "GET");
  }

  // POST bodies wrap their fields in "data". Login and register go without the session query even
  // though a session is set, and login sends either avatar_name or user_id, whichever was given.
  struct PostCase {
    std::function<void()> op;
    std::string url;
    Json body;
  } posts[] = {
      {[&] { comm.deleteNewsItem(5, {}); },
       "/dezedoviror/news/delete?uid=77&sid=a%2Db%5Fc%2Ed",
       {{"data", {{"news_id", 5}}}}},
      {[&] { comm.deleteAccount("pw-1", {}); },
       "/dezedoviror/user/delete?uid=77&sid=a%2Db%5Fc%2Ed",
       {{"data", {{"password", "pw-1"}}}}},
      {[&] { comm.login(std::string("pink tiger"), Json(), "pw", {}); },
       "/dezedoviror/login",
       {{"data", {{"password", "pw"}, {"avatar_name", "pink tiger"}}}}},
      {[&] { comm.login(std::nullopt, Json(9), "pw", {}); },
       "/dezedoviror/login",
       {{"data", {{"password", "pw"}, {"user_id", 9}}}}},
      {[&] { comm.sendFriendRequest("approve", Json(40), {}); },
       "/dezedoviror/friend/approve?uid=77&sid=a%2Db%5Fc%2Ed",
       {{"data", {{"friend_id", 40}}}}},
      {[&] {
         // Only known fields are passed on: "other" doesn't appear in the body.
         comm.postNewsItem({{"message", "hi"}, {"game_id", "2"}, {"other", 1}}, {});
       },
       "/dezedoviror/news/post?uid=77&sid=a%2Db%5Fc%2Ed",
       {{"data", {{"message", "hi"}, {"game_id", "2"}}}}},
      {[&] {
         // The null email is left out instead of being sent as null, and device_id comes from the
         // separate argument.
         comm.registerUser({{"avatar_name", "a b"},
                            {"user_status", "GUEST"},
                            {"avatar_id", 3},
                            {"background_id", 4},
                            {"password", "dev1"},
                            {"email", nullptr},
                            {"meta", "{}"}},
                           "dev1", {});
       },
       "/dezedoviror/register",
       {{"data",
         {{"avatar_name", "a b"},
          {"user_status", "GUEST"},
          {"avatar_id", 3},
          {"background_id", 4},
          {"password", "dev1"},
          {"meta", "{}"},
          {"device_id", "dev1"}}}}},
      {[&] {
         // The user id is an argument of its own and is merged into the same "data" object as the
         // changed fields.
         comm.modify(Json(77), {{"password", "n"}, {"old_password", "o"}, {"country", "DE"}}, {});
       },
       "/dezedoviror/user/modify?uid=77&sid=a%2Db%5Fc%2Ed",
       {{"data", {{"user_id", 77}, {"password", "n"}, {"old_password", "o"}, {"country", "DE"}}}}},
  };
  for (const auto& c : posts) {
    c.op();
    EXPECT_EQ(last().url, "http://social.example:81" + c.url);
    EXPECT_EQ(last().method, "POST");
    // Parsed before comparing, so spacing in the body doesn't matter.
    EXPECT_EQ(Json::parse(last().body), c.body) << last().body;
    ASSERT_EQ(last().headers.size(), 1u);
    EXPECT_EQ(last().headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
  }
}

TEST_F(SocialCommTest, EveryReplyBecomesAResultRecord) {
  // Valid JSON, but nested far deeper than any reply: refused before anything recurses into it.
  const std::string deep = R"({"status":200,"data":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  // An "err" makes a result a failure even with status 200, and its data is dropped. For 404 and
  // 429 the client puts its own text in place of the server's, 409 keeps the server's words, and
  // 500 without a text gets one built from the number. A body that is no object with a status
  // becomes 556 with the whole body in "err", except the plain connection message, which becomes
  // 557.
  struct Case {
    std::string body;
    Json expect;
  } cases[] = {
      {R"({"status":200,"err":"x","data":{"user_id":3}})", {{"status", 200}, {"err", "x"}}},
      {R"({"status":404,"err":"x"})", {{"status", 404}, {"err", "Unauthorized access"}}},
      {R"({"status":500})", {{"status", 500}, {"err", "Request error, status=500"}}},
      {R"({"status":429,"err":"Too many requests, try again later","retry_after":30})",
       {{"status", 429}, {"err", "Slow down a little and try again."}}},
      {R"({"status":409,"err":"That name is taken","data":1})", {{"status", 409}, {"err", "That name is taken"}}},
      {R"({"status":200,"name":"pink tiger"})", {{"status", 200}, {"name", "pink tiger"}}},
      {"<html>Bad Gateway</html>", {{"status", 556}, {"err", "Json problem:<html>Bad Gateway</html>"}}},
      {R"([1,2])", {{"status", 556}, {"err", "Json problem:[1,2]"}}},
      {R"({"data":1})", {{"status", 556}, {"err", "Json problem:{\"data\":1}"}}},
      {"", {{"status", 556}, {"err", "Json problem:"}}},
      {"Could not connect to the server.", {{"status", 557}, {"err", "Could not connect to the server."}}},
      {deep, {{"status", 556}, {"err", "Json problem:" + deep}}},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTrip([&](auto cb) { comm.getName(cb); }, c.body), c.expect) << c.body;

  Json got;
  comm.getName([&](const Json& r) { got = r; });
  // The text of a network failure is handed on as "err" under status 557.
  loop.http.fail(loop.http.last()->id, "Connection refused");
  loop.frame();
  EXPECT_EQ(got, Json({{"status", 557}, {"err", "Connection refused"}}));
  // Having no reply at all has a code of its own, 555, so callers get a record with a status in
  // this case too.
  EXPECT_EQ(SocialComm::normalise(std::nullopt), Json({{"status", 555}, {"err", "No response"}}));
}

TEST_F(SocialCommTest, TimeLimitTellsTheCallerButDoesNotAbortTheRequest) {
  std::vector<std::string> events;
  SocialComm::Options options;
  // The limit is given in seconds while the clock counts milliseconds, so 5 fires at 5000.
  options.timeout = SocialComm::Timeout{5, [&] { events.push_back("timeout@" + std::to_string(loop.clock.nowMs())); }};
  comm.getGameInfo(
      Json("2"),
      [&](const Json& r) {
        events.push_back("reply@" + std::to_string(loop.clock.nowMs()) + ":" + r["status"].dump());
      },
      options);
  // The last argument holds the reply back until 8000 ms, three seconds past the limit. The caller
  // must be ready for this order: first the timeout, then the real reply.
  loop.http.reply(loop.http.last()->id, R"({"status":200,"data":{"version":"1.00"}})", 200, 8000);
  loop.runFor(9000);
  EXPECT_EQ(events, (std::vector<std::string>{"timeout@5000", "reply@8000:200"}));

  // A reply before the limit cancels it.
  events.clear();
  comm.getGameInfo(
      Json("2"), [&](const Json&) { events.push_back("reply"); }, options);
  loop.http.reply(loop.http.last()->id, R"({"status":200})", 200, 1000);
  // Running well past 5000 ms proves that the timer is gone and not just late.
  loop.runFor(10000);
  EXPECT_EQ(events, (std::vector<std::string>{"reply"}));
}

TEST_F(SocialCommTest, StartFillsTheGameTableFromTheService) {
  // The table is empty until the reply to start() has been delivered, so code that reads it early
  // has to handle the missing value.
  EXPECT_FALSE(comm.getGAME_IDS().has_value());
  comm.start();
  EXPECT_EQ(last().url, "http://social.example:81/dezedoviror/game");
  loop.http.reply(loop.http.last()->id,
                  R"({"status":200,"data":[{"game_id":1,"name":"Ferrowick"},{"game_id":"2","name":"Quarrimo"}]})");
  loop.frame();
  ASSERT_TRUE(comm.getGAME_IDS().has_value());
  // The service sends one id as the number 1 and the other as the text "2"; both become text keys.
  EXPECT_EQ((*comm.getGAME_IDS())["1"]["name"], "Ferrowick");
  EXPECT_EQ((*comm.getGAME_IDS())["2"]["name"], "Quarrimo");
  // The built-in table and the error texts are static and need no reply. An unknown error key
  // gives an empty optional.
  EXPECT_EQ(SocialComm::builtInGameTable()["2"]["internal_name"], "moxel");
  EXPECT_EQ(SocialComm::getErrorMessage("connectfailed"),
            std::optional<std::string>("Unable to connect to server.  Please try again later"));
  EXPECT_FALSE(SocialComm::getErrorMessage("other").has_value());
}

TEST_F(SocialCommTest, GuestCreationRegistersStoresAndLogsIn) {
  comm.setDeviceId("device-42");
  // Answers 7 only when asked for the range 1 to 10 and 0 otherwise, so the 7s expected below also
  // prove the range.
  comm.setRandom([](int lo, int hi) { return hi == 10 && lo == 1 ? 7 : 0; });
  settings.store.setValue("bestTime4x4", 12);  // the guest record starts afresh
  Json success;
  std::string failedStep;
  // The flow is guest name, registration, storing the record, login. Each good reply sends the
  // next request, which is why last() names a new URL after each frame.
  comm.createGuestUser(
      {[&](const Json& r) { success = r; }, [&](const Json&, const std::string& s) { failedStep = s; }});
  EXPECT_EQ(last().url, "http://social.example:81/dezedoviror/getguestname");
  loop.http.reply(loop.http.last()->id, R"({"status":200,"name":"brave otter"})");
  loop.frame();

  EXPECT_EQ(last().url, "http://social.example:81/dezedoviror/register");
  // The guest has no password of its own: the device id serves as password here and again in the
  // login below.
  const Json reg = Json::parse(last().body)["data"];
  EXPECT_EQ(reg, Json({{"password", "device-42"},
                       {"avatar_name", "brave otter"},
                       {"avatar_id", 7},
                       {"background_id", 7},
                       {"user_status", "GUEST"},
                       {"meta", R"({"gp":{"2":{"h":0}}})"},
                       {"device_id", "device-42"}}));
  loop.http.reply(loop.http.last()->id, R"({"status":200,"user_id":31})");
  loop.frame();

  EXPECT_EQ(settings.store.getCurrentUser(), "DEF_EMPTY_USER");
  // Starts from the defaults and overrides just the listed keys, so the best time of 12 set above
  // would show up here if it had survived.
  Json expected = Settings::settings_table();
  expected.update(Json{{"avatar_name", "brave otter"},
                       {"avatar_id", 7},
                       {"background_id", 7},
                       {"user_id", 31},
                       {"user_status", "GUEST"},
                       {"coins", 0},
                       {"meta", R"({"gp":{"2":{"h":0}}})"}});
  // The record is filed under the guest key and not under "31"; the id from the service is only a
  // field in it. It is stored before the login has been answered.
  EXPECT_EQ(settings.record("DEF_EMPTY_USER"), expected);
  // The whole record costs one write, not one for each value.
  EXPECT_EQ(settings.saves(), 1);
  EXPECT_EQ(last().url, "http://social.example:81/dezedoviror/login");
  EXPECT_EQ(Json::parse(last().body)["data"], Json({{"password", "device-42"}, {"avatar_name", "brave otter"}}));
  loop.http.reply(loop.http.last()->id, R"({"status":200,"sid":"s","user_id":31,"data":{"user_id":31}})");
  loop.frame();
  EXPECT_EQ(success["sid"], "s");
  EXPECT_EQ(failedStep, "");
  EXPECT_TRUE(comm.mid().is_null());  // the caller stores the login
}

TEST_F(SocialCommTest, GuestCreationReportsTheFailedStep) {
  // Each case lists the replies in step order and ends with the one that fails. Two bodies mean
  // that the name was granted and the registration refused.
  struct Case {
    std::vector<std::string> bodies;
    std::string step;
    int status;
  } cases[] = {
      {{R"({"status":500})"}, "getGuestName", 500},
      {{R"({"status":200,"name":"a b"})", R"({"status":409,"err":"That name is taken"})"}, "register", 409},
      {{R"({"status":200,"name":"a b"})", R"({"status":200,"user_id":3})", R"({"status":401,"err":"no"})"},
       "login",
       401},
  };
  for (const auto& c : cases) {
    std::string step;
    Json result;
    bool succeeded = false;
    comm.createGuestUser({[&](const Json&) { succeeded = true; },
                          [&](const Json& r, const std::string& s) {
                            step = s;
                            result = r;
                          }});
    for (const auto& body : c.bodies) {
      // last() is the request of the current step, because the previous good reply has just sent
      // it. After the failing reply no further step runs, and the success callback stays silent.
      loop.http.reply(loop.http.last()->id, body);
      loop.frame();
    }
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(result["status"], c.status);
    EXPECT_FALSE(succeeded);
  }
}

TEST_F(SocialCommTest, StoringALoginSetsTheSessionAndTheAccountRecord) {
  Json result = {{"status", 200},
                 {"sid", "abc"},
                 {"data", {{"user_id", 31}, {"avatar_name", "brave otter"}, {"user_status", "NAMED"}, {"meta", "{}"}}}};
  comm.onLoginSuccessDefault(result, std::string("pw1"));
  EXPECT_EQ(comm.mid(), Json(31));
  EXPECT_EQ(comm.sid(), std::optional<std::string>("abc"));
  // The numeric id 31 becomes the text "31" as the key of the account record.
  EXPECT_EQ(settings.store.getCurrentUser(), "31");
  // The stored record is made of the defaults, the fields of the reply's "data" and the password
  // passed in by the caller.
  Json expected = Settings::settings_table();
  expected.update(Json{
      {"user_id", 31}, {"avatar_name", "brave otter"}, {"user_status", "NAMED"}, {"meta", "{}"}, {"password", "pw1"}});
  // The record in memory shows the password, although the checks below find it in the credential
  // store and not in the file.
  EXPECT_EQ(settings.record("31"), expected);
  EXPECT_EQ(settings.saves(), 1);
  // The password went to the credential store, not into the file.
  EXPECT_EQ(settings.files.load(Settings::kFileName)->find("pw1"), std::string::npos);
  EXPECT_EQ(settings.credentials.size(), 1u);

  // Without a password, none is stored; a later login replaces the session.
  comm.onLoginSuccessDefault({{"status", 200}, {"sid", "def"}, {"data", {{"user_id", "40"}}}}, std::nullopt);
  // The second login gives its id as text, which works as well as the number did, and needs no
  // logout in between.
  EXPECT_EQ(comm.sid(), std::optional<std::string>("def"));
  EXPECT_EQ(settings.store.getCurrentUser(), "40");
  // The first account's password must not turn up in the record of the second.
  EXPECT_FALSE(settings.record("40").contains("password"));
}

}  // namespace
}  // namespace quarrimo
