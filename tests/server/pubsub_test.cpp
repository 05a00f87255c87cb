/*
 * Exercises publish/subscribe over HTTP against a server running in the test process. Most tests
 * follow one path: a poll with "0" times out and yields a token, messages are published, and a
 * poll with that token returns what came after it. Tests of held polls run the poll on a second
 * thread while the main one publishes or stops the server. The last test calls the signature check
 * directly and needs no server.
 */
#include "tests/server/test_support.hpp"

#include "server/pubsub/pubsub_routes.hpp"

namespace quarrimo::servertest {
namespace {

// gtest builds a new fixture for each test, so the server and both accounts are made again every
// time. Members initialise in declaration order: the port needs a running server, and the accounts
// need the port.
class PubSubTest : public ::testing::Test {
 protected:
  InProcessServer server;
  std::uint16_t port = server.port();
  Account alice = makeAccount(port, "amber otter", "pw-alice");
  Account bob = makeAccount(port, "busy beaver", "pw-bob");

  // `n` is how the tests tell messages apart. `dest` is JSON so that it can be a word such as
  // "admin" or a numeric uid.
  json note(const Account& from, int n, const json& dest = "clients") {
    return json{{"origin", from.uid}, {"dest", dest}, {"cmd", "note"}, {"data", n}};
  }
};

// Bad credentials give 404, a bad signature 403 and a foreign game 400. Each case spoils one thing
// and keeps the rest good, so the status shows which check refused it.
TEST_F(PubSubTest, PublishIsRefusedWithoutGoodCredentialsOrSignature) {
  const std::string ch = "chan-a";
  const json msg = note(alice, 1);
  struct Case {
    const char* what;
    std::string target;
    int status;
  };
  Account wrongSid = alice;
  wrongSid.sid = std::string(64, 'a');
  // Alice's own sid sent with Bob's uid: a sid counts only together with the user it belongs to.
  Account otherUid = alice;
  otherUid.uid = bob.uid;
  const Case cases[] = {
      {"no credentials", publishTarget(ch, msg), 404},
      {"wrong sid", publishTarget(ch, msg) + wrongSid.auth(), 404},
      {"sid of another user", publishTarget(ch, msg) + otherUid.auth(), 404},
      {"no signature", publishTarget(ch, msg, "") + alice.auth(), 403},
      {"signed with another secret", publishTarget(ch, msg, "other_secret") + alice.auth(), 403},
      {"another game", publishTarget(ch, msg, kSecret, "pobble") + alice.auth(), 400},
  };
  for (const auto& c : cases) {
    json r = get(port, c.target);
    EXPECT_EQ(r.value("status", 0), c.status) << c.what << ": " << r;
    EXPECT_TRUE(r.contains("err")) << c.what;
  }
  // A signature over another text than the one sent.
  std::string forged = publishTarget(ch, note(alice, 2));
  std::string good = publishTarget(ch, msg);
  // The signature is the last path segment, so cutting at the last slash swaps it alone: the text
  // carrying 1 goes out under the signature made for the text carrying 2.
  std::string sent = good.substr(0, good.rfind('/')) + forged.substr(forged.rfind('/'));
  EXPECT_EQ(get(port, sent + alice.auth()).value("status", 0), 403);
  // Upper-case hex digits are the same signature.
  std::string upper = good.substr(0, good.rfind('/') + 1);
  for (char c : good.substr(good.rfind('/') + 1)) upper += static_cast<char>(std::toupper(c));
  EXPECT_EQ(get(port, upper + alice.auth()).value("status", 0), 200);
}

// The origin inside a message must be the uid of the account that sends it. It may be a number or
// the same number as text, but a missing one is refused like a false one.
TEST_F(PubSubTest, NobodySpeaksForSomebodyElse) {
  json spoofed = note(alice, 1);
  spoofed["origin"] = bob.uid;
  EXPECT_EQ(publish(port, alice, "chan-b", spoofed).value("status", 0), 403);
  json textOrigin = note(alice, 1);
  textOrigin["origin"] = std::to_string(alice.uid);
  EXPECT_EQ(publish(port, alice, "chan-b", textOrigin).value("status", 0), 200);
  json noOrigin = note(alice, 1);
  noOrigin.erase("origin");
  EXPECT_EQ(publish(port, alice, "chan-b", noOrigin).value("status", 0), 403);
  // Room commands to the other players are the server's alone.
  json forgedLeave{{"origin", alice.uid}, {"dest", "clients"}, {"cmd", "moxel_leave"}};
  EXPECT_EQ(publish(port, alice, "chan-b", forgedLeave).value("status", 0), 403);
}

TEST_F(PubSubTest, PollReturnsMessagesInOrderAndTokensMissNothing) {
  const std::string ch = "chan-order";
  json first = subscribe(port, bob, ch, "0");  // nothing yet: times out
  ASSERT_EQ(first.value("status", 0), 200);
  EXPECT_EQ(first.value("code", ""), "timeout");
  std::string token = first.value("timetoken", "");
  ASSERT_FALSE(token.empty());

  // All five are published before the poll is sent. A poll already waiting could be answered by
  // the first message alone, and the count of five below would fail.
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(publish(port, alice, ch, note(alice, i)).value("status", 0), 200);
  json r = subscribe(port, bob, ch, token);
  ASSERT_EQ(r.value("status", 0), 200) << r;
  ASSERT_EQ(r["mesg"].size(), 5u) << r;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r["mesg"][i]["data"], i + 1);
  // A `code` of "timeout" marks a poll that ended without messages; an answer that carries
  // messages has no `code`.
  EXPECT_FALSE(r.contains("code"));

