// The real program, headless and in real time, against a real gameserver: a fresh device goes
// through the start-up flow to the signed-in menu; started again, it signs in as the same guest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e_network/server_process.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kSecret = "e2e_menu_secret_key";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t countMatches(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

struct GameRun {
  int status = -1;  // the exit status, or -1 when it had to be killed
  std::string errors;
};

// Runs the game program to its end; standard error is kept for the failure message.
GameRun runGame(const std::vector<std::string>& args, const std::string& errFile, int timeoutSeconds = 90) {
  std::vector<char*> argv;
  std::vector<std::string> all = {QUARRIMO_PATH};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err, 2);
    execv(QUARRIMO_PATH, argv.data());
    _exit(127);
  }
  GameRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.errors = "killed after " + std::to_string(timeoutSeconds) + " s\n" + readFile(errFile);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.errors = readFile(errFile);
  return run;
}

class MenuEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    json config = {{"secret_key", kSecret},
                   {"password_hash", "fast"},
                   {"log_requests", true},
                   {"games", json::array({{{"game_id", "2"},
                                           {"name", "Quarrimo"},
                                           {"internal_name", "moxel"},
                                           {"version", "1.00"},
                                           {"upgrade_url", ""}}})}};
    const std::string why = server_.start(config);
    ASSERT_EQ(why, "");
    char tmpl[] = "/tmp/quarrimo-e2e-menu-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ + "/documents");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_, ec);
  }

  // The game on this device, headless, driven by a script.
  GameRun play(const std::string& name, const std::string& script) {
    const std::string scriptFile = dir_ + "/" + name + ".script";
    std::ofstream(scriptFile) << script;
    return runGame({"--headless", "--mute", "--documents", dir_ + "/documents", "--script", scriptFile, "--set",
                    "server.server_addr=" + server_.address(), "--set", "social.server_url=http://" + server_.address(),
                    "--set", std::string("server.secret_key=") + kSecret},
                   dir_ + "/" + name + ".err");
  }
  json settingsFile() { return json::parse(readFile(dir_ + "/documents/settings.data")); }

  quarrimo::testing::ServerProcess server_;
  std::string dir_;
};

TEST_F(MenuEndToEnd, AFreshDeviceSignsInAsANewGuestAndAgainAfterARestart) {
  // Time enough for the title animation, five requests and two fades, on a loaded machine.
  GameRun first = play("first", "wait 12000\nscreenshot " + dir_ + "/first.png\n");
  ASSERT_EQ(first.status, 0) << first.errors;

  json file = settingsFile();
  const std::string id = file.at("curr_user");
  ASSERT_NE(id, "DEF_EMPTY_USER") << "the first run did not sign in:\n" << server_.log();
  const json record = file.at("users").at(id);
  EXPECT_EQ(record.at("user_status"), "GUEST");
  EXPECT_EQ(std::to_string(record.at("user_id").get<long long>()), id);
  const std::string name = record.at("avatar_name");
  EXPECT_FALSE(name.empty());
  EXPECT_FALSE(file.at("users").at(id).contains("password"));

  // Started again: the same guest signs in and the menu greets it.
  GameRun second = play("second", "wait 12000\nscreenshot " + dir_ + "/second.png\ntap \"Hi, " + name + "\"\n");
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(settingsFile().at("curr_user"), id);

  const std::string log = server_.log();
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/register -> 200"), 1u) << log;
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/login -> 200"), 2u) << log;
  EXPECT_EQ(countMatches(log, "GET /dezedoviror/game/2 -> 200"), 2u) << log;
}

}  // namespace
