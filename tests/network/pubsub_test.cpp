/*
 * Checks the PubSub client's URLs, poll loop, heartbeat and debug log without a network or real
 * waiting. A test calls the client, finds the sent request through loop.http, scripts an answer
 * with reply() or fail(), then lets frame() or runFor() deliver it and fire timers before it looks
 * at the outcome. The helpers at the top take a sent URL apart so that segments, decoded text and
 * query can be compared separately. Several waits are tested from both sides: no request one
 * millisecond early, and one as soon as the full wait has passed.
 */
#include "src/multi/pubsub.hpp"

#include <gtest/gtest.h>

#include "engine/platform/digest.hpp"
#include "tests/network/net_fixture.hpp"

namespace quarrimo {
namespace {

using engine::Json;
using testing::NetLoop;

// Undoes percent-encoding so a test can compare a URL segment with the raw text. A '%' with fewer
// than two characters after it is copied as it stands; one followed by no hex digit makes
// std::stoi throw and fails the test.
std::string decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      // "%2D" gives stoi("2D", 16) = 45, which is '-'. The cast turns codes above 127 back into
      // single raw bytes, so multi-byte UTF-8 comes out whole.
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The path segments of a URL after its origin, without the query.
std::vector<std::string> segmentsOf(const std::string& url) {
  std::string rest = url.substr(url.find("://") + 3);
  rest = rest.substr(rest.find('/') + 1);
  rest = rest.substr(0, rest.find('?'));
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t slash = rest.find('/', start);
    // For the last segment slash is npos, so the count is huge and substr clips it to the end. A
    // trailing slash yields an extra empty segment, so comparing whole lists also catches a stray
    // one.
    out.push_back(rest.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// The result keeps its leading '?', and a URL without a query gives an empty string.
std::string queryOf(const std::string& url) {
  auto q = url.find('?');
  return q == std::string::npos ? std::string() : url.substr(q);
}

// Both halves are set, which is what makes the client add "?uid=17&sid=s3cr3tsid"; the debug log
// test searches the log for this same sid.
PubSubAuth fullAuth() { return {std::string("17"), std::string("s3cr3tsid")}; }

class PubSubTest : public ::testing::Test {
 protected:
  PubSub::Settings settings(std::optional<std::string> secret = std::nullopt, bool ssl = false) {
    PubSub::Settings s;
    s.game = "moxel";
    s.secretKey = std::move(secret);
    s.ssl = ssl;
    s.origin = "game.example:8080";
    return s;
  }
  // Clients made in one test share the fixture's loop, so their requests land in the same list and
  // their timers run on the same clock.
  std::unique_ptr<PubSub> make(PubSub::Settings s) {
    return std::make_unique<PubSub>(std::move(s), loop.http, loop.timers, loop.clock, loop.log);
  }
  // Builds the body of a successful poll: the messages to deliver and the token that the next poll
  // has to send.
  static std::string mesg(const Json& messages, const std::string& token = "1-5") {
    return Json{{"status", 200}, {"mesg", messages}, {"timetoken", token}}.dump();
  }
  // GoogleTest builds a new fixture for each test, so request lists, timers and log lines don't
  // carry over between tests.
  NetLoop loop;
};

// Stricter than usual URL encoding: '-', '.', '_' and '~' are escaped as well. Later tests rely on
// this when they search for "%5Fheartbeat" or expect "moxel%2D4%2D1".
TEST(PubSubEncode, EncodesEveryByteButLettersAndDigits) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"abcXYZ019", "abcXYZ019"},
      {"a b", "a%20b"},
      {"_", "%5F"},
      {"~", "%7E"},
      {"-", "%2D"},
      {".", "%2E"},
      {"\xC3\xA9", "%C3%A9"},  // one two-byte UTF-8 character, two groups
      {"{\"a\":1}", "%7B%22a%22%3A1%7D"},
      {"/?&=%+", "%2F%3F%26%3D%25%2B"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PubSub::_encode(c.in), c.out) << c.in;
  // A number is encoded as its JSON text, but a string goes without its JSON quotes, otherwise the
  // second result would start with %22.
  EXPECT_EQ(PubSub::_encodeValue(Json(20)), "20");
  EXPECT_EQ(PubSub::_encodeValue(Json("x y")), "x%20y");
}

TEST_F(PubSubTest, PublishUrlCarriesEncodedChannelJsonAndSignatureOfTheRawTexts) {
  auto ps = make(settings(std::string("top_secret")));
  Json message = {{"origin", 17}, {"dest", "admin"}, {"cmd", "moxel_test"}};
  ps->publish("moxel-4-1", message, {}, fullAuth());
  const std::string url = loop.lastUrl();
  EXPECT_EQ(url.rfind("http://game.example:8080/pubsub/publish/moxel/moxel%2D4%2D1/", 0), 0u) << url;
  auto segs = segmentsOf(url);
  // The six segments are pubsub, publish, game, channel, message and signature, so index 4 is the
  // message and index 5 the signature.
  ASSERT_EQ(segs.size(), 6u);
  EXPECT_EQ(decode(segs[4]), message.dump());
  // The signature is the MD5 of secret, channel and message text joined by slashes, all taken
  // before encoding. The check after it rules out a hash over the encoded segments, which differ
  // here because the channel has dashes and the JSON has quotes.
  EXPECT_EQ(segs[5], engine::md5Hex("top_secret/moxel-4-1/" + message.dump()));
  EXPECT_NE(segs[5], engine::md5Hex("top_secret/" + segs[3] + "/" + segs[4]));
  EXPECT_EQ(queryOf(url), "?uid=17&sid=s3cr3tsid");
}

TEST_F(PubSubTest, PublishWithoutSecretSignsWithZeroAndSslSwitchesScheme) {
  auto ps = make(settings(std::nullopt, /*ssl=*/true));
  ps->publish("ch", Json{{"cmd", "x"}});
  auto segs = segmentsOf(loop.lastUrl());
  // With no secret there is nothing to sign with, but the segment stays in the URL as "0".
  EXPECT_EQ(segs.back(), "0");
  EXPECT_EQ(loop.lastUrl().rfind("https://game.example:8080/", 0), 0u);
  EXPECT_EQ(queryOf(loop.lastUrl()), "");
}

TEST_F(PubSubTest, QueryNeedsBothUidAndSid) {
  auto ps = make(settings());
  struct Case {
    std::optional<PubSubAuth> auth;
    std::string query;
  } cases[] = {
      {std::nullopt, ""},
      {PubSubAuth{std::string("17"), std::nullopt}, ""},
      {PubSubAuth{std::nullopt, std::string("abc")}, ""},
      {PubSubAuth{std::string("a b"), std::string("x_y")}, "?uid=a%20b&sid=x%5Fy"},
  };
  for (const auto& c : cases) {
    // time() is a handy carrier for the query since it takes nothing else that shapes the URL. It
    // needs a callback, even an idle one, because without it no request is sent.
    ps->time([](const std::optional<Json>&) {}, c.auth);
    EXPECT_EQ(queryOf(loop.lastUrl()), c.query);
  }
}

TEST_F(PubSubTest, PublishFailureReplies) {
  auto ps = make(settings());
  std::vector<Json> got;
  auto cb = [&](const Json& r) { got.push_back(r); };
  ps->publish("", Json{{"a", 1}}, cb);
  ps->publish("ch", Json(), cb);
  // Both bad calls have been answered by now although no frame has run: the callback is called
  // inside publish(), and nothing reaches the network.
  EXPECT_EQ(loop.http.calls().size(), 0u);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Json::array({nullptr, "Missing Channel and/or Message"}));

