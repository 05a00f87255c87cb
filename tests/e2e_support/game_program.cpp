/*
 * Runs the game binary as a child process and gathers its exit status and standard error.
 * HeadlessDevices writes a script and builds the command line, runGame starts a GameProcess from
 * it, and wait() polls running() until the child is reaped or the timeout kills it. pid_ is the
 * state they share: it is positive only while there is a child left to signal or reap. The script,
 * error log and documents of a run lie under one temporary folder, so names used within it must
 * differ wherever both results are needed.
 */
#include "tests/e2e_support/game_program.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#ifndef QUARRIMO_PATH
#error "QUARRIMO_PATH names the game program"
#endif

namespace quarrimo::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, not as an error.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Matches do not overlap: "aa" occurs once in "aaa".
std::size_t countMatches(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

nlohmann::json e2eServerConfig(const std::string& secret) {
  return {{"secret_key", secret},
          {"password_hash", "fast"},
          {"log_requests", true},
          {"games", nlohmann::json::array({{{"game_id", "2"},
                                            {"name", "Quarrimo"},
                                            {"internal_name", "moxel"},
                                            {"version", "1.00"},
                                            {"upgrade_url", ""}}})}};
}

GameProcess::GameProcess(const std::vector<std::string>& args, std::string errFile) : errFile_(std::move(errFile)) {
  std::vector<std::string> all = {QUARRIMO_PATH};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of `all`, which must stay unchanged until execv; the
  // closing nullptr marks the end of the list.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // O_TRUNC drops the log of an earlier run that used the same file.
    int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err, 2);
    execv(QUARRIMO_PATH, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers that the
    // child copied from the test process.
    _exit(127);
  }
}

GameProcess::~GameProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool GameProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  // An end by signal becomes 128 plus its number, so SIGTERM (15) reads as 143 and cannot be taken
  // for a normal exit status.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child is reaped and its number may be reused, so nothing may signal it from here on.
  pid_ = -1;
  return false;
}

GameRun GameProcess::wait(std::chrono::seconds timeout) {
  GameRun run;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // Reaping before errors() is read means the child can write no more to the log.
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      run.errors = "killed after " + std::to_string(timeout.count()) + " s\n" + errors();
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.status = status_;
  run.errors = errors();
  return run;
}

void GameProcess::quit() {
  // Only asks: pid_ stays set, so wait() or the destructor still has to reap the child.
  if (pid_ > 0) kill(pid_, SIGTERM);
}

GameRun runGame(const std::vector<std::string>& args, const std::string& errFile, int timeoutSeconds) {
  GameProcess game(args, errFile);
  return game.wait(std::chrono::seconds(timeoutSeconds));
}

HeadlessDevices::HeadlessDevices(const std::string& tag, std::string server, std::string secret)
    : server_(std::move(server)), secret_(std::move(secret)) {
  std::string tmpl = "/tmp/quarrimo-e2e-" + tag + "-XXXXXX";
  // mkdtemp fills in the X characters in place. On failure dir_ stays empty, and the destructor
  // then removes nothing.
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
  EXPECT_FALSE(dir_.empty()) << "cannot make a temporary folder";
}

HeadlessDevices::~HeadlessDevices() {
  // QUARRIMO_E2E_KEEP=1 keeps the folder (screenshots, scripts, logs) for a look afterwards.
  const char* keep = std::getenv("QUARRIMO_E2E_KEEP");
  std::error_code ec;
  if (!dir_.empty() && !::testing::Test::HasFailure() && !(keep && std::string(keep) == "1")) fs::remove_all(dir_, ec);
}

std::vector<std::string> HeadlessDevices::arguments(const std::string& device, const std::string& name,
                                                    const std::string& script,
                                                    const std::vector<std::string>& settings) const {
  // An existing folder is left as it is, so a second run of the same device starts from what the
  // first one saved.
  fs::create_directories(documents(device));
  const std::string scriptFile = dir_ + "/" + name + ".script";
  // The unnamed stream closes at the end of this statement, so the script is complete before the
  // game starts.
  std::ofstream(scriptFile) << script;
  std::vector<std::string> args = {"--headless",  "--mute",
                                   "--documents", documents(device),
                                   "--script",    scriptFile,
                                   "--set",       "server.server_addr=" + server_,
                                   "--set",       "social.server_url=http://" + server_,
                                   "--set",       "server.secret_key=" + secret_};
  for (const auto& s : settings) {
    args.push_back("--set");
    args.push_back(s);
  }
  return args;
}

GameRun HeadlessDevices::play(const std::string& device, const std::string& name, const std::string& script,
                              int timeoutSeconds, const std::vector<std::string>& settings) const {
  return runGame(arguments(device, name, script, settings), errFile(name), timeoutSeconds);
}

// Throws when the settings file is missing, since its text is then empty and does not parse.
nlohmann::json HeadlessDevices::settingsOf(const std::string& device) const {
  return nlohmann::json::parse(fileText(documents(device) + "/settings.data"));
}

}  // namespace quarrimo::testing
