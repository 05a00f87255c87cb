// gameserver processes sharing one PostgreSQL and one Redis: whichever process a request
// reaches, and whichever dies, the accounts and the channels are the same.
#include "tests/e2e_server/server_process.hpp"

namespace quarrimo::servertest {
namespace {

json note(const Account& from, int n) {
  return json{{"origin", from.uid}, {"dest", "clients"}, {"cmd", "note"}, {"data", n}};
}

// Polls on from `token` until `n` messages came (a poll may answer with the first ones only,
// and the token to ask on from); the messages and the last token.
std::pair<json, std::string> heardFrom(std::uint16_t port, const Account& who, const std::string& ch,
                                       std::string token, std::size_t n) {
  json heard = json::array();
  for (int polls = 0; heard.size() < n && polls < 10; ++polls) {
    json r = subscribe(port, who, ch, token);
    EXPECT_EQ(r.value("status", 0), 200) << r;
    for (const auto& m : r.value("mesg", json::array())) heard.push_back(m);
    token = r.value("timetoken", token);
  }
  return {heard, token};
}

TEST(SharedProcesses, AKilledProcessLosesNothingAcknowledgedAndTokensHoldEverywhere) {
  PrivateService postgres("postgres"), redis("redis");
  auto dir = std::filesystem::temp_directory_path() / ("shared_processes_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto config = dir / "server.json";
  std::ofstream(config) << testConfig().dump();
  const std::vector<std::string> shared = {"--postgres", postgres.url(), "--redis", redis.url()};

  auto a = std::make_unique<ServerProcess>(config, dir / "unused.db", 0, shared);
  ServerProcess b(config, dir / "unused.db", 0, shared);
  ASSERT_NE(a->port(), 0);
  ASSERT_NE(b.port(), 0);
  Account ann = makeAccount(a->port(), "amber otter", "pw-ann");
  Account ben = makeAccount(b.port(), "busy beaver", "pw-ben");
  ASSERT_EQ(
      post(a->port(), "/dezedoviror/friend/add" + ann.auth(), {{"data", {{"friend_id", ben.uid}}}}).value("status", 0),
      200);

  const std::string ch = "chan-kill";
  std::string token = subscribe(b.port(), ben, ch, "0")["timetoken"];
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(publish(a->port(), ann, ch, note(ann, i)).value("status", 0), 200);
  a.reset();  // kill -9, right after its last acknowledged publish

  const auto [heard, last] = heardFrom(b.port(), ben, ch, token, 3);
  ASSERT_EQ(heard.size(), 3u) << heard;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(heard[i]["data"], i + 1);
  // The invitation made through the killed process is there through the other.
  ASSERT_EQ(post(b.port(), "/dezedoviror/friend/approve" + ben.auth(), {{"data", {{"friend_id", ann.uid}}}})
                .value("status", 0),
            200);

  // A new process: the earlier session, the friendship and the time token all hold there.
  ServerProcess again(config, dir / "unused.db", 0, shared);
  json list = get(again.port(), "/dezedoviror/friend/list/" + std::to_string(ann.uid) + ann.auth());
  ASSERT_EQ(list.value("status", 0), 200) << list;
  ASSERT_EQ(list["data"].size(), 1u) << list;
  EXPECT_EQ(list["data"][0]["friend_status"], "APPROVED");
  const auto [replay, replayLast] = heardFrom(again.port(), ben, ch, token, 3);
  EXPECT_EQ(replay, heard);
  EXPECT_EQ(replayLast, last);
  EXPECT_EQ(subscribe(again.port(), ben, ch, last).value("code", ""), "timeout");
  EXPECT_EQ(again.terminate(), 0);
  EXPECT_EQ(b.terminate(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarrimo::servertest
