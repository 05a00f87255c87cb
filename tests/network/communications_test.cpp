/*
 * Exercises Communications against a fake HTTP service and a manual clock, so that each request,
 * reply and delay is placed by hand. A test calls a method of comm, reads the URL or the published
 * JSON out of loop.http, queues a reply or failure, and steps a frame so the callback or event
 * slot runs. Most room tests start with enterRoom(), since commands are tested inside a confirmed
 * room. Replies have no effect until a frame is stepped, and a poll must be pending before
 * messages can be delivered to it.
 */
#include "src/multi/communications.hpp"

#include <gtest/gtest.h>

#include "tests/network/net_fixture.hpp"

namespace quarrimo {
namespace {

using engine::Json;
using testing::NetLoop;

// Undoes percent encoding: "%2D" becomes "-", with i += 2 plus the loop's own step passing over
// the three characters. A "%" without two characters after it is copied as it stands.
std::string decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The JSON message of a publish URL.
Json publishedMessage(const std::string& url) {
  // The path after the marker is one segment, then the encoded message, then possibly more. The
  // cuts are made before decoding, so a slash inside the JSON has to arrive encoded or the text
  // would end there.
  const std::string marker = "/pubsub/publish/moxel/";
  std::string rest = url.substr(url.find(marker) + marker.size());
  rest = rest.substr(rest.find('/') + 1);
  rest = rest.substr(0, rest.find('/'));
  return Json::parse(decode(rest));
}

// Member order matters here: loop, session and app are used to build comm, so they are declared
// before it. errorSub comes last of the objects tied to errors, so the subscription ends before
// the vector its handler writes to.
class CommunicationsTest : public ::testing::Test {
 protected:
  // The session is filled before any request, which is why the expected URLs carry
  // uid=17&sid=sessionid1. The error handler is connected for the whole test, so errors collects
  // the texts in the order they came.
  CommunicationsTest() {
    session.set(17, std::string("sessionid1"));
    errorSub = comm.onError.subscribe([this](const std::string& e) { errors.push_back(e); });
  }

  // Looks through the whole call log, answered or not, in the order of sending. Counts therefore
  // add up over a test until clearLog() is called; use pendingWith() to see what still waits for a
  // reply.
  std::vector<Json> published(const std::string& cmd) const {
    std::vector<Json> out;
    for (const auto& c : loop.http.calls())
      if (c.request.url.find("/pubsub/publish/") != std::string::npos) {
        Json m = publishedMessage(c.request.url);
        if (m.value("cmd", "") == cmd) out.push_back(m);
      }
    return out;
  }
  // Answers the pending poll of the room with these messages.
  void deliver(const Json& messages) {
    // Exactly one poll may be open. The ASSERT leaves deliver() and not the calling test, so a
    // test goes on after such a failure, with the messages undelivered.
    auto polls = loop.pendingWith("/pubsub/subscribe/");
    ASSERT_EQ(polls.size(), 1u);
    loop.http.reply(polls[0]->id, Json{{"status", 200}, {"mesg", messages}, {"timetoken", "1-1"}}.dump());
    // The reply is handed over in this frame, so the handlers have run when deliver() returns.
    loop.frame();
  }
  // Confirms each waiting publish with a success. The list is gathered before the first reply, so
  // a publish made by a completion in the frame below stays pending for the next call.
  void answerPublishes() {
    for (auto* c : loop.pendingWith("/pubsub/publish/")) loop.http.reply(c->id, R"({"status":200})");
    loop.frame();
  }
  // Listens on the room and confirms it with the server's echo.
  void enterRoom(const std::string& room) {
    // Takes the steps of the handshake in order: 100 ms until the test message goes out, its
    // confirmation, then the echo addressed to user 17, on which the room counts as entered and
    // continued goes up.
    comm.listen(room, [this] { ++continued; });
    loop.runFor(100);
    answerPublishes();
    deliver(Json::array({{{"origin", "admin"}, {"dest", 17}, {"cmd", "moxel_test"}}}));
    // Gives the client time to open its next poll; deliver() would find none without it.
    loop.runFor(2);
  }

