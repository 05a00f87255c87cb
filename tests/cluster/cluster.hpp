#pragma once
// Several real gameserver processes on one PostgreSQL and one Redis, optionally behind HAProxy
// started from deploy/haproxy.cfg: what scripts/cluster runs, for the tests.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/test_support.hpp"

#ifndef QUARRIMO_DEPLOY_DIR
#error "QUARRIMO_DEPLOY_DIR names the deploy folder"
#endif

extern char** environ;

namespace quarrimo::servertest {

// A child process; killed with SIGKILL when it is dropped.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& args, const std::filesystem::path& out, const std::filesystem::path& err,
        const std::vector<std::string>& env = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0) << args[0];
    posix_spawn_file_actions_destroy(&actions);
  }
  Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  Child& operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_);
    return *this;
  }
  ~Child() { kill9(); }
  bool running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void kill9() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // SIGTERM; the exit status (-1 when it did not exit by itself).
  int terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// How many lines of `text` hold `needle`.
inline int linesWith(const std::string& text, const std::string& needle) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

// A loopback port nobody listens on just now.
inline std::uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Whether something answers the pubsub time route at `port`.
inline bool answers(std::uint16_t port) {
  try {
    return get(port, "/pubsub/time/moxel").value("status", 0) == 200;
  } catch (const std::exception&) {
    return false;
  }
}

inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class Cluster {
 public:
  // `config` for every process (a redis_prefix of this cluster's own is added); `postgresUrl`
  // empty: a fresh database on the shared test PostgreSQL; `redisUrl` empty: the shared Redis.
  // `sharedPort`: every process listens on the first one's port (SO_REUSEPORT), as
  // scripts/cluster runs them without HAProxy.
  Cluster(int processes, json config, std::string postgresUrl = {}, std::string redisUrl = {},
          bool sharedPort = false) {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("quarrimo_cluster_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    auto& services = TestServices::instance();
    postgres_ = postgresUrl.empty() ? services.freshDatabase() : postgresUrl;
    redis_ = redisUrl.empty() ? services.redisUrl() : redisUrl;
    config["redis_prefix"] = "t:" + dir_.filename().string() + ":";
    std::ofstream(dir_ / "server.json") << config.dump();
    for (int i = 0; i < processes; ++i) {
      servers_.emplace_back();
      ports_.push_back(0);
      start(i, sharedPort && i > 0 ? port(0) : 0);
    }
  }
  ~Cluster() {
    proxy_.kill9();
    servers_.clear();
    std::error_code ec;
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir_, ec);
  }

  int size() const { return static_cast<int>(servers_.size()); }
  std::uint16_t port(int i) const { return ports_[static_cast<std::size_t>(i)]; }
  std::filesystem::path logPath(int i) const { return dir_ / ("gameserver" + std::to_string(i) + ".log"); }
  std::string log(int i) const { return readFile(logPath(i)); }
  const std::filesystem::path& dir() const { return dir_; }
  void kill9(int i) { servers_[static_cast<std::size_t>(i)].kill9(); }
  int terminate(int i) { return servers_[static_cast<std::size_t>(i)].terminate(); }
  bool running(int i) { return servers_[static_cast<std::size_t>(i)].running(); }

  // (Re)starts process i on `port` (0: a free one); false when it did not come up.
  bool start(int i, std::uint16_t wanted = 0) {
    auto out = dir_ / ("gameserver" + std::to_string(i) + ".out");
    std::filesystem::remove(out);
    servers_[static_cast<std::size_t>(i)] =
        Child({GAMESERVER_PATH, "--port", std::to_string(wanted), "--config", (dir_ / "server.json").string(),
               "--postgres", postgres_, "--redis", redis_},
              out, logPath(i));
    std::uint16_t port = 0;
    bool up = waitFor(
        [&] {
          std::string first = readFile(out);
          auto colon = first.rfind(':');
          if (first.rfind("listening on ", 0) != 0 || first.find('\n') == std::string::npos) return false;
          port = static_cast<std::uint16_t>(std::stoi(first.substr(colon + 1)));
          return true;
        },
        20000);
    EXPECT_TRUE(up) << "gameserver " << i << " did not start:\n" << log(i);
    ports_[static_cast<std::size_t>(i)] = port;
    return up;
  }

  // HAProxy with deploy/haproxy.cfg in front of every process; its port, once every process
  // has passed a health check (0 when that did not happen).
  std::uint16_t startProxy() {
    std::ofstream servers(dir_ / "servers.cfg");
    servers << "backend gameservers\n";
    for (int i = 0; i < size(); ++i) servers << "    server gs" << i << " 127.0.0.1:" << port(i) << "\n";
    servers.close();
    proxyPort_ = freePort();
    proxy_ =
        Child({"haproxy", "-db", "-f", std::string(QUARRIMO_DEPLOY_DIR) + "/haproxy.cfg", "-f",
               (dir_ / "servers.cfg").string()},
              dir_ / "haproxy.out", dir_ / "haproxy.log", {"QUARRIMO_LISTEN=127.0.0.1:" + std::to_string(proxyPort_)});
    // Every process has seen a health check once each has answered one after the first round.
    bool up = waitFor(
        [&] {
          for (int i = 0; i < size(); ++i)
            if (linesWith(log(i), "/pubsub/time/moxel") < 2) return false;
          return answers(proxyPort_);
        },
        20000);
    EXPECT_TRUE(up) << "HAProxy did not come up:\n" << readFile(dir_ / "haproxy.log");
    return up ? proxyPort_ : 0;
  }
  std::string proxyLog() const { return readFile(dir_ / "haproxy.log"); }

 private:
  std::filesystem::path dir_;
  std::string postgres_, redis_;
  std::vector<Child> servers_;
  std::vector<std::uint16_t> ports_;
  Child proxy_;
  std::uint16_t proxyPort_ = 0;
};

}  // namespace quarrimo::servertest