  // A network failure, a body that is no JSON and JSON without status: no usable reply.
  for (int i = 0; i < 3; ++i) ps->publish("ch", Json{{"a", i}}, cb);
  // All three publishes are in flight together, so each gets its own kind of failure by its id.
  auto calls = loop.http.pending();
  ASSERT_EQ(calls.size(), 3u);
  loop.http.fail(calls[0]->id);
  loop.http.reply(calls[1]->id, "<html>oops</html>");
  loop.http.reply(calls[2]->id, R"({"info":"Sent"})");
  loop.frame();
  ASSERT_EQ(got.size(), 5u);
  // Indexes 0 and 1 hold the two argument errors from above; 2 to 4 are the three lost replies.
  for (int i = 2; i < 5; ++i) EXPECT_EQ(got[i], Json::array({nullptr, "Connection Lost"}));

  // Any status, 404 included, is passed on as it is.
  ps->publish("ch", Json{{"a", 9}}, cb);
  loop.http.reply(loop.http.last()->id, R"({"status":404,"err":"Unauthorized access"})");
  loop.frame();
  EXPECT_EQ(got.back()["status"], 404);
}

TEST_F(PubSubTest, ConnectIdWrapsAt1024) {
  auto ps = make(settings());
  // Each subscribe moves the id on by one, also for a channel name used before, as i % 3 gives
  // just three names. Counting from 1, the 1023rd call reaches 1024, which wraps to 0.
  for (int i = 0; i < 1023; ++i) ps->subscribe("ch" + std::to_string(i % 3), [](const Json&) {});
  EXPECT_EQ(ps->connectid(), 0);
  ps->subscribe("last", [](const Json&) {});
  EXPECT_EQ(ps->connectid(), 1);
  EXPECT_TRUE(ps->isSubscribed("last"));
}

TEST_F(PubSubTest, PollLoopUsesTokensAndRepollsAfterOneMillisecond) {
  auto ps = make(settings());
  std::vector<Json> got;
  ps->subscribe(
      "room", [&](const Json& m) { got.push_back(m); }, {}, fullAuth());
  auto segs = segmentsOf(loop.lastUrl());
  // The first poll has no token from the server yet and sends "0" in its place.
  EXPECT_EQ(segs, (std::vector<std::string>{"pubsub", "subscribe", "moxel", "room", "0"}));
  EXPECT_EQ(queryOf(loop.lastUrl()), "?uid=17&sid=s3cr3tsid");

  loop.http.reply(loop.http.last()->id, mesg(Json::array({{{"cmd", "a"}}, {{"cmd", "b"}}}), "1-7"));
  loop.frame();
  ASSERT_EQ(got.size(), 2u);
  // One reply can hold several messages; the callback runs once for each, in the order of the
  // array.
  EXPECT_EQ(got[0]["cmd"], "a");
  EXPECT_EQ(got[1]["cmd"], "b");
  EXPECT_EQ(loop.pendingWith("/subscribe/").size(), 0u);  // not before 1 ms
  loop.runFor(1);
  ASSERT_EQ(loop.pendingWith("/subscribe/").size(), 1u);
  // The reply's timetoken becomes the last segment of the next poll, which tells the server where
  // to go on.
  EXPECT_EQ(segmentsOf(loop.lastUrl()).back(), "1-7");

  // A "timeout" delivers nothing, but its token is used.
  loop.http.reply(
      loop.http.last()->id,
      Json{{"status", 200}, {"code", "timeout"}, {"mesg", Json::array({{{"cmd", "x"}}})}, {"timetoken", "1-8"}}.dump());
  loop.frame();
  loop.runFor(1);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(segmentsOf(loop.lastUrl()).back(), "1-8");

  // A reply without a token: the next URL ends after the channel segment.
  loop.http.reply(loop.http.last()->id, R"({"status":200,"mesg":[]})");
  loop.frame();
  loop.runFor(1);
  // Comparing the whole list shows that no "0", old token or trailing slash is left, since a
  // trailing slash would add an empty fifth segment.
  EXPECT_EQ(segmentsOf(loop.lastUrl()), (std::vector<std::string>{"pubsub", "subscribe", "moxel", "room"}));
}

TEST_F(PubSubTest, ARefusedPollKeepsItsTokenAndWaitsBeforeAskingAgain) {
  const char* refusals[] = {
      R"({"status":503,"error":"server busy"})",
      R"({"status":429,"error":"Too many polls at once"})",
  };
  for (const char* refusal : refusals) {
    SCOPED_TRACE(refusal);
    // A loop of its own for each refusal keeps requests and timers of the first pass out of the
    // counts of the second.
    NetLoop fresh;
    auto ps = std::make_unique<PubSub>(settings(), fresh.http, fresh.timers, fresh.clock, fresh.log);
    std::vector<Json> got;
    ps->subscribe("room", [&](const Json& m) { got.push_back(m); });
    // One good reply comes first so that the token is "1-7". With the initial "0", keeping the
    // token and starting over would look the same.
    fresh.http.reply(fresh.http.last()->id, mesg(Json::array({{{"cmd", "a"}}}), "1-7"));
    fresh.frame();
    fresh.runFor(1);
    ASSERT_EQ(fresh.pendingWith("/subscribe/").size(), 1u);

    fresh.http.reply(fresh.http.last()->id, refusal);
    fresh.frame();
    // 999 ms pass without a request and the next one brings the poll: a refusal costs 1000 ms
    // instead of the usual 1 ms, so a busy server isn't flooded.
    fresh.runFor(999);
    EXPECT_EQ(fresh.pendingWith("/subscribe/").size(), 0u);
    fresh.runFor(1);
    ASSERT_EQ(fresh.pendingWith("/subscribe/").size(), 1u);
    EXPECT_EQ(segmentsOf(fresh.lastUrl()).back(), "1-7");
    EXPECT_EQ(got.size(), 1u);
  }
}

TEST_F(PubSubTest, SubscribingElsewhereDropsThePendingReplyAndRemovesTheEntry) {
  auto ps = make(settings());
  std::vector<std::string> got;
  ps->subscribe("A", [&](const Json& m) { got.push_back("A:" + m["cmd"].get<std::string>()); });
  auto pollA = loop.http.last()->id;
  ps->subscribe("B", [&](const Json& m) { got.push_back("B:" + m["cmd"].get<std::string>()); });
  auto pollB = loop.http.last()->id;
  // Moving to B ends the subscription to A at once, but A's entry stays until its own loop wakes
  // and finds that it has been replaced.
  EXPECT_FALSE(ps->isSubscribed("A"));
  EXPECT_TRUE(ps->hasEntry("A"));

  // Both polls were in flight when the channel changed. A's late reply must be dropped, and five
  // milliseconds are enough for delivery and for B's next poll.
  loop.http.reply(pollA, mesg(Json::array({{{"cmd", "late"}}})));
  loop.http.reply(pollB, mesg(Json::array({{{"cmd", "hello"}}})));
  loop.runFor(5);
  EXPECT_EQ(got, (std::vector<std::string>{"B:hello"}));
  EXPECT_FALSE(ps->hasEntry("A"));
  EXPECT_EQ(loop.pendingWith("/subscribe/moxel/A").size(), 0u);
  EXPECT_EQ(loop.pendingWith("/subscribe/moxel/B").size(), 1u);
}

// The channel name can't tell the old loop from the new one here; the connect id can. Without it
// the old reply would be delivered and two loops would poll the same channel.
TEST_F(PubSubTest, ResubscribingTheSameChannelKeepsItUnderTheNewId) {
  auto ps = make(settings());
  std::vector<std::string> got;
  ps->subscribe("A", [&](const Json& m) { got.push_back("old:" + m["cmd"].get<std::string>()); });
  auto oldPoll = loop.http.last()->id;
  ps->subscribe("A", [&](const Json& m) { got.push_back("new:" + m["cmd"].get<std::string>()); });
  auto newPoll = loop.http.last()->id;

  loop.http.reply(oldPoll, mesg(Json::array({{{"cmd", "x"}}})));
  loop.runFor(5);
  EXPECT_TRUE(got.empty());
  // When the old loop ends it must leave the entry alone, as that now belongs to the new
  // subscription. This is the difference from moving to another channel.
  EXPECT_TRUE(ps->isSubscribed("A"));

  loop.http.reply(newPoll, mesg(Json::array({{{"cmd", "y"}}})));
  loop.runFor(5);
  EXPECT_EQ(got, (std::vector<std::string>{"new:y"}));
  EXPECT_EQ(loop.pendingWith("/subscribe/moxel/A").size(), 1u);  // only the new loop polls on
}

TEST_F(PubSubTest, UnsubscribedLoopEndsAtItsNextWakeButDeliversTheWholeReply) {
  auto ps = make(settings());
  ps->unsubscribe("never");  // nothing to do
  EXPECT_FALSE(ps->hasEntry("never"));

  std::vector<std::string> got;
  // The callback unsubscribes while the first of two messages is being handled. Message "2" still
  // arrives and unsubscribes a second time, which has to be harmless; the loop notices at its next
  // wake and removes the entry.
  ps->subscribe("A", [&](const Json& m) {
    got.push_back(m["cmd"]);
    ps->unsubscribe("A");  // in the middle of a reply
  });
  loop.http.reply(loop.http.last()->id, mesg(Json::array({{{"cmd", "1"}}, {{"cmd", "2"}}})));
  loop.runFor(5);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(ps->hasEntry("A"));
  EXPECT_EQ(loop.pendingWith("/subscribe/").size(), 0u);
}

// The time request tells a bad answer from a dead network. If the server gives its time, the poll
// is retried after 10 ms without telling the caller; if the time fails too, the errorback runs and
// the wait is 1000 ms.
TEST_F(PubSubTest, FailedPollAsksForTheTimeAndRetriesAfter10Or1000Ms) {
  auto ps = make(settings());
  std::vector<std::string> errors;
  ps->subscribe(
      "A", [](const Json&) {}, [&](const std::string& e) { errors.push_back(e); }, fullAuth());

  // A body without status: no usable reply, so the client checks the server's time.
  loop.http.reply(loop.http.last()->id, R"({"mesg":[]})");
  loop.frame();
  ASSERT_EQ(loop.pendingWith("/pubsub/time/moxel").size(), 1u);
  // The time check uses the credentials given to subscribe().
  EXPECT_EQ(queryOf(loop.lastUrl()), "?uid=17&sid=s3cr3tsid");
  loop.http.reply(loop.http.last()->id, R"({"status":200,"time":1234})");
  loop.frame();
  loop.runFor(9);
  EXPECT_EQ(loop.pendingWith("/subscribe/").size(), 0u);
  loop.runFor(1);
  ASSERT_EQ(loop.pendingWith("/subscribe/").size(), 1u);
  EXPECT_EQ(segmentsOf(loop.lastUrl()).back(), "0");  // token unchanged
  EXPECT_TRUE(errors.empty());

  // Network down: the time fails too; errorback each time, retry after 1000 ms.
  loop.http.fail(loop.http.last()->id);
  loop.frame();
  // The failed poll alone reports nothing; the error comes when this time request fails as well,
  // so one round gives one error.
  loop.http.fail(loop.pendingWith("/pubsub/time/")[0]->id);
  loop.frame();
  EXPECT_EQ(errors, (std::vector<std::string>{"Lost Network Connection"}));
  loop.runFor(999);
  EXPECT_EQ(loop.pendingWith("/subscribe/").size(), 0u);
  loop.runFor(1);
  EXPECT_EQ(loop.pendingWith("/subscribe/").size(), 1u);
}

// The last argument of subscribe() is called when polling works again. The first successful poll
// doesn't trigger it, because no failure came before it.
TEST_F(PubSubTest, APollAnsweringAgainAfterFailuresHandsOnWhatWasMissedAndThenSaysSoOnce) {
  auto ps = make(settings());
  std::vector<std::string> events;
  ps->subscribe(
      "A", [&](const Json& m) { events.push_back("message " + m.dump()); },
      [&](const std::string&) { events.push_back("lost"); }, fullAuth(), [&] { events.push_back("back"); });
  loop.http.reply(loop.http.last()->id, mesg(Json::array({1}), "1-5"));
  loop.frame();
  loop.runFor(1);

  // Down for two rounds of the loop; the place in the log is kept for the poll after it.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(loop.pendingWith("/subscribe/").size(), 1u);
    loop.http.fail(loop.pendingWith("/subscribe/")[0]->id);
    loop.frame();
    loop.http.fail(loop.pendingWith("/pubsub/time/")[0]->id);
    loop.frame();
    loop.runFor(1000);
  }
  ASSERT_EQ(loop.pendingWith("/subscribe/").size(), 1u);
  // Two failed rounds haven't moved the token, so this poll asks for what was sent during the
  // outage.
  EXPECT_EQ(segmentsOf(loop.lastUrl()).back(), "1-5");
  loop.http.reply(loop.pendingWith("/subscribe/")[0]->id, mesg(Json::array({2, 3}), "1-7"));
  loop.frame();
  loop.runFor(1);
  // A timeout and a normal answer later: nothing more to say.
  loop.http.reply(loop.pendingWith("/subscribe/")[0]->id,
                  R"({"status":200,"code":"timeout","mesg":[],"timetoken":"1-7"})");
  loop.frame();
  loop.runFor(1);
  loop.http.reply(loop.pendingWith("/subscribe/")[0]->id, mesg(Json::array({4}), "1-8"));
  loop.frame();
  // The missed messages 2 and 3 come before "back", so a caller has caught up when it hears of the
  // recovery. Two "lost" events lead to just one "back".
  EXPECT_EQ(events,
            (std::vector<std::string>{"message 1", "lost", "lost", "message 2", "message 3", "back", "message 4"}));
}