  Json app = {{"game", {{"game_name", "moxel"}}},
              {"server", {{"server_addr", "127.0.0.1:9"}, {"secret_key", "k"}}},
              {"communications", {{"debug_show_messages", true}}}};
  NetLoop loop;
  Session session;
  Communications comm{app, loop.http, loop.timers, loop.clock, loop.log, session};
  std::vector<std::string> errors;
  engine::Subscription errorSub;
  int continued = 0;
};

// Runs one request through each outcome. A missing reply or a 404 goes silently to the
// authorization slot if somebody listens there, and otherwise becomes an error text. Other
// failures go to onError even with the slot connected, with the server's err text if there is one.
// An err in a 200 reply is a failure too, so the completion runs in the last case alone.
TEST_F(CommunicationsTest, RequestWrapperRoutesEveryKindOfReply) {
  struct Case {
    const char* name;
    std::optional<std::string> body;  // nothing: network failure
    bool authSlot;
    std::string expectError;  // "" : no error text
    bool expectAuth;
    bool expectCompletion;
  } cases[] = {
      {"no reply, auth slot", std::nullopt, true, "", true, false},
      {"no reply", std::nullopt, false, "No response", false, false},
      {"404, auth slot", R"({"status":404,"err":"x"})", true, "", true, false},
      {"404", R"({"status":404})", false, "Unauthorized access", false, false},
      {"500 with err", R"({"status":500,"err":"boom"})", true, "boom", false, false},
      {"503 without err", R"({"status":503})", true, "Request error, status=503", false, false},
      {"200 with err", R"({"status":200,"err":"nope"})", false, "nope", false, false},
      {"success", R"({"status":200,"room":"moxel-4-1"})", true, "", false, true},
  };
  for (const auto& c : cases) {
    errors.clear();
    int authCalls = 0;
    int completions = 0;
    engine::Subscription auth;  // ends with the case
    if (c.authSlot) auth = comm.onAuthorizationError.subscribe([&] { ++authCalls; });
    comm.getRandomRoom(4, [&](const Json& r) {
      ++completions;
      EXPECT_EQ(r["room"], "moxel-4-1");
    });
    // Checked for each case before the reply, because the http.last() below must be this very
    // request.
    EXPECT_EQ(loop.lastUrl(), "http://127.0.0.1:9/moxel/auto_join/4?uid=17&sid=sessionid1") << c.name;
    if (c.body)
      loop.http.reply(loop.http.last()->id, *c.body);
    else
      loop.http.fail(loop.http.last()->id);
    loop.frame();
    // The last error stands for the case; errors was cleared at its start, so nothing is left over
    // from the case before.
    EXPECT_EQ(errors.empty() ? std::string() : errors.back(), c.expectError) << c.name;
    EXPECT_EQ(authCalls, c.expectAuth ? 1 : 0) << c.name;
    EXPECT_EQ(completions, c.expectCompletion ? 1 : 0) << c.name;
  }
}

// The room calls carry uid and sid, while the time request goes out without them. A null callback
// is enough here, as the room requests are not answered.
TEST_F(CommunicationsTest, RoomServicePathsAndTheUncredentialedTest) {
  comm.getRooms({});
  EXPECT_EQ(loop.lastUrl(), "http://127.0.0.1:9/moxel/list_rms?uid=17&sid=sessionid1");
  comm.makePrivateRoom(6, {});
  EXPECT_EQ(loop.lastUrl(), "http://127.0.0.1:9/moxel/make_private_room/6?uid=17&sid=sessionid1");

  std::vector<std::optional<Json>> tests;
  comm.test([&](const std::optional<Json>& t) { tests.push_back(t); });
  EXPECT_EQ(loop.lastUrl(), "http://127.0.0.1:9/pubsub/time/moxel");
  // Answers the first time request before the second is made, since last() moves on to the newest.
  // Both completions then run in the single frame below.
  loop.http.reply(loop.http.last()->id, R"({"status":200,"time":5})");
  comm.test([&](const std::optional<Json>& t) { tests.push_back(t); });
  loop.http.fail(loop.http.last()->id);
  loop.frame();
  ASSERT_EQ(tests.size(), 2u);
  // A reply hands over its time value, and a network failure hands over nothing instead of raising
  // an error.
  EXPECT_EQ(tests[0], Json(5));
  EXPECT_FALSE(tests[1].has_value());
}

TEST_F(CommunicationsTest, ListenSendsOneTestAndContinuesOnceOnTheEcho) {
  comm.listen("moxel-4-1", [this] { ++continued; });
  // The poll is opened at once, ahead of the test message, so the echo cannot be missed. The
  // hyphens of the room name are encoded as %2D.
  EXPECT_EQ(loop.pendingWith("/pubsub/subscribe/moxel/moxel%2D4%2D1/0?uid=17&sid=sessionid1").size(), 1u);
  // Pins the delay to the millisecond: nothing after 99 ms, one test message after 100 ms.
  loop.runFor(99);
  EXPECT_TRUE(published("moxel_test").empty());
  loop.runFor(1);
  auto tests = published("moxel_test");
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_EQ(tests[0], Json({{"origin", 17}, {"dest", "admin"}, {"cmd", "moxel_test"}}));
  answerPublishes();
  loop.runFor(1000);
  EXPECT_EQ(published("moxel_test").size(), 1u);  // never repeated

  // Our own test on the channel (to "admin") and a test for another player do nothing.
  deliver(Json::array({tests[0], {{"origin", "admin"}, {"dest", 18}, {"cmd", "moxel_test"}}}));
  // The poll alone does not enter the room: until the right echo comes, room() stays empty.
  EXPECT_EQ(continued, 0);
  EXPECT_FALSE(comm.room().has_value());
  // Time for the next poll to open, as the one before was used up by the first delivery.
  loop.runFor(2);
  // Two valid echoes in one batch, one with the id as text and one as a number. Either form
  // counts, but the continuation runs once, so continued is 1 and not 2.
  deliver(Json::array({{{"origin", "admin"}, {"dest", "17"}, {"cmd", "moxel_test"}},
                       {{"origin", "admin"}, {"dest", 17}, {"cmd", "moxel_test"}}}));
  EXPECT_EQ(continued, 1);
  EXPECT_EQ(comm.room(), std::optional<std::string>("moxel-4-1"));
  EXPECT_TRUE(comm.listening());
}

// A message is for us if its dest is "clients", "all" or our own id.
TEST_F(CommunicationsTest, DispatcherFiltersByAddress) {
  enterRoom("R");
  std::vector<std::string> joins;
  // The handler gets the data part of the message, not its envelope, so the tag is read directly
  // from d.
  auto sub = comm.onPlayerJoin.subscribe([&](const Json& d) { joins.push_back(d["tag"]); });
  auto join = [](Json dest, const char* tag) {
    return Json{{"origin", "admin"}, {"dest", dest}, {"cmd", "moxel_join"}, {"data", {{"tag", tag}}}};
  };
  // Ten messages in one batch, five of which pass. The id matches as 17, "17" and 17.0, but "17 "
  // with a blank does not; "admin", 18, a missing dest and a missing cmd are dropped.
  deliver(Json::array({join("admin", "admin"), join("clients", "clients"), join("all", "all"), join(17, "number"),
                       join("17", "text"), join(18, "other"), join("17 ", "padded"), join(17.0, "float"),
                       Json{{"cmd", "moxel_join"}, {"data", {{"tag", "nodest"}}}},
                       Json{{"dest", "all"}, {"data", {{"tag", "nocmd"}}}}}));
  EXPECT_EQ(joins, (std::vector<std::string>{"clients", "all", "number", "text", "float"}));
}

TEST_F(CommunicationsTest, DispatcherHandsEachCommandToItsSlot) {
  enterRoom("R");
  std::vector<Json> leaves, tiles, updates, grids;
  bool leaveCalled = false;
  auto leaveSub = comm.onPlayerLeave.subscribe([&](const Json& d) {
    leaveCalled = true;
    leaves.push_back(d);
  });
  auto updateSub = comm.onUpdate.subscribe([&](const Json& d) { updates.push_back(d); });
  // Builds a message without a data key when data is null, which is how the "room is gone" leave
  // and the empty grid below are made.
  auto msg = [](const char* cmd, Json data) {
    Json m = {{"origin", "admin"}, {"dest", "clients"}, {"cmd", cmd}};
    if (!data.is_null()) m["data"] = data;
    return m;
  };
  // No tile handler yet (between listening and the game): ignored without harm.
  deliver(Json::array({msg("moxel_updateTiles", {{"id", 1}})}));
  loop.runFor(2);
  // Connected only now, so tiles must hold the second update and not the one with id 1, which is
  // not kept for later.
  auto tilesSub = comm.onUpdateTiles.subscribe([&](const Json& d) { tiles.push_back(d); });
  deliver(Json::array({
      msg("moxel_leave", {{"left", {17}}}),      // myself, as a number: dropped
      msg("moxel_leave", {{"left", {"17"}}}),    // myself as text: the screen compares
      msg("moxel_leave", {{"left", {40, 17}}}),  // someone else first
      msg("moxel_leave", Json()),                // the room is gone
      msg("moxel_updateTiles", {{"id", 2}, {"numTiles", 0}}),
      msg("moxel_updatePlayers", {{"players", Json::array()}}),
      msg("moxel_set_grid", {{"id", 3}}),  // no pending getGrid: ignored
      msg("moxel_unknown", {{"x", 1}}),
  }));
  // Four leave messages were sent and one was dropped. Only a number equal to our id in first
  // place is taken as our own leave: {"17"} and {40, 17} both pass, and the message without data
  // arrives as null.
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[0]["left"][0], "17");
  EXPECT_EQ(leaves[1]["left"][0], 40);
  EXPECT_TRUE(leaves[2].is_null());
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0]["id"], 2);
  EXPECT_EQ(updates.size(), 1u);
  EXPECT_TRUE(leaveCalled);

  // The request is published at once, and its callback waits for a grid message from the room
  // rather than for the reply to the publish.
  comm.getGrid([&](const Json& d) { grids.push_back(d); });
  EXPECT_EQ(published("moxel_get_grid").size(), 1u);
  loop.runFor(2);
  // A grid without data does not use up the waiting callback. The grid with id 4 does, so the one
  // with id 5 finds nobody waiting.
  deliver(Json::array(
      {msg("moxel_set_grid", Json()), msg("moxel_set_grid", {{"id", 4}}), msg("moxel_set_grid", {{"id", 5}})}));
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0]["id"], 4);
}

