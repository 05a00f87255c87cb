/*
 * Runs a table of bad requests, a set of bad room commands and one raw socket line against a
 * single in-process server, then finishes with two good requests. The steps share that server, one
 * account and one room, so a later step also shows that the server outlived the earlier ones. The
 * signed publishes and the account's credentials are built first, because they go into the table's
 * targets.
 */
#include "tests/server/test_support.hpp"

namespace quarrimo::servertest {
namespace {

// Every request here is wrong somehow; each gets a JSON error reply, and the server serves on.
TEST(Malformed, EveryBadRequestGetsAnErrorAndTheServerServesOn) {
  InProcessServer server;
  const auto port = server.port();
  Account a = makeAccount(port, "fuzzy newt", "pw");
  // The room is public and real, so the room commands below are judged by their content. A reply
  // without "room" makes this conversion from a null value throw, which ends the test here.
  const std::string room = get(port, "/moxel/auto_join/4" + a.auth())["room"];
  // Builds a publish target with a matching signature, so that a case built with it is wrong only
  // in its channel or text. The digest covers the raw channel and text joined with slashes;
  // percent-encoding comes afterwards and only shapes the path.
  auto pub = [&](const std::string& channel, const std::string& text) {
    std::string sig = server::md5Hex(std::string(kSecret) + "/" + channel + "/" + text);
    return "/pubsub/publish/moxel/" + server::percentEncode(channel) + "/" + server::percentEncode(text) + "/" + sig +
           a.auth();
  };
  // Null data leaves the "data" key out altogether: admin(json(), "moxel_dance") sends just
  // origin, dest and cmd. Other values, even a plain string, go in as they are.
  auto admin = [&](json data, const std::string& cmd = "moxel_match") {
    json m{{"origin", a.uid}, {"dest", "admin"}, {"cmd", cmd}};
    if (!data.is_null()) m["data"] = data;
    return m.dump();
  };
  struct Case {
    const char* what;
    http::verb method;
    std::string target;
    std::string body;
  };
  // Targets that carry a.auth() are meant to get past the login check and be refused for the field
  // named in the case. In the control character case the doubled backslash sends a JSON escape, so
  // the character appears only once the body is parsed.
  const Case cases[] = {
      {"unknown path", http::verb::get, "/nowhere", ""},
      {"unknown nested path", http::verb::get, "/dezedoviror/user/nothing/1", ""},
      {"wrong method", http::verb::get, "/dezedoviror/login", ""},
      {"broken escape in path", http::verb::get, "/pubsub/time/mo%zzel", ""},
      {"broken escape in query", http::verb::get, "/moxel/list_rms?uid=%4&sid=x", ""},
      {"publish without the signature segment", http::verb::get, "/pubsub/publish/moxel/chan/%7B%7D" + a.auth(), ""},
      {"publish of text that is not JSON", http::verb::get, pub("chan", "{not json"), ""},
      {"publish of a JSON list", http::verb::get, pub("chan", "[1,2]"), ""},
      {"channel with a slash", http::verb::get, pub("a/b", "{}"), ""},
      {"channel too long", http::verb::get, pub(std::string(65, 'c'), "{}"), ""},
      {"message too large", http::verb::get, pub("chan", json{{"origin", a.uid}, {"x", std::string(5000, 'x')}}.dump()),
       ""},
      {"admin message without cmd", http::verb::get, pub(room, json{{"origin", a.uid}, {"dest", "admin"}}.dump()), ""},
      {"unknown room command", http::verb::get, pub(room, admin(json(), "moxel_dance")), ""},
      {"subscribe to a bad channel", http::verb::get, "/pubsub/subscribe/moxel/%00/0" + a.auth(), ""},
      {"login body not JSON", http::verb::post, "/dezedoviror/login", "password=1"},
      {"login body without data", http::verb::post, "/dezedoviror/login", "{\"password\":\"x\"}"},
      {"login data not a record", http::verb::post, "/dezedoviror/login", "{\"data\":[1]}"},
      {"register with a number as name", http::verb::post, "/dezedoviror/register",
       "{\"data\":{\"avatar_name\":{\"a\":1},\"avatar_id\":1,\"background_id\":1,\"password\":\"p\"}}"},
      {"register with control characters", http::verb::post, "/dezedoviror/register",
       "{\"data\":{\"avatar_name\":\"a\\u0001b\",\"avatar_id\":1,\"background_id\":1,\"password\":\"p\"}}"},
      {"friend id not a number", http::verb::post, "/dezedoviror/friend/add" + a.auth(),
       "{\"data\":{\"friend_id\":\"x\"}}"},
      {"news without message", http::verb::post, "/dezedoviror/news/post" + a.auth(), "{\"data\":{}}"},
      {"news id negative", http::verb::post, "/dezedoviror/news/delete" + a.auth(), "{\"data\":{\"news_id\":-3}}"},
      {"count not a number", http::verb::get, "/dezedoviror/user/random_users" + a.auth() + "&count=lots", ""},
      {"meta that is not JSON", http::verb::post, "/dezedoviror/user/modify" + a.auth(),
       "{\"data\":{\"old_password\":\"pw\",\"meta\":\"{oops\"}}"},
      {"install body not JSON", http::verb::post, "/dezedoviror/trackinstall/?sign=0", "]["},
      {"oversized body", http::verb::post, "/dezedoviror/login", std::string(70000, 'x')},
  };
  for (const auto& c : cases) {
    int httpStatus = 0;
    std::string raw;
    // The raw text is kept for the failure message, in case the reply is not JSON.
    json r = httpRequest(port, c.method, c.target, c.body, &httpStatus, &raw);
    // Has to stop the test, since value() throws on anything but an object.
    ASSERT_TRUE(r.is_object()) << c.what << ": " << raw;
    // The default of 200 makes a reply without a status count as a failure.
    EXPECT_NE(r.value("status", 200), 200) << c.what << ": " << r;
    EXPECT_TRUE(r.contains("err")) << c.what << ": " << r;
  }
  // Room commands with bad data are refused too, and change nothing.
  const json badMatches[] = {
      json("not a record"),
      json{{"t1", {{"row", 1}, {"col", 1}}}, {"id", 1}},
      json{{"t1", {{"row", 0}, {"col", 1}}}, {"t2", {{"row", 1}, {"col", 2}}}, {"id", 1}},
      json{{"t1", {{"row", "a"}, {"col", 1}}}, {"t2", {{"row", 1}, {"col", 2}}}, {"id", 1}},
      json{{"t1", {{"row", 1}, {"col", 1}}}, {"t2", {{"row", 1}, {"col", 2}}}, {"id", "x"}},
  };
  // Join so that match data is looked at at all.
  get(port, pub(room, json{{"origin", a.uid}, {"dest", "admin"}, {"cmd", "_join"}}.dump()));
  // Each entry is wrong in one way: a string in place of a record, no "t2", row 0, a row that is
  // text, an id that is text. The default of 0 makes a reply without a status fail as well.
  for (const auto& data : badMatches) {
    json r = get(port, pub(room, admin(data)));
    EXPECT_EQ(r.value("status", 0), 400) << data << ": " << r;
  }
  // A raw line that is not HTTP at all.
  {
    // A plain socket is used here because the line sent has no method, target or version.
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(s, asio::buffer(std::string("HELLO THERE\r\n\r\n")));
    std::string reply(512, '\0');
    boost::system::error_code ec;
    // One read takes whatever has arrived, up to 512 bytes. With the error code passed in, a
    // connection closed without a reply gives n = 0 and fails the check below instead of throwing.
    auto n = s.read_some(asio::buffer(reply), ec);
    reply.resize(n);
    EXPECT_NE(reply.find("400"), std::string::npos) << reply;
  }
  // Still serving.
  EXPECT_EQ(get(port, "/pubsub/time/moxel").value("status", 0), 200);
  // Also shows that the account and its credentials still work after the refused login and modify
  // requests made above.
  EXPECT_EQ(get(port, "/dezedoviror/user/view_id/" + std::to_string(a.uid) + a.auth()).value("status", 0), 200);
}

}  // namespace
}  // namespace quarrimo::servertest
