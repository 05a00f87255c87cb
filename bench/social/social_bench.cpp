// Sign-in bursts against one gameserver on PostgreSQL (a private one from scripts/services):
// K clients sign in again and again (each sign-in commits a new session) while a prober asks,
// every few milliseconds, the pubsub time route (no store) and a profile (one store read).
// How long the probes take shows whether the store's commits hold up the rest of the server.
//
//   social_bench [--gameserver PATH] [--clients K] [--seconds S] [--accounts N] [--sqlite]
//
// Pin all of it (the bench, the server, PostgreSQL) to the cores you may use:
//   taskset -c 13-14 build/social_bench
#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

// main runs a gameserver as a child process, reads the port from its first output line, makes the
// accounts over one connection, then lets the client threads and the prober run until a shared
// flag ends them. Each thread opens its own Client, so no connection is shared. The accounts are
// complete before the threads start and are only read after that. The sample vectors have one
// writer, the prober, and are read after it is joined, so they need no lock.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// One keep-alive connection, one request at a time.
class Client {
 public:
  explicit Client(std::uint16_t port) : stream_(io_) {
    stream_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  json request(http::verb method, const std::string& target, const std::string& body = {}) {
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (method == http::verb::post) {
      req.set(http::field::content_type, "application/json");
      req.body() = body;
    }
    // Sets the length header from the body, so it has to come after the body is filled in.
    req.prepare_payload();
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buffer_, res);
    // With exceptions off, a body that is not JSON gives a discarded value here, while a broken
    // connection still throws from the write or read above.
    return json::parse(res.body(), nullptr, false);
  }

 private:
  // Declared before stream_, which is built on it: members are made in this order and destroyed in
  // reverse, so the context outlives the stream.
  asio::io_context io_;
  beast::tcp_stream stream_;
  // Kept from one request to the next because a read may take in more bytes than one response, and
  // the next read must start with them.
  beast::flat_buffer buffer_;
};

struct Options {
  std::string gameserver = GAMESERVER_PATH;
  int clients = 32;
  int seconds = 10;
  int accounts = 64;
  bool sqlite = false;
};