TEST_F(CommunicationsTest, JoinRepliesGoThroughTheWrapperAndAFailureReplyIsARefusal) {
  enterRoom("R");
  std::vector<Json> replies;
  // The answer to a join comes back in the reply to the publish itself, not through the poll.
  comm.joinRoom("R", [&](const Json& r) { replies.push_back(r); });
  auto joins = published("_join");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0], Json({{"origin", 17}, {"dest", "admin"}, {"cmd", "_join"}, {"game", "moxel"}}));
  // The underscore of _join is encoded as %5F in the URL, so this picks the join among the pending
  // requests.
  loop.http.fail(loop.pendingWith("%5Fjoin")[0]->id);
  loop.frame();
  ASSERT_EQ(replies.size(), 1u);
  // The default value keeps the check valid for a reply that has no code at all, as is the case
  // for a lost connection.
  EXPECT_NE(replies[0].value("code", Json()), "ok");
  EXPECT_EQ(replies[0]["failure"], "Connection Lost");
  // The failure belongs to the caller of joinRoom(), so it is not reported a second time through
  // onError.
  EXPECT_TRUE(errors.empty());

  comm.joinRoom("R", [&](const Json& r) { replies.push_back(r); });
  // A refusal with status 200 reaches the callback whole; the caller has to look at code to tell
  // it from a success.
  loop.http.reply(loop.pendingWith("%5Fjoin")[0]->id, R"({"status":200,"code":"err","detail":"This room is full!"})");
  loop.frame();
  EXPECT_EQ(replies.back()["detail"], "This room is full!");
}

