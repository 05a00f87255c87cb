#pragma once
// The real gameserver executable as a child process, with its port read from the first line it
// prints.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/server/test_support.hpp"

extern char** environ;

namespace quarrimo::servertest {

class ServerProcess {
 public:
  // `fdLimit` above 0: the process runs with that descriptor limit (soft and hard).
  // `extra` replaces `--db` (say "--postgres", URL, "--redis", URL) when it is not empty.
  ServerProcess(const std::filesystem::path& config, const std::filesystem::path& db, int fdLimit = 0,
                const std::vector<std::string>& extra = {}) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string c = config.string(), d = db.string();
    std::string limit = "ulimit -n " + std::to_string(fdLimit) + " && exec \"$0\" \"$@\"";
    std::vector<const char*> argv;
    if (fdLimit > 0) argv = {"/bin/sh", "-c", limit.c_str()};
    for (const char* a : {GAMESERVER_PATH, "--port", "0", "--config", c.c_str()}) argv.push_back(a);
    if (extra.empty()) {
      argv.push_back("--db");
      argv.push_back(d.c_str());
    }
    for (const auto& a : extra) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(out[0]);
    auto colon = line.rfind(':');
    EXPECT_NE(colon, std::string::npos) << "first line: " << line;
    if (colon != std::string::npos) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
    EXPECT_EQ(line.rfind("listening on ", 0), 0u) << line;
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t port() const { return port_; }
  // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
  int terminate() {
    signalTerminate();
    return waitForExit();
  }
  void signalTerminate() { kill(pid_, SIGTERM); }
  int waitForExit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace quarrimo::servertest