// Sorts its own copy, so the caller's samples keep their order. With 200 samples, p 0.5 takes
// index 100 and p 0.99 index 198; p 1.0 would give 200, which is held to 199, the largest.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i past the value so that the loop does not take it for an option; after the last
    // argument it gives an empty string.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--gameserver")
      o.gameserver = next();
    else if (a == "--clients")
      o.clients = std::atoi(next().c_str());
    else if (a == "--seconds")
      o.seconds = std::atoi(next().c_str());
    else if (a == "--accounts")
      o.accounts = std::atoi(next().c_str());
    else if (a == "--sqlite")
      o.sqlite = true;
    else {
      std::fprintf(stderr,
                   "usage: social_bench [--gameserver PATH] [--clients K] [--seconds S] [--accounts N] [--sqlite]\n");
      return 2;
    }
  }
  // Otherwise a write to a connection the server has closed would end the whole process; now it
  // comes back as an error.
  signal(SIGPIPE, SIG_IGN);
  namespace fs = std::filesystem;
  // In /tmp: PostgreSQL runs as an unprivileged user under root, who must reach its folder.
  const fs::path dir = fs::path("/tmp") / ("social_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string services = std::string(QUARRIMO_SCRIPTS_DIR) + "/services";
  std::string store = (dir / "social.db").string();
  if (!o.sqlite) {
    if (std::system((services + " start " + dir.string() + " >/dev/null").c_str()) != 0) {
      std::fprintf(stderr, "scripts/services did not start PostgreSQL\n");
      return 1;
    }
    // The last line that starts with the key wins, and 13 is the length of "POSTGRES_URL=", so
    // only what follows it is kept.
    std::ifstream urls(dir / "urls.env");
    for (std::string line; std::getline(urls, line);)
      if (line.rfind("POSTGRES_URL=", 0) == 0) store = line.substr(13);
  }
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the server is started. The huge limits are there so that repeated sign-ins are not refused.
  std::ofstream(dir / "server.json") << json{
      {"secret_key", "bench"},
      {"password_hash", "fast"},
      {"log_requests", false},
      {"login_caller_max_failures", 100000000},
      {"login_account_max_failures", 100000000},
      {"rate_limits",
       {{"login", {{"max", 100000000}}},
        {"register", {{"max", 100000000}}},
        {"guest_name",
         {{"max", 100000000}}}}}}.dump();

  int out[2];
  if (pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {
      o.gameserver, "--port", "0", "--config", (dir / "server.json").string(), o.sqlite ? "--db" : "--postgres", store};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // list has to end with a null.
  std::vector<char*> argv2;
  for (auto& a : args) argv2.push_back(a.data());
  argv2.push_back(nullptr);
  pid_t server = 0;
  if (posix_spawn(&server, argv2[0], &actions, nullptr, argv2.data(), environ) != 0) return 1;
  // With the parent's write end closed, a server that exits without printing gives end of file
  // below instead of a wait without end.
  close(out[1]);
  FILE* serverOut = fdopen(out[0], "r");
  char line[256] = {};
  std::uint16_t port = 0;
  if (std::fgets(line, sizeof line, serverOut)) {
    std::string l = line;
    // Takes what follows the last colon: a line ending in ":8123" gives 8123. Text that is not a
    // number gives 0, which counts as a failed start.
    port = static_cast<std::uint16_t>(std::atoi(l.substr(l.rfind(':') + 1).c_str()));
  }
  // The order matters: the server is gone before its database is removed, and the folder goes last
  // because both use it.
  auto stop = [&] {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    if (!o.sqlite) std::system((services + " remove " + dir.string() + " >/dev/null").c_str());
    fs::remove_all(dir);
  };
  if (port == 0) {
    std::fprintf(stderr, "the gameserver did not start\n");
    stop();
    return 1;
  }

  // The accounts the clients sign in to.
  struct Account {
    std::string name;
    std::int64_t uid = 0;
    std::string sid;
  };
  std::vector<Account> accounts;
  {
    Client c(port);
    for (int i = 0; i < o.accounts; ++i) {
      Account a;
      a.name = c.request(http::verb::get, "/dezedoviror/getname").value("name", "");
      json reg = c.request(
          http::verb::post, "/dezedoviror/register",
          json{{"data", {{"avatar_name", a.name}, {"avatar_id", 1}, {"background_id", 1}, {"password", "pw"}}}}.dump());
      a.uid = reg.value("user_id", std::int64_t{0});
      json in = c.request(http::verb::post, "/dezedoviror/login",
                          json{{"data", {{"avatar_name", a.name}, {"password", "pw"}}}}.dump());
      a.sid = in.value("sid", "");
      // The threads below need at least a usable name, id and session, so one bad account ends the
      // run, after the server is stopped.
      if (a.uid == 0 || a.sid.empty()) {
        std::fprintf(stderr, "could not make account %d: %s %s\n", i, reg.dump().c_str(), in.dump().c_str());
        stop();
        return 1;
      }
      accounts.push_back(a);
    }
  }

  std::atomic<bool> done{false};
  std::atomic<long> signIns{0}, failures{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < o.clients; ++k)
    clients.emplace_back([&, k] {
      Client c(port);
      // Clients step through the accounts by their own number. With 32 clients and 64 accounts,
      // client 3 uses 3, 35, 3 and so on, so no two clients share one; with fewer accounts than
      // clients, some do.
      for (std::size_t i = static_cast<std::size_t>(k); !done; i += static_cast<std::size_t>(o.clients)) {
        const Account& a = accounts[i % accounts.size()];
        json r = c.request(http::verb::post, "/dezedoviror/login",
                           json{{"data", {{"avatar_name", a.name}, {"password", "pw"}}}}.dump());
        (r.value("status", 0) == 200 ? signIns : failures)++;
      }
    });
  std::vector<double> timeMs, profileMs;
  std::thread prober([&] {
    Client c(port);
    const Account& me = accounts.front();
    const std::string view = "/dezedoviror/user/view_id/" + std::to_string(accounts.back().uid) +
                             "?uid=" + std::to_string(me.uid) + "&sid=" + me.sid;
    // The pause follows both answers, so slow answers also mean fewer probes.
    while (!done) {
      auto t0 = Clock::now();
      c.request(http::verb::get, "/pubsub/time/moxel");
      auto t1 = Clock::now();
      c.request(http::verb::get, view);
      auto t2 = Clock::now();
      timeMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      profileMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  // Threads look at the flag only between rounds, so each finishes what it has begun before its
  // join returns.
  done = true;
  for (auto& t : clients) t.join();
  prober.join();
  stop();

  std::printf("%s, %d clients signing in for %d s (%s)\n", o.sqlite ? "SQLite" : "PostgreSQL", o.clients, o.seconds,
              o.gameserver.c_str());
  std::printf("  sign-ins: %.0f/s (%ld failed)\n", static_cast<double>(signIns) / o.seconds, failures.load());
  std::printf("  %-24s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu probes)\n",
              "pubsub/time (no store):", percentile(timeMs, 0.5), percentile(timeMs, 0.99), percentile(timeMs, 1.0),
              timeMs.size());
  // Each round adds one sample to both vectors, so the probe count above holds here too.
  std::printf("  %-24s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", "a profile (one read):", percentile(profileMs, 0.5),
              percentile(profileMs, 0.99), percentile(profileMs, 1.0));
  return 0;
}