// No handler for onConnectionLost is connected here, so a failed publish is reported instead of
// being held.
TEST_F(CommunicationsTest, PublishCheckReportsSendErrors) {
  enterRoom("R");
  int authCalls = 0;
  comm.sendMatch({1, 2}, {3, 4}, 7);
  auto matches = published("moxel_match");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0]["data"], Json({{"t1", {{"row", 1}, {"col", 2}}}, {"t2", {{"row", 3}, {"col", 4}}}, {"id", 7}}));
  // The text reported is the general one, not the server's "Invalid signature".
  loop.http.reply(loop.pendingWith("/pubsub/publish/")[0]->id, R"({"status":403,"err":"Invalid signature"})");
  loop.frame();
  EXPECT_EQ(errors, (std::vector<std::string>{"Network send error"}));

  // With the slot connected, a 404 goes there and adds no error text. A network failure still
  // counts as a send error, unlike in the request wrapper, so errors goes from 1 to 2 while
  // authCalls stays at 1.
  auto authSub = comm.onAuthorizationError.subscribe([&] { ++authCalls; });
  comm.sendMatch({1, 1}, {1, 2}, 7);
  loop.http.reply(loop.pendingWith("/pubsub/publish/")[0]->id, R"({"status":404,"err":"Unauthorized access"})");
  comm.sendMatch({1, 1}, {1, 2}, 7);
  loop.http.fail(loop.pendingWith("/pubsub/publish/")[0]->id);
  loop.frame();
  EXPECT_EQ(authCalls, 1);
  EXPECT_EQ(errors.size(), 2u);  // the failure reply is a send error too
}