TEST_F(PubSubTest, TimeAnswersOnlyWithA200Time) {
  auto ps = make(settings());
  std::vector<std::optional<Json>> got;
  ps->time([&](const std::optional<Json>& t) { got.push_back(t); });
  EXPECT_EQ(segmentsOf(loop.lastUrl()), (std::vector<std::string>{"pubsub", "time", "moxel"}));
  loop.http.reply(loop.http.last()->id, R"({"status":200,"time":99})");
  ps->time([&](const std::optional<Json>& t) { got.push_back(t); });
  loop.http.reply(loop.http.last()->id, R"({"status":500,"time":99})");
  loop.frame();
  // Both replies were delivered by the same frame. The second body does hold a time, but status
  // 500 turns it into an empty optional.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Json(99));
  EXPECT_FALSE(got[1].has_value());
  size_t before = loop.http.calls().size();
  ps->time({});  // without a callback nothing is sent
  EXPECT_EQ(loop.http.calls().size(), before);
}

TEST_F(PubSubTest, JoinStartsTheHeartbeatBeforeItsCallbackAndStopsWhenUnsubscribed) {
  auto s = settings();
  // Debug output is on for the sake of the log line checked at the end.
  s.debug = true;
  auto ps = make(s);
  // The subscription has to come before the join, since a heartbeat step that finds its channel
  // unsubscribed ends the heartbeat.
  ps->subscribe(
      "R", [](const Json&) {}, {}, fullAuth());
  // 99 can't be a real count here, so a callback that never ran would fail the check for 1.
  size_t heartbeatsAtCallback = 99;
  Json joinReply;
  ps->join(
      "moxel", "R", Json(17),
      [&](const Json& r) {
        joinReply = r;
        // Counted inside the callback to prove the order: the first heartbeat is already on its
        // way when the caller hears of the join. The search text is encoded because the command
        // travels in the URL.
        heartbeatsAtCallback = loop.pendingWith("%5Fheartbeat").size();
      },
      fullAuth());
  auto joinCall = loop.http.last();
  EXPECT_EQ(decode(segmentsOf(joinCall->request.url)[4]),
            Json({{"origin", 17}, {"dest", "admin"}, {"cmd", "_join"}, {"game", "moxel"}}).dump());
  loop.http.reply(joinCall->id, R"({"status":200,"code":"ok"})");
  loop.frame();
  EXPECT_EQ(joinReply["code"], "ok");
  EXPECT_EQ(heartbeatsAtCallback, 1u);

  auto hb = loop.pendingWith("%5Fheartbeat");
  ASSERT_EQ(hb.size(), 1u);
  EXPECT_EQ(queryOf(hb[0]->request.url), "?uid=17&sid=s3cr3tsid");
  loop.http.reply(hb[0]->id, R"({"status":200})");
  loop.frame();
  // The 5000 ms count from the reply to the heartbeat: nothing after 4999, the next one a
  // millisecond later.
  loop.runFor(4999);
  EXPECT_EQ(loop.pendingWith("%5Fheartbeat").size(), 0u);
  loop.runFor(1);
  ASSERT_EQ(loop.pendingWith("%5Fheartbeat").size(), 1u);

  // A failed heartbeat publish still schedules the next step; that step finds the channel
  // unsubscribed and ends the heartbeat for good.
  loop.http.fail(loop.pendingWith("%5Fheartbeat")[0]->id);
  loop.frame();
  ps->unsubscribe("R");
  // 20000 ms would hold four more beats. The total stays at 2, the answered one and the failed
  // one.
  loop.runFor(20000);
  EXPECT_EQ(loop.http.count("%5Fheartbeat"), 2u);
  EXPECT_TRUE(loop.logContains("Connection lost, no need to generate heartbeat"));
}