  // The sender receives its own messages too, from the same place.
  EXPECT_EQ(subscribe(port, alice, ch, token)["mesg"].size(), 5u);

  // The next token names the place after the fifth: only what comes later.
  std::string next = r["timetoken"];
  publish(port, alice, ch, note(alice, 6));
  json later = subscribe(port, bob, ch, next);
  ASSERT_EQ(later["mesg"].size(), 1u);
  EXPECT_EQ(later["mesg"][0]["data"], 6);

  // Asking again with an old token gives the same messages again.
  EXPECT_EQ(subscribe(port, bob, ch, next)["mesg"].size(), 1u);
}

TEST_F(PubSubTest, HeldPollIsAnsweredByAPublish) {
  const std::string ch = "chan-held";
  std::string token = subscribe(port, bob, ch, "0")["timetoken"];
  auto waiting = std::async(std::launch::async, [&] { return subscribe(port, bob, ch, token); });
  // Gives the other thread time to get its poll to the server. Were the publish to come first, the
  // token would still find the message, but the test would no longer cover a held poll.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  publish(port, alice, ch, note(alice, 42));
  json r = waiting.get();
  ASSERT_EQ(r["mesg"].size(), 1u) << r;
  EXPECT_EQ(r["mesg"][0]["data"], 42);
}

TEST_F(PubSubTest, TokensOutsideTheLogStartAgainFromNow) {
  const std::string ch = "chan-tokens";
  std::string token = subscribe(port, bob, ch, "0")["timetoken"];
  auto dash = token.find('-');
  std::string epoch = token.substr(0, dash);
  // Tokens have the form epoch-number. The fallback value guarantees a different epoch even if the
  // server happens to have picked the first one.
  std::string otherEpoch = (epoch == "123456789" ? "123456788" : "123456789");
  // The log keeps 8 messages: 12 push the first ones out.
  for (int i = 1; i <= 12; ++i) publish(port, alice, ch, note(alice, i));
  struct Case {
    const char* what;
    std::string token;
  };
  // With 12 messages and room for 8, numbers 1 to 4 are gone, so the original token points before
  // a gap. Each of these tokens gets a normal 200 with no messages and a new token, not an error;
  // the malformed one further down gets 400, but a token as well.
  const Case cases[] = {
      {"another run's token", otherEpoch + token.substr(dash)},
      {"a place the log no longer holds", token},
      {"a place in the future", epoch + "-99999999"},
  };
  for (const auto& c : cases) {
    json r = subscribe(port, bob, ch, c.token);
    EXPECT_EQ(r.value("status", 0), 200) << c.what;
    EXPECT_TRUE(r["mesg"].empty()) << c.what << ": " << r;
    EXPECT_NE(r.value("timetoken", ""), c.token) << c.what;
  }
  json bad = subscribe(port, bob, ch, "not-a-token");
  EXPECT_EQ(bad.value("status", 0), 400);
  EXPECT_TRUE(bad.contains("timetoken"));
}

// A token is a place in every channel, not only in the one it came from: polled with a token
// of a busier channel, a quieter one holds the poll and then answers what came after that
// place.
TEST_F(PubSubTest, ATokenFromOneChannelIsAPlaceInAnother) {
  // This message lies before the token's place, so the poll on the quiet channel must skip it and
  // return 5 alone.
  ASSERT_EQ(publish(port, alice, "chan-quiet", note(alice, 1)).value("status", 0), 200);
  std::string token;
  // Each round overwrites the token, which ends as the place just after message 4 in the busy
  // channel.
  for (int i = 2; i <= 4; ++i) token = publish(port, alice, "chan-busy", note(alice, i)).value("timetoken", "");
  auto waiting = std::async(std::launch::async, [&] { return subscribe(port, bob, "chan-quiet", token); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(publish(port, alice, "chan-quiet", note(alice, 5)).value("status", 0), 200);
  json quiet = waiting.get();
  ASSERT_EQ(quiet["mesg"].size(), 1u) << quiet;
  EXPECT_EQ(quiet["mesg"][0]["data"], 5);
  // The busy channel from its own last token: nothing but what comes next.
  ASSERT_EQ(publish(port, alice, "chan-busy", note(alice, 6)).value("status", 0), 200);
  json busy = subscribe(port, bob, "chan-busy", token);
  ASSERT_EQ(busy["mesg"].size(), 1u) << busy;
  EXPECT_EQ(busy["mesg"][0]["data"], 6);
}

// `dest` does not filter what a subscriber hears: the message for Bob reaches Alice too, and the
// other way round. Of the four published, number 3 goes to "admin" and is left out, so both read
// 1, 2 and 4.
TEST_F(PubSubTest, EveryMessageReachesEverySubscriberButAdminMessagesNobody) {
  const std::string ch = "chan-dest";
  std::string token = subscribe(port, bob, ch, "0")["timetoken"];
  publish(port, alice, ch, note(alice, 1, bob.uid));
  publish(port, alice, ch, note(alice, 2, alice.uid));
  publish(port, alice, ch, note(alice, 3, "admin"));
  publish(port, alice, ch, note(alice, 4, "all"));
  for (const Account* who : {&bob, &alice}) {
    json r = subscribe(port, *who, ch, token);
    ASSERT_EQ(r["mesg"].size(), 3u) << r;
    EXPECT_EQ(r["mesg"][0]["data"], 1);
    EXPECT_EQ(r["mesg"][1]["data"], 2);
    EXPECT_EQ(r["mesg"][2]["data"], 4);
  }
}

TEST_F(PubSubTest, AFirstPollGetsTheListenEchoThatOvertookIt) {
  // The test is published before the first poll arrives (a slow network): the echo, addressed
  // to the listener alone, still reaches it; nobody else's first poll gets it.
  json echo =
      publish(port, alice, "chan-listen", json{{"origin", alice.uid}, {"dest", "admin"}, {"cmd", "moxel_test"}});
  ASSERT_EQ(echo.value("status", 0), 200);
  // A poll with "0" otherwise starts from now and hears nothing older, as Bob's shows below; the
  // echo to the listener's own uid is the exception.
  json r = subscribe(port, alice, "chan-listen", "0");
  ASSERT_EQ(r["mesg"].size(), 1u) << r;
  EXPECT_EQ(r["mesg"][0]["cmd"], "moxel_test");
  EXPECT_EQ(r["mesg"][0]["dest"], alice.uid);
  json other = subscribe(port, bob, "chan-listen", "0");
  EXPECT_EQ(other.value("code", ""), "timeout");
  // A poll with a token goes by the token alone.
  json later = subscribe(port, alice, "chan-listen", r["timetoken"]);
  EXPECT_EQ(later.value("code", ""), "timeout");
}

TEST_F(PubSubTest, TimeNeedsNoSession) {
  // Sent without credentials on purpose. The game in the path is still checked, and an unknown one
  // gives 400.
  json r = get(port, "/pubsub/time/moxel");
  EXPECT_EQ(r.value("status", 0), 200);
  EXPECT_TRUE(r["time"].is_number_integer());
  EXPECT_EQ(get(port, "/pubsub/time/other").value("status", 0), 400);
}

TEST_F(PubSubTest, ShutdownAnswersHeldPolls) {
  std::string token = subscribe(port, bob, "chan-stop", "0")["timetoken"];
  auto waiting = std::async(std::launch::async, [&] { return subscribe(port, bob, "chan-stop", token); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Stopping must release the parked poll, or the wait on the future below would hang. The client
  // sees the same 200 and "timeout" as for a poll that simply ran out.
  server.stop();
  json r = waiting.get();
  EXPECT_EQ(r.value("status", 0), 200);
  EXPECT_EQ(r.value("code", ""), "timeout");
}

// The digest is MD5 over secret, channel and message joined by slashes: secret "s", channel "c"
// and message "{}" give the text "s/c/{}". With that secret set, a bare "0" is refused.
TEST(PubSubSignature, EmptySecretTakesZeroOrItsDigest) {
  using server::publishSignatureValid;
  EXPECT_TRUE(publishSignatureValid("", "c", "{}", "0"));
  EXPECT_TRUE(publishSignatureValid("", "c", "{}", server::md5Hex("/c/{}")));
  EXPECT_FALSE(publishSignatureValid("", "c", "{}", "1"));
  EXPECT_FALSE(publishSignatureValid("s", "c", "{}", "0"));
  EXPECT_TRUE(publishSignatureValid("s", "c", "{}", server::md5Hex("s/c/{}")));
}

}  // namespace
}  // namespace quarrimo::servertest
