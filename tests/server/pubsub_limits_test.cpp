// What one player can do to others through publish/subscribe: listen in on a private room,
// or take the server's memory with messages.
#include "tests/server/raw_http.hpp"
#include "tests/server/test_support.hpp"

#include <regex>

namespace quarrimo::servertest {
namespace {

std::string nameOf(std::uint16_t port) { return get(port, "/dezedoviror/getname").value("name", ""); }

void befriend(std::uint16_t port, const Account& a, const Account& b) {
  ASSERT_EQ(post(port, "/dezedoviror/friend/add" + a.auth(), {{"data", {{"friend_id", b.uid}}}}).value("status", 0),
            200);
  ASSERT_EQ(post(port, "/dezedoviror/friend/approve" + b.auth(), {{"data", {{"friend_id", a.uid}}}}).value("status", 0),
            200);
}

// Only those a private room's "_join" would let in may listen to it or publish in it; they may
// listen before they join, as the game does. Its name says nothing about other rooms' names.
TEST(PubSubLimits, APrivateRoomIsForThoseItLetsIn) {
  InProcessServer server;
  const auto port = server.port();
  Account owner = makeAccount(port, nameOf(port), "pw");
  Account friendOfOwner = makeAccount(port, nameOf(port), "pw");
  Account stranger = makeAccount(port, nameOf(port), "pw");
  befriend(port, owner, friendOfOwner);
  const std::string room = get(port, "/moxel/make_private_room/4" + owner.auth()).value("room", "");
  const std::string second = get(port, "/moxel/make_private_room/4" + owner.auth()).value("room", "");
  EXPECT_TRUE(std::regex_match(room, std::regex("moxel-4-p[0-9a-f]{16}"))) << room;
  EXPECT_NE(room, second);

  // A place in the logs from before the room's first message.
  const std::string before =
      publish(port, owner, "elsewhere", json{{"origin", owner.uid}, {"dest", "clients"}}).value("timetoken", "");
  json join{{"origin", owner.uid}, {"dest", "admin"}, {"cmd", "_join"}};
  EXPECT_EQ(publish(port, owner, room, join).value("code", ""), "ok");

  // The stranger may listen, as the game does before it joins, but hears only its own test's
  // echo: nothing of the room, its players or its board.
  json said = publish(port, owner, room, json{{"origin", owner.uid}, {"dest", "clients"}, {"text", "secret"}});
  ASSERT_EQ(said.value("status", 0), 200);
  json test{{"origin", stranger.uid}, {"dest", "admin"}, {"cmd", "moxel_test"}};
  EXPECT_EQ(publish(port, stranger, room, test).value("status", 0), 200);
  json heard = subscribe(port, stranger, room, before);
  ASSERT_EQ(heard.value("status", 0), 200) << heard;
  ASSERT_EQ(heard["mesg"].size(), 1u) << heard;
  EXPECT_EQ(heard["mesg"][0].value("cmd", ""), "moxel_test");
  json ownerHears = subscribe(port, owner, room, before);
  EXPECT_GE(ownerHears["mesg"].size(), 2u) << ownerHears;  // the join and the message at least
  json chat{{"origin", stranger.uid}, {"dest", "clients"}, {"text", "hello"}};
  EXPECT_EQ(publish(port, stranger, room, chat).value("status", 0), 403);
  json strangerJoin{{"origin", stranger.uid}, {"dest", "admin"}, {"cmd", "_join"}};
  EXPECT_EQ(publish(port, stranger, room, strangerJoin).value("detail", ""), "This room is private!");
  // A private room that does not exist is nobody's either.
  EXPECT_EQ(publish(port, stranger, "moxel-4-p0", chat).value("status", 0), 403);

  // The owner's friend listens first and joins after.
  EXPECT_EQ(subscribe(port, friendOfOwner, room, "0").value("status", 0), 200);
  json friendJoin{{"origin", friendOfOwner.uid}, {"dest", "admin"}, {"cmd", "_join"}};
  EXPECT_EQ(publish(port, friendOfOwner, room, friendJoin).value("code", ""), "ok");
  json hello{{"origin", friendOfOwner.uid}, {"dest", "clients"}, {"text", "hi"}};
  EXPECT_EQ(publish(port, friendOfOwner, room, hello).value("status", 0), 200);
  // Public rooms stay open to everybody.
  const std::string open = get(port, "/moxel/auto_join/4" + owner.auth()).value("room", "");
  EXPECT_EQ(subscribe(port, stranger, open, "0").value("status", 0), 200);
}

// One player publishes at a bounded rate, to a bounded number of channels, and holds a bounded
// number of polls; every refusal is a 429 with the time to wait.
TEST(PubSubLimits, OnePlayerHasABoundedShare) {
  json config = testConfig();
  config["rate_limits"]["publish"] = {{"max", 20}, {"per_s", 60}};
  config["max_channels_per_player"] = 5;
  config["max_polls_per_player"] = 3;
  config["poll_timeout_ms"] = 1500;
  InProcessServer server(config);
  const auto port = server.port();
  Account fast = makeAccount(port, nameOf(port), "pw");
  Account wide = makeAccount(port, nameOf(port), "pw");
  Account listener = makeAccount(port, nameOf(port), "pw");

  auto message = [](const Account& a) { return json{{"origin", a.uid}, {"dest", "clients"}, {"n", 1}}; };
  for (int i = 0; i < 20; ++i) EXPECT_EQ(publish(port, fast, "chat", message(fast)).value("status", 0), 200) << i;
  json over = publish(port, fast, "chat", message(fast));
  EXPECT_EQ(over.value("status", 0), 429);
  EXPECT_GT(over.value("retry_after", 0), 0);

  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(publish(port, wide, "chan" + std::to_string(i), message(wide)).value("status", 0), 200) << i;
  EXPECT_EQ(publish(port, wide, "chan5", message(wide)).value("status", 0), 429);
  EXPECT_EQ(publish(port, wide, "chan0", message(wide)).value("status", 0), 200);  // one it has

  std::vector<std::future<json>> held;
  for (int i = 0; i < 3; ++i)
    held.push_back(
        std::async(std::launch::async, [&, i] { return subscribe(port, listener, "quiet" + std::to_string(i), "0"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(subscribe(port, listener, "quiet3", "0").value("status", 0), 429);
  // A refused poll that had a place gets it back, so that the poll tried again misses nothing.
  const std::string place = publish(port, wide, "chan0", message(wide)).value("timetoken", "");
  json refused = subscribe(port, listener, "chan0", place);
  EXPECT_EQ(refused.value("status", 0), 429);
  EXPECT_EQ(refused.value("timetoken", ""), place);
  for (auto& h : held) EXPECT_EQ(h.get().value("status", 0), 200);
  // Once they are answered, polling goes on.
  EXPECT_EQ(subscribe(port, listener, "quiet3", "0").value("status", 0), 200);
}

// A poll refused because the server holds all the polls it may gets its place back, and from
// there the poll tried again hears what came meanwhile.
TEST(PubSubLimits, APollRefusedForWantOfRoomKeepsItsPlace) {
  json config = testConfig();
  config["max_parked_polls"] = 1;
  config["poll_timeout_ms"] = 1500;
  InProcessServer server(config);
  const auto port = server.port();
  Account waiting = makeAccount(port, nameOf(port), "pw");
  Account talker = makeAccount(port, nameOf(port), "pw");
  auto first = std::async(std::launch::async, [&] { return subscribe(port, waiting, "roomy", "0"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string place =
      publish(port, talker, "other", json{{"origin", talker.uid}, {"dest", "clients"}, {"n", 1}}).value("timetoken", "");
  json busy = subscribe(port, talker, "other", place);
  EXPECT_EQ(busy.value("status", 0), 503);
  EXPECT_EQ(busy.value("timetoken", ""), place);
  EXPECT_EQ(first.get().value("status", 0), 200);
  publish(port, talker, "other", json{{"origin", talker.uid}, {"dest", "clients"}, {"n", 2}});
  json again = subscribe(port, talker, "other", busy.value("timetoken", ""));
  ASSERT_EQ(again.value("status", 0), 200) << again.dump();
  ASSERT_EQ(again["mesg"].size(), 1u) << again.dump();
  EXPECT_EQ(again["mesg"][0].value("n", 0), 2);
}

// The logs of all channels together are bounded: the oldest messages go first, wherever they
// are, and the newest stay.
TEST(PubSubLimits, ChannelLogsAreBoundedInTotal) {
  json config = testConfig();
  config["max_log_bytes"] = 100000;
  InProcessServer server(config);
  const auto port = server.port();
  std::vector<Account> players;
  for (int i = 0; i < 4; ++i) players.push_back(makeAccount(port, nameOf(port), "pw"));
  const std::string big(3000, 'x');
  std::string lastToken;
  std::map<std::string, std::string> tokenBefore;  // channel -> the place before its first message
  for (int c = 0; c < 10; ++c) {
    for (const auto& p : players) {
      std::string channel = "flood" + std::to_string(c) + "-" + std::to_string(p.uid);
      tokenBefore[channel] = lastToken;
      for (int m = 0; m < 8; ++m) {
        json r = publish(port, p, channel, json{{"origin", p.uid}, {"dest", "clients"}, {"pad", big}});
        ASSERT_EQ(r.value("status", 0), 200) << r;
        lastToken = r.value("timetoken", "");
      }
    }
  }
  const std::string epoch = lastToken.substr(0, lastToken.find('-'));
  tokenBefore["flood0-" + std::to_string(players.front().uid)] = epoch + "-0";
  // 320 messages of 3 KB were published into 100 KB: in this process's own logs the first
  // channel's are gone. Redis bounds each log by its length and age only (all of them together
  // by its maxmemory), so there the first channel keeps its eight; the last one's are all there.
  const std::string first = "flood0-" + std::to_string(players.front().uid);
  json old = subscribe(port, players.front(), first, tokenBefore[first]);
  EXPECT_EQ(old.value("mesg", json::array()).size(), onSharedBackends() ? 8u : 0u) << old.dump().substr(0, 200);
  const std::string last = "flood9-" + std::to_string(players.back().uid);
  json recent = subscribe(port, players.back(), last, tokenBefore[last]);
  EXPECT_EQ(recent.value("mesg", json::array()).size(), 8u);
}

}  // namespace
}  // namespace quarrimo::servertest