TEST_F(PubSubTest, JoinFailureReplyStillStartsTheHeartbeatButAnErrDoesNot) {
  auto ps = make(settings());
  ps->subscribe("R", [](const Json&) {});
  Json got;
  ps->join("moxel", "R", Json(17), [&](const Json& r) { got = r; });
  // The join request is lost, yet the heartbeat starts: a lost reply doesn't prove that the server
  // refused. Only the reply with "err" below holds it back.
  loop.http.fail(loop.http.last()->id);
  loop.frame();
  EXPECT_EQ(got, Json::array({nullptr, "Connection Lost"}));
  EXPECT_EQ(loop.pendingWith("%5Fheartbeat").size(), 1u);

  auto ps2 = make(settings());
  ps2->subscribe("S", [](const Json&) {});
  ps2->join("moxel", "S", Json(18), [&](const Json& r) { got = r; });
  loop.http.reply(loop.http.last()->id, R"({"status":403,"err":"origin is not the signed-in user"})");
  loop.frame();
  EXPECT_EQ(got["err"], "origin is not the signed-in user");
  EXPECT_EQ(loop.pendingWith("%5Fheartbeat").size(), 1u);  // still only the first client's
}

TEST_F(PubSubTest, DebugLogNeverHoldsTheSessionIdAndIsSilentWhenOff) {
  for (bool on : {false, true}) {
    // Both passes share one loop, so lines of the earlier pass must go before the silence or the
    // content is checked.
    loop.lines->clear();
    auto s = settings(std::string("the_secret"));
    s.debug = on;
    auto ps = make(s);
    ps->subscribe(
        "A", [](const Json&) {}, {}, fullAuth());
    // Each request is answered right after it was sent, while last() still points to it. The poll
    // gets a 404, the publish a network failure and the room request a body that isn't JSON, so
    // each kind of log line is provoked.
    loop.http.reply(loop.http.last()->id, R"({"status":404,"err":"Unauthorized access"})");
    ps->publish("A", Json{{"cmd", "x"}}, {}, fullAuth());
    loop.http.fail(loop.http.last()->id);
    ps->request({"moxel", "list_rms"}, fullAuth(), {});
    loop.http.reply(loop.http.last()->id, "not json");
    loop.runFor(5);
    if (!on) {
      EXPECT_TRUE(loop.lines->empty());
      continue;
    }
    EXPECT_TRUE(loop.logContains("Subscribing to A"));
    EXPECT_TRUE(loop.logContains("publishing {\"cmd\":\"x\"} to A"));
    EXPECT_TRUE(
        loop.logContains("Unauthorized request with http://game.example:8080/pubsub/subscribe/moxel/A/0?uid=17"));
    EXPECT_TRUE(loop.logContains("Network Error "));
    EXPECT_TRUE(loop.logContains("Json problem with "));
    EXPECT_TRUE(loop.logContains("pure event: not json"));
    // The 404 line above logs the URL with the uid but without the sid. Here the whole log is
    // searched for the sid, its parameter name and the signing secret.
    for (const auto& l : *loop.lines) {
      EXPECT_EQ(l.find("s3cr3tsid"), std::string::npos) << l;
      EXPECT_EQ(l.find("sid="), std::string::npos) << l;
      EXPECT_EQ(l.find("the_secret"), std::string::npos) << l;
    }
  }
}

