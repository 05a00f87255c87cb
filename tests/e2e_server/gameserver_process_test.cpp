#include "tests/e2e_server/server_process.hpp"
#include "tools/bot/bot.hpp"

namespace quarrimo::servertest {
namespace {

class GameServerProcess : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("gameserver_e2e_" + std::to_string(::getpid()));
  std::filesystem::path config = dir / "server.json";
  std::filesystem::path db = dir / "social.db";

  void SetUp() override {
    std::filesystem::create_directories(dir);
    json c = testConfig();
    c.erase("shutdown_grace_ms");  // the real default: clients between two polls still hear the end
    std::ofstream(config) << c.dump();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(GameServerProcess, BotsPlayAndTheServerStopsCleanlyKeepingEverything) {
  Account kept;
  {
    ServerProcess server(config, db);
    ASSERT_NE(server.port(), 0);
    kept = makeAccount(server.port(), "kind koala", "pw-kept");

    asio::io_context io;
    bot::BotOptions o;
    o.port = server.port();
    o.secret = kSecret;
    o.thinkMs = 5;
    o.heartbeatMs = 100;
    auto a = std::make_shared<bot::Bot>(io, o, 1);
    auto b = std::make_shared<bot::Bot>(io, o, 2);
    a->start();
    b->start();
    ASSERT_TRUE(runUntil(io, [&] { return a->gamesEnded() >= 1 && b->gamesEnded() >= 1; }))
        << a->error() << " " << b->error();

    // Stopping tells the bots that the room is gone. They keep polling while the server
    // shuts down, as real clients would: a bot caught between two polls hears it on its next.
    server.signalTerminate();
    EXPECT_TRUE(runUntil(
        io, [&] { return a->phase() == bot::Bot::Phase::Left; }, 5000))
        << "phase " << static_cast<int>(a->phase()) << " " << a->error();
    EXPECT_EQ(server.waitForExit(), 0);
    a->vanish();
    b->vanish();
    io.run_for(std::chrono::milliseconds(20));
  }
  ServerProcess again(config, db);
  json login =
      post(again.port(), "/dezedoviror/login", {{"data", {{"avatar_name", "kind koala"}, {"password", "pw-kept"}}}});
  EXPECT_EQ(login.value("status", 0), 200) << login;
  EXPECT_EQ(login["data"].value("user_id", 0), kept.uid);
  // A session of the earlier run is still good.
  EXPECT_EQ(get(again.port(), "/moxel/list_rms" + kept.auth()).value("status", 0), 200);
  // A time token of the earlier run is answered from now, without messages.
  json r = get(again.port(), "/pubsub/subscribe/moxel/any/123-4" + kept.auth());
  EXPECT_EQ(r.value("status", 0), 200);
  EXPECT_TRUE(r["mesg"].empty());
  EXPECT_EQ(again.terminate(), 0);
}

TEST_F(GameServerProcess, RefusesABadConfiguration) {
  std::ofstream(config) << "{\"poll_timeout_ms\": \"soon\"}";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 2);
    execl(GAMESERVER_PATH, GAMESERVER_PATH, "--config", config.c_str(), "--port", "0", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string err;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(err.find("poll_timeout_ms"), std::string::npos) << err;
}

// Without --db the database goes to the user's data folder, not beside a config file that may
// sit in the checkout.
TEST_F(GameServerProcess, WithoutADatabaseFileItKeepsOneInTheUsersDataFolder) {
  const std::filesystem::path data = dir / "data";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    execl(GAMESERVER_PATH, GAMESERVER_PATH, "--config", config.c_str(), "--port", "0", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char ch;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
  close(out[0]);
  EXPECT_EQ(line.rfind("listening on ", 0), 0u) << line;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(std::filesystem::exists(data / "quarrimo" / "gameserver.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "gameserver.db"));
  const auto perms = std::filesystem::status(data / "quarrimo").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none)
      << "the folder is the user's only";
}

}  // namespace
}  // namespace quarrimo::servertest