// With a screen that rides out drops, the player's commands wait while the network is gone
// and go out once each, in their order, when it answers again; nothing of it reaches onError.
TEST_F(CommunicationsTest, CommandsMadeWhileTheConnectionIsLostGoOutOnceEachInTheirOrder) {
  enterRoom("R");
  int lost = 0, back = 0;
  // Connecting this handler is what makes a failed command wait; without one it would end in
  // onError.
  auto lostSub = comm.onConnectionLost.subscribe([&] { ++lost; });
  auto backSub = comm.onConnectionBack.subscribe([&] { ++back; });
  // Fails what is pending except the poll, which the test fails or answers separately.
  const auto failAll = [&] {
    for (auto* c : loop.http.pending())
      if (c->request.url.find("/subscribe/") == std::string::npos) loop.http.fail(c->id);
    loop.frame();
  };

  comm.sendMatch({1, 1}, {1, 2}, 7);
  failAll();
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(comm.isConnectionLost());
  comm.sendMatch({2, 1}, {2, 2}, 7);
  comm.getGrid([](const Json&) {});
  EXPECT_TRUE(loop.pendingWith("/pubsub/publish/").empty()) << "held behind the first";
  // The count includes the failed match, which keeps its place at the front, plus the match and
  // the grid request made after it.
  EXPECT_EQ(comm.heldCommands(), 3u);
  // The first is tried again now and then; the poll fails too. Still one loss.
  loop.runFor(1000);
  // After 1000 ms the front command alone is tried again; the other two wait for its outcome.
  ASSERT_EQ(loop.pendingWith("/pubsub/publish/").size(), 1u);
  failAll();
  loop.http.fail(loop.pendingWith("/subscribe/")[0]->id);
  loop.frame();
  // A failed poll is followed by a time request, so this round fails that as well. The loss was
  // already announced, and lost stays at 1.
  failAll();
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(back, 0);

  // Back: the poll answers with what was missed, then the held commands go out one by one.
  loop.http.clearLog();
  // Lets the next poll open, so that deliver() has one to answer.
  loop.runFor(1000);
  // An empty batch is enough: any answered poll shows that the server can be reached.
  deliver(Json::array());
  EXPECT_EQ(back, 1);
  EXPECT_FALSE(comm.isConnectionLost());
  // Five rounds are more than the three commands need, so a command sent twice would show up in
  // the count below.
  for (int i = 0; i < 5; ++i) {
    answerPublishes();
    loop.runFor(1000);
  }
  std::vector<Json> sent;
  for (const auto& c : loop.http.calls())
    if (c.request.url.find("/pubsub/publish/") != std::string::npos) sent.push_back(publishedMessage(c.request.url));
  // Counts from the cleared log: match (1,1), match (2,1) and the grid request, in the order they
  // were made.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["data"]["t1"], Json({{"row", 1}, {"col", 1}}));
  EXPECT_EQ(sent[1]["data"]["t1"], Json({{"row", 2}, {"col", 1}}));
  EXPECT_EQ(sent[2]["cmd"], "moxel_get_grid");
  EXPECT_EQ(comm.heldCommands(), 0u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(CommunicationsTest, LeavingDropsTheHeldCommandsAndTheirLateRepliesKeepNothing) {
  enterRoom("R");
  auto lostSub = comm.onConnectionLost.subscribe([] {});
  comm.sendMatch({1, 1}, {1, 2}, 7);
  // Kept by id, because the second match will be pending beside it.
  const auto first = loop.pendingWith("/pubsub/publish/")[0]->id;
  comm.sendMatch({1, 3}, {1, 4}, 7);  // sent too: nothing is held yet
  loop.http.fail(first);
  loop.frame();
  comm.getGrid([](const Json&) {});
  // The failed first match and the grid request are held. The second match is still on its way and
  // is not counted.
  EXPECT_EQ(comm.heldCommands(), 2u);

  // Empties the queue and ends the lost state. The loop below picks by cmd, so a leave message
  // that may be pending is not failed along with the match.
  comm.leaveRoom();
  EXPECT_EQ(comm.heldCommands(), 0u);
  // The second match's failure comes after the room was left.
  for (auto* c : loop.pendingWith("/pubsub/publish/"))
    if (publishedMessage(c->request.url).value("cmd", "") == "moxel_match") loop.http.fail(c->id);
  // A late failure must neither put its command back in the queue nor announce a new loss.
  loop.frame();
  EXPECT_EQ(comm.heldCommands(), 0u);
  EXPECT_FALSE(comm.isConnectionLost());
  // Old sends are cleared away, so the checks below see just what goes out in the next 3000 ms,
  // several times the wait for a retry.
  loop.http.clearLog();
  loop.runFor(3000);
  EXPECT_TRUE(published("moxel_match").empty());
  EXPECT_TRUE(published("moxel_get_grid").empty());
}

TEST_F(CommunicationsTest, AHeldCommandTheServerRefusesIsReportedAndTheNextGoesOn) {
  enterRoom("R");
  // An empty handler will do; being connected is enough to have commands held.
  auto lostSub = comm.onConnectionLost.subscribe([] {});
  comm.sendMatch({1, 1}, {1, 2}, 7);
  loop.http.fail(loop.pendingWith("/pubsub/publish/")[0]->id);
  loop.frame();
  comm.getGrid([](const Json&) {});
  loop.runFor(1000);
  // The server answers again, but refuses the first: it is dropped, not tried for ever.
  loop.http.reply(loop.pendingWith("/pubsub/publish/")[0]->id, R"({"status":400,"err":"a match needs t1, t2 and id"})");
  loop.frame();
  // A reply with an error status proves the connection works, so it ends the waiting of that
  // command. The grid request then goes out within the same frame, without another delay.
  EXPECT_EQ(errors, (std::vector<std::string>{"Network send error"}));
  ASSERT_EQ(loop.pendingWith("/pubsub/publish/").size(), 1u);
  EXPECT_EQ(publishedMessage(loop.pendingWith("/pubsub/publish/")[0]->request.url)["cmd"], "moxel_get_grid");
}

TEST_F(CommunicationsTest, LeaveRoomPublishesTheColourAndStopsListening) {
  enterRoom("R");
  comm.setColor(3);
  comm.leaveRoom();
  auto leaves = published("moxel_leave");
  ASSERT_EQ(leaves.size(), 1u);
  // The colour is sent as the bare data value, so it has to be read before leaving clears it.
  EXPECT_EQ(leaves[0]["data"], 3);
  EXPECT_FALSE(comm.room().has_value());
  EXPECT_FALSE(comm.color().has_value());
  EXPECT_FALSE(comm.listening());
  EXPECT_FALSE(comm.client().isSubscribed("R"));

  // stop outside a room sends nothing.
  size_t before = loop.http.calls().size();
  // The room is already left, so a second leave message must not go out.
  comm.stop();
  EXPECT_EQ(loop.http.calls().size(), before);

  // After leaving, a new listen tests and continues again.
  loop.runFor(5);
  comm.listen("S", [this] { ++continued; });
  loop.runFor(100);
  // The log was not cleared: one test message is from enterRoom(), the other from listening on
  // "S".
  EXPECT_EQ(published("moxel_test").size(), 2u);
}

// The 200 ms run past the point where the test message was due, which shows that leaving cancels
// it. As the room was never entered, no leave message is published either.
TEST_F(CommunicationsTest, LeavingBeforeTheEchoEndsTheSubscriptionWithoutAnError) {
  comm.listen("R", [this] { ++continued; });
  comm.leaveRoom();
  loop.runFor(200);
  EXPECT_FALSE(comm.client().isSubscribed("R"));
  EXPECT_TRUE(published("moxel_test").empty());
  EXPECT_TRUE(published("moxel_leave").empty());
  EXPECT_TRUE(errors.empty());
}

// The failed poll alone is not yet reported: the client asks for the time first, and the failure
// of that request gives one receive error for the two failures.
TEST_F(CommunicationsTest, LostSubscriptionReportsReceiveErrors) {
  comm.listen("R", [] {});
  loop.http.fail(loop.pendingWith("/subscribe/")[0]->id);
  loop.frame();
  loop.http.fail(loop.pendingWith("/pubsub/time/")[0]->id);
  loop.frame();
  EXPECT_EQ(errors, (std::vector<std::string>{"Network receive error"}));
}

// Request URLs carry the sid, so anything that logs them has to cut it out. The check that lines
// is not empty keeps the loop from passing with nothing to look at.
TEST_F(CommunicationsTest, TraceNeverHoldsTheSessionId) {
  enterRoom("R");
  comm.getRooms({});
  loop.http.reply(loop.http.last()->id, R"({"status":200,"rooms":{}})");
  comm.joinRoom("R", {});
  loop.frame();
  EXPECT_FALSE(loop.lines->empty());
  for (const auto& l : *loop.lines) EXPECT_EQ(l.find("sessionid1"), std::string::npos) << l;
}

TEST_F(CommunicationsTest, AHandlerMayEndItsOwnSubscriptionWhileItRuns) {
  // Removes the fixture's handler, so that own is the sole subscriber and onError must be empty at
  // the end.
  errorSub.reset();
  std::string seen;
  const std::string tag(64, 'x');  // a capture on the heap, gone if the handler died under us
  engine::Subscription own;
  // tag is captured by value, so it lives in the handler itself, and it is read after reset(). The
  // slot must therefore keep the handler alive until the call returns.
  own = comm.onError.subscribe([&own, tag, &seen](const std::string& e) {
    own.reset();
    seen = tag + e;
  });
  comm.getRooms({});
  loop.http.fail(loop.http.last()->id);
  loop.frame();
  EXPECT_EQ(seen, tag + "No response");
  EXPECT_TRUE(comm.onError.empty());
}

// The whole text has to be a number: "12a" gives nothing rather than 12, and so do an empty text
// and null.
TEST(CommunicationsUserId, NumbersAndDecimalTexts) {
  EXPECT_EQ(Communications::toUserId(Json(12)), std::optional<int64_t>(12));
  EXPECT_EQ(Communications::toUserId(Json("12")), std::optional<int64_t>(12));
  EXPECT_FALSE(Communications::toUserId(Json("12a")).has_value());
  EXPECT_FALSE(Communications::toUserId(Json("")).has_value());
  EXPECT_FALSE(Communications::toUserId(Json()).has_value());
}

}  // namespace
}  // namespace quarrimo