TEST_F(PubSubTest, RoomRequestSegmentsAreNotEncoded) {
  auto ps = make(settings());
  std::optional<Json> got;
  // The flag tells a callback that ran with an empty reply from one that never ran.
  bool called = false;
  ps->request({"moxel", "auto_join", "4"}, fullAuth(), [&](const PubSub::Reply& r) {
    called = true;
    got = r;
  });
  // "auto_join" keeps its underscore, which _encode would turn into %5F. Callers must therefore
  // pass segments that are already fit for a URL.
  EXPECT_EQ(loop.lastUrl(), "http://game.example:8080/moxel/auto_join/4?uid=17&sid=s3cr3tsid");
  loop.http.reply(loop.http.last()->id, R"({"status":200,"room":"moxel-4-1"})");
  loop.frame();
  ASSERT_TRUE(called);
  EXPECT_EQ((*got)["room"], "moxel-4-1");
}

TEST_F(PubSubTest, ConfigReadsServerSectionAndDefaults) {
  Json app = {{"game", {{"game_name", "moxel"}}},
              {"server", {{"secret_key", "abc"}, {"server_addr", "h:1"}, {"ssl", true}}},
              {"pubsub", {{"debug_show_messages", true}}}};
  auto s = PubSub::settingsFromConfig(app);
  EXPECT_EQ(s.game, "moxel");
  EXPECT_EQ(s.secretKey, std::optional<std::string>("abc"));
  EXPECT_TRUE(s.ssl);
  EXPECT_TRUE(s.debug);
  EXPECT_EQ(s.origin, "h:1");
  // An empty config is valid: there is no secret, so publishes are signed with "0", and SSL and
  // debug are off.
  auto d = PubSub::settingsFromConfig(Json::object());
  EXPECT_FALSE(d.secretKey.has_value());
  EXPECT_FALSE(d.ssl);
  EXPECT_FALSE(d.debug);
}

}  // namespace
}  // namespace quarrimo
