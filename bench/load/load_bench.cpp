// load_bench --rooms R [--seconds S] [--size 4|6] [--match-every-ms M]
//            [--servers K] [--server-cpus LIST] [--shared] [--spread]
//            [--redis-cpu C] [--postgres-cpus LIST] [--workers W] [--bot-threads T]
//            [--ramp-per-s N] [--then-match-every-ms LIST] [--gameserver PATH]
//
// Starts K gameserver processes, each pinned to one core of LIST in turn (taskset), on SQLite
// (one process) or on a private Redis and PostgreSQL (--shared, always with K > 1; started by
// scripts/services, Redis pinned to C and PostgreSQL to its LIST). Then W worker processes
// (this program again) sign R x 6 bots in as guests and let them play real games (each room
// about one match every M ms). The six bots of a room talk to one server process, the rooms
// dealt round the processes and seated one process after another (auto_join would otherwise
// seat bots of two processes signing in at once together); --spread deals the bots themselves
// round them instead (bot j: process j mod K), so a room's players are on different processes.
// After the ramp-up it says how many rooms have players on more than one process. Reports, over a window of S
// seconds: publish-to-delivery latency (a match published until each bot of the room has the
// server's update), requests per second, every server's CPU and memory, Redis's and
// PostgreSQL's CPU, the workers' CPU and the machine's load average. --then-match-every-ms
// measures again at each of those paces in turn, once every bot is seated at M: a server
// saturated while players are still signing in keeps their joins waiting.
// Run the bench itself on other cores: taskset -c 6-13 load_bench ...
#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "bench/common/proc_stat.hpp"
#include "tools/bot/bot.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const char* kSecret = "load_bench_secret";

struct Options {
  int rooms = 100;
  int seconds = 30;
  int botThreads = 4;
  int size = 4;
  int matchEveryMs = 1000;  // per room
  int servers = 1;
  std::vector<int> serverCpus = {0};
  bool shared = false;
  bool spread = false;
  int redisCpu = -1;
  std::vector<int> postgresCpus;
  int workers = 1;
  int rampPerS = 1000;                // bots started a second, per worker
  std::vector<int> thenMatchEveryMs;  // further windows, each at its own pace
  std::string gameserver = GAMESERVER_PATH;
  // A worker's own: the servers' ports, its first bot's number, where its samples go.
  bool worker = false;
  std::vector<int> ports;
  int firstBot = 0;
  std::string samplesFile;
};

std::vector<int> numberList(const std::string& text) {
  // "0,1" or "0-3" or "0-1,4"
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    auto dash = part.find('-');
    if (dash == std::string::npos) {
      out.push_back(std::stoi(part));
    } else {
      for (int i = std::stoi(part.substr(0, dash)); i <= std::stoi(part.substr(dash + 1)); ++i) out.push_back(i);
    }
  }
  return out;
}

std::string joined(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

double cpuSeconds(pid_t pid) { return quarrimo::bench::cpuTimeOf(pid).total(); }

pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string state;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// A process and its children (PostgreSQL: the postmaster and its backends).
std::vector<pid_t> withChildren(pid_t root) {
  std::vector<pid_t> out = {root};
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid > 0 && parentOf(pid) == root) out.push_back(pid);
    }
    closedir(d);
  }
  return out;
}

// CPU seconds of a group of processes; those that are gone since are counted as what they had.
struct CpuGroup {
  std::map<pid_t, double> start;
  void begin(const std::vector<pid_t>& pids) {
    for (auto p : pids) start[p] = cpuSeconds(p);
  }
  double since(const std::vector<pid_t>& pids) const {
    double total = 0;
    for (auto p : pids) {
      auto it = start.find(p);
      total += cpuSeconds(p) - (it == start.end() ? 0.0 : it->second);
    }
    return total;
  }
};

// A "Key:   N kB" line of /proc/PID/status (or of another file of /proc/PID).
long statusKb(pid_t pid, const std::string& key, const char* file = "status") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return 0;
}

double selfCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  return v[i];
}

void raiseFileLimit() {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// A child with its standard input and output on pipes of ours.
struct Child {
  pid_t pid = 0;
  FILE* out = nullptr;  // its standard output
  FILE* in = nullptr;   // its standard input
};

Child spawn(const std::vector<std::string>& args, bool withInput) {
  int out[2], in[2] = {-1, -1};
  if (pipe(out) != 0 || (withInput && pipe(in) != 0)) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (withInput) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child c;
  if (posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  c.out = fdopen(out[0], "r");
  if (withInput) {
    close(in[0]);
    c.in = fdopen(in[1], "w");
  }
  return c;
}

std::string readLine(FILE* f) {
  std::string line;
  for (int ch; (ch = std::fgetc(f)) != EOF && ch != '\n';) line += static_cast<char>(ch);
  return line;
}

bool runScript(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string runOutput(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Redis's own count of each command since its last CONFIG RESETSTAT: calls and microseconds.
struct CommandStat {
  std::string name;
  double calls = 0, usec = 0;
};

std::vector<CommandStat> redisCommandStats(const std::string& redisUrl) {
  std::vector<CommandStat> out;
  std::istringstream in(runOutput("redis-cli -u " + redisUrl + " INFO commandstats"));
  // cmdstat_xrange:calls=12,usec=34,usec_per_call=2.83,...
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("cmdstat_", 0) != 0) continue;
    auto colon = line.find(':');
    CommandStat c;
    c.name = line.substr(8, colon - 8);
    auto calls = line.find("calls="), usec = line.find(",usec=");
    if (colon == std::string::npos || calls == std::string::npos || usec == std::string::npos) continue;
    c.calls = std::stod(line.substr(calls + 6));
    c.usec = std::stod(line.substr(usec + 6));
    out.push_back(c);
  }
  std::sort(out.begin(), out.end(), [](const CommandStat& a, const CommandStat& b) { return a.usec > b.usec; });
  return out;
}

// One worker: its bots, ramped up, then one measured window on the parent's word.
int runWorker(const Options& o) {
  raiseFileLimit();
  signal(SIGPIPE, SIG_IGN);
  const int players = o.rooms * 6;
  quarrimo::bot::LatencyRecorder latency;
  std::vector<std::unique_ptr<boost::asio::io_context>> ios;
  std::vector<std::vector<std::shared_ptr<quarrimo::bot::Bot>>> bots(static_cast<std::size_t>(o.botThreads));
  for (int t = 0; t < o.botThreads; ++t) ios.push_back(std::make_unique<boost::asio::io_context>(1));
  std::vector<std::thread> threads;
  for (int t = 0; t < o.botThreads; ++t)
    threads.emplace_back([&, t] {
      auto guard = boost::asio::make_work_guard(*ios[static_cast<std::size_t>(t)]);
      ios[static_cast<std::size_t>(t)]->run();
    });

  // A room's six on one process, the rooms dealt round the processes; or with --spread each
  // bot on the next process.
  auto serverOf = [&](int i) {
    const int n = o.firstBot + i;  // the bot's number over all workers
    return o.spread ? n % static_cast<int>(o.ports.size()) : (n / 6) % static_cast<int>(o.ports.size());
  };
  // Sign the bots in a few at a time; each room gets its six from one thread.
  auto makeBot = [&](int i, int attempt) {
    const int n = o.firstBot + i;
    int t = (i / 6) % o.botThreads;
    quarrimo::bot::BotOptions bo;
    bo.port = static_cast<std::uint16_t>(o.ports[static_cast<std::size_t>(serverOf(i))]);
    bo.secret = kSecret;
    bo.size = o.size;
    // Six players, each on average one match every six intervals: one match per interval.
    bo.thinkMs = o.matchEveryMs;
    bo.jitterMs = o.matchEveryMs * 10;
    bo.latency = &latency;
    // Spread over 127.0.0.2..127.0.0.251 so that the loopback's ephemeral ports do not run out.
    bo.localAddress = "127.0.0." + std::to_string(2 + (n / 200) % 250);
    auto& io = *ios[static_cast<std::size_t>(t)];
    auto bot = std::make_shared<quarrimo::bot::Bot>(io, bo, static_cast<std::uint64_t>(n + 1 + attempt * 1000003));
    boost::asio::post(io, [bot] { bot->start(); });
    return bot;
  };
  auto startAt = Clock::now();
  std::vector<Clock::time_point> started(static_cast<std::size_t>(players));
  std::vector<int> attempts(static_cast<std::size_t>(players), 0);
  // Where bot i is among its thread's bots.
  std::vector<std::pair<std::size_t, std::size_t>> slot(static_cast<std::size_t>(players));
  // auto_join seats a player in the fullest open room of all, whichever process it asks: bots
  // of two processes signing in at once share rooms. So every worker seats the bots of the
  // first process first, then those of the next; a room shared only where two workers cross
  // from one process to the next at different moments.
  std::vector<int> order(static_cast<std::size_t>(players));
  for (int i = 0; i < players; ++i) order[static_cast<std::size_t>(i)] = i;
  if (!o.spread) std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return serverOf(a) < serverOf(b); });
  for (int n = 0; n < players; ++n) {
    const int i = order[static_cast<std::size_t>(n)];
    auto& list = bots[static_cast<std::size_t>((i / 6) % o.botThreads)];
    slot[static_cast<std::size_t>(i)] = {static_cast<std::size_t>((i / 6) % o.botThreads), list.size()};
    list.push_back(makeBot(i, 0));
    started[static_cast<std::size_t>(i)] = Clock::now();
    if (n % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(50 * 1000 / o.rampPerS));
  }
  // A bot that failed, or is not in a room 40 s after it began, gives up and starts again (as a
  // child would), at most twice: an overloaded server makes sign-ins time out, and a listen
  // test answered later than a fresh poll looks back is never heard.
  int restarted = 0;
  auto restartStuck = [&] {
    for (int i = 0; i < players; ++i) {
      const auto [t, k] = slot[static_cast<std::size_t>(i)];
      auto& bot = bots[t][k];
      const auto phase = bot->phase();
      if (phase == quarrimo::bot::Bot::Phase::InRoom || attempts[static_cast<std::size_t>(i)] >= 2) continue;
      if (phase != quarrimo::bot::Bot::Phase::Failed &&
          Clock::now() - started[static_cast<std::size_t>(i)] < std::chrono::seconds(40))
        continue;
      auto old = bot;
      boost::asio::post(*ios[t], [old] { old->vanish(); });
      bot = makeBot(i, ++attempts[static_cast<std::size_t>(i)]);
      started[static_cast<std::size_t>(i)] = Clock::now();
      ++restarted;
    }
  };
  auto countIn = [&] {
    int n = 0, failed = 0;
    for (auto& list : bots)
      for (auto& b : list) {
        if (b->phase() == quarrimo::bot::Bot::Phase::InRoom) ++n;
        if (b->phase() == quarrimo::bot::Bot::Phase::Failed) ++failed;
      }
    return std::make_pair(n, failed);
  };
  // Phases are read from this thread without a lock: good enough for a progress count.
  std::string firstError;
  while (true) {
    auto [in, failed] = countIn();
    // Failed for good: no tries left.
    int spent = 0;
    for (int i = 0; i < players; ++i)
      if (attempts[static_cast<std::size_t>(i)] >= 2) ++spent;
    if (in >= players || (in + failed >= players && failed <= spent) ||
        Clock::now() - startAt > std::chrono::seconds(180 + 3 * players / o.rampPerS)) {
      std::map<int, int> phases;
      for (auto& list : bots)
        for (auto& b : list) {
          ++phases[static_cast<int>(b->phase())];
          if (firstError.empty() && !b->error().empty()) firstError = b->error();
        }
      // Where the bots that are not in a room yet are (Bot::Phase's order), for the record.
      std::string where;
      for (auto [phase, n] : phases) where += " " + std::to_string(phase) + ":" + std::to_string(n);
      std::fprintf(stderr, "worker from bot %d: phases%s, %d restarts\n", o.firstBot, where.c_str(), restarted);
      // Which process each seated bot talks to, by room: auto_join may seat bots of other
      // workers (and so of other processes) in the same room.
      std::ofstream seats(o.samplesFile + ".rooms");
      for (int i = 0; i < players; ++i) {
        const auto& bot = bots[slot[static_cast<std::size_t>(i)].first][slot[static_cast<std::size_t>(i)].second];
        if (bot->phase() == quarrimo::bot::Bot::Phase::InRoom) seats << bot->room() << ' ' << serverOf(i) << '\n';
      }
      std::printf("ready %d %d %.1f %d %s\n", in, failed, std::chrono::duration<double>(Clock::now() - startAt).count(),
                  restarted, firstError.c_str());
      std::fflush(stdout);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    restartStuck();
  }

  auto requests = [&] {
    std::uint64_t n = 0;
    for (auto& list : bots)
      for (auto& b : list) n += b->requestsSent();
    return n;
  };
  // Read from this thread while the bots' threads count: a figure a few updates off at worst.
  auto updatesAmiss = [&] {
    std::pair<std::uint64_t, std::uint64_t> n;
    for (auto& list : bots)
      for (auto& b : list) {
        n.first += b->updatesRepeated();
        n.second += b->updatesMissed();
      }
    return n;
  };
  // The parent's words: "pace M" (a new pace for every bot), "go" (measure a window), "stop".
  std::string word;
  while (std::getline(std::cin, word) && word != "stop") {
    if (word.rfind("pace ", 0) == 0) {
      const int every = std::stoi(word.substr(5));
      for (std::size_t t = 0; t < ios.size(); ++t)
        boost::asio::post(*ios[t], [&bots, t, every] {
          for (auto& b : bots[t]) b->setPace(every, every * 10);
        });
      continue;
    }
    if (word != "go") continue;
    latency.samplesMs();
    double cpu0 = selfCpuSeconds();
    std::uint64_t req0 = requests();
    auto amiss0 = updatesAmiss();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    const std::uint64_t untimed = latency.untimed();
    auto samples = latency.samplesMs();
    double cpu = selfCpuSeconds() - cpu0;
    std::uint64_t reqs = requests() - req0;
    auto amiss = updatesAmiss();
    auto [in, failed] = countIn();
    {
      std::ofstream f(o.samplesFile, std::ios::binary);
      f.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(double)));
    }
    std::printf("done %llu %.3f %zu %d %d %llu %llu %llu\n", static_cast<unsigned long long>(reqs), cpu, samples.size(),
                in, failed, static_cast<unsigned long long>(amiss.first - amiss0.first),
                static_cast<unsigned long long>(amiss.second - amiss0.second), static_cast<unsigned long long>(untimed));
    std::fflush(stdout);
  }  // every worker keeps its load on until all have measured

  for (std::size_t t = 0; t < ios.size(); ++t)
    boost::asio::post(*ios[t], [&, t] {
      for (auto& b : bots[t]) b->vanish();
      ios[t]->stop();
    });
  for (auto& th : threads) th.join();
  return 0;
}

int runParent(Options o) {
  raiseFileLimit();
  signal(SIGPIPE, SIG_IGN);
  if (o.servers > 1) o.shared = true;
  auto dir = std::filesystem::path("/tmp") / ("load_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto config = dir / "server.json";
  // Every bot is a guest signing in from one of a few hundred addresses: the per-caller limits
  // of a real deployment would refuse most of them.
  std::ofstream(config) << R"({"secret_key": ")" << kSecret << R"(", "password_hash": "fast", "log_requests": false,
                               "max_connections": 1000000, "max_connections_per_address": 1000000,
                               "max_parked_polls": 1000000, "login_caller_max_failures": 100000000,
                               "rate_limits": {"login": {"max": 100000000}, "register": {"max": 100000000},
                                               "guest_name": {"max": 100000000}, "install": {"max": 100000000}}})";

  std::string postgresUrl, redisUrl;
  pid_t redisPid = 0, postmaster = 0;
  const std::string services = std::string(QUARRIMO_SCRIPTS_DIR) + "/services";
  if (o.shared) {
    if (!runScript(services + " start " + dir.string() + " >/dev/null")) {
      std::fprintf(stderr, "scripts/services did not start Redis and PostgreSQL\n");
      return 1;
    }
    std::ifstream urls(dir / "urls.env");
    for (std::string line; std::getline(urls, line);) {
      if (line.rfind("POSTGRES_URL=", 0) == 0) postgresUrl = line.substr(13);
      if (line.rfind("REDIS_URL=", 0) == 0) redisUrl = line.substr(10);
    }
    std::ifstream(dir / "redis.pid") >> redisPid;
    std::ifstream(dir / "pg" / "postmaster.pid") >> postmaster;
    // Before the servers connect, so that every backend PostgreSQL forks inherits it.
    if (o.redisCpu >= 0)
      runScript("taskset -a -pc " + std::to_string(o.redisCpu) + " " + std::to_string(redisPid) + " >/dev/null");
    if (!o.postgresCpus.empty())
      for (pid_t p : withChildren(postmaster))
        runScript("taskset -a -pc " + joined(o.postgresCpus) + " " + std::to_string(p) + " >/dev/null");
  }

  // The servers, each pinned to one core, their ports read from their first lines.
  std::vector<Child> servers;
  std::vector<int> ports;
  for (int i = 0; i < o.servers; ++i) {
    int cpu = o.serverCpus[static_cast<std::size_t>(i) % o.serverCpus.size()];
    std::vector<std::string> args = {"taskset", "-c", std::to_string(cpu), o.gameserver,
                                     "--port",  "0",  "--config",          config.string()};
    if (o.shared) {
      for (const auto& a : {std::string("--postgres"), postgresUrl, std::string("--redis"), redisUrl})
        args.push_back(a);
    } else {
      args.push_back("--db");
      args.push_back((dir / "social.db").string());
    }
    Child c = spawn(args, false);
    std::string line = c.out ? readLine(c.out) : "";
    auto colon = line.rfind(':');
    if (c.pid == 0 || colon == std::string::npos) {
      std::fprintf(stderr, "server %d did not start: %s\n", i, line.c_str());
      return 1;
    }
    ports.push_back(std::stoi(line.substr(colon + 1)));
    servers.push_back(c);
  }

  // The workers: this program again, each with its share of the rooms.
  const int players = o.rooms * 6;
  std::vector<Child> workers;
  int firstRoom = 0;
  for (int w = 0; w < o.workers; ++w) {
    int rooms = o.rooms / o.workers + (w < o.rooms % o.workers ? 1 : 0);
    std::vector<std::string> args = {"/proc/self/exe",
                                     "--worker",
                                     "1",
                                     "--rooms",
                                     std::to_string(rooms),
                                     "--seconds",
                                     std::to_string(o.seconds),
                                     "--bot-threads",
                                     std::to_string(o.botThreads),
                                     "--size",
                                     std::to_string(o.size),
                                     "--match-every-ms",
                                     std::to_string(o.matchEveryMs),
                                     "--ramp-per-s",
                                     std::to_string(o.rampPerS),
                                     "--ports",
                                     joined(ports),
                                     "--first-bot",
                                     std::to_string(firstRoom * 6),
                                     "--samples",
                                     (dir / ("samples" + std::to_string(w))).string()};
    if (o.spread) args.push_back("--spread");
    workers.push_back(spawn(args, true));
    firstRoom += rooms;
  }
  int in = 0, failed = 0, restarts = 0;
  double ramp = 0;
  for (auto& w : workers) {
    std::istringstream line(readLine(w.out));
    std::string word, error;
    int a = 0, b = 0, r = 0;
    double s = 0;
    line >> word >> a >> b >> s >> r;
    std::getline(line, error);
    in += a;
    failed += b;
    restarts += r;
    ramp = std::max(ramp, s);
    if (!error.empty() && error != " ") std::printf("  a worker's first error:%s\n", error.c_str());
  }
  {
    // Rooms whose players talk to several processes cost the servers more; rooms whose players
    // are in several workers are timed only by the worker whose bot published.
    std::map<std::string, std::set<int>> processesOf, workersOf;
    for (int w = 0; w < o.workers; ++w) {
      std::ifstream f(dir / ("samples" + std::to_string(w) + ".rooms"));
      std::string room;
      for (int server; f >> room >> server;) {
        processesOf[room].insert(server);
        workersOf[room].insert(w);
      }
    }
    auto spanning = [](const std::map<std::string, std::set<int>>& of) {
      std::size_t n = 0;
      for (const auto& [room, set] : of) n += set.size() > 1 ? 1 : 0;
      return n;
    };
    if (o.servers > 1)
      std::printf("rooms whose players talk to more than one process: %zu of %zu\n", spanning(processesOf),
                  processesOf.size());
    std::printf("rooms whose players are in more than one worker: %zu of %zu\n", spanning(workersOf), workersOf.size());
  }
  long rssNow = 0;
  for (auto& s : servers) rssNow += statusKb(s.pid, "VmRSS");
  std::printf(
      "ramp-up: %d of %d players in rooms (%d failed, %d bots started again) after %.1f s; servers' memory "
      "now %.1f MB\n",
      in, players, failed, restarts, ramp, static_cast<double>(rssNow) / 1024);
  std::fflush(stdout);
  // One window at the seating pace, then one at each further pace.
  std::vector<int> paces = {o.matchEveryMs};
  paces.insert(paces.end(), o.thenMatchEveryMs.begin(), o.thenMatchEveryMs.end());
  for (std::size_t step = 0; step < paces.size(); ++step) {
    if (step > 0) {
      for (auto& w : workers) {
        std::fprintf(w.in, "pace %d\n", paces[step]);
        std::fflush(w.in);
      }
      std::printf("\n-- each room about one match every %d ms --\n", paces[step]);
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // let games get going

    // The window: from "go" until every worker has measured its S seconds.
    std::vector<pid_t> serverPids, workerPids,
        postgresPids = postmaster ? withChildren(postmaster) : std::vector<pid_t>{};
    for (auto& s : servers) serverPids.push_back(s.pid);
    for (auto& w : workers) workerPids.push_back(w.pid);
    CpuGroup serverCpu, redisCpu, postgresCpu, workerCpu;
    serverCpu.begin(serverPids);
    workerCpu.begin(workerPids);
    if (redisPid) redisCpu.begin({redisPid});
    if (o.shared) runScript("redis-cli -u " + redisUrl + " CONFIG RESETSTAT >/dev/null");
    postgresCpu.begin(postgresPids);
    std::string loadBefore = loadAverage();
    auto t0 = Clock::now();
    for (auto& w : workers) {
      std::fputs("go\n", w.in);
      std::fflush(w.in);
    }
    std::uint64_t requests = 0, repeated = 0, missed = 0, untimed = 0;
    std::size_t deliveries = 0;
    in = failed = 0;
    for (auto& w : workers) {
      std::istringstream line(readLine(w.out));
      std::string word;
      unsigned long long reqs = 0;
      double cpu = 0;
      std::size_t n = 0;
      int a = 0, b = 0;
      unsigned long long again = 0, lost = 0, other = 0;
      line >> word >> reqs >> cpu >> n >> a >> b >> again >> lost >> other;
      untimed += other;
      requests += reqs;
      repeated += again;
      missed += lost;
      deliveries += n;
      in += a;
      failed += b;
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> perServer;
    for (auto p : serverPids) perServer.push_back(serverCpu.since({p}) / elapsed * 100);
    double redis = redisPid ? redisCpu.since({redisPid}) / elapsed * 100 : 0;
    double postgres = postgresCpu.since(postmaster ? withChildren(postmaster) : std::vector<pid_t>{}) / elapsed * 100;
    double bots = workerCpu.since(workerPids) / elapsed * 100;
    std::string loadAfter = loadAverage();
    // Of the resident size, the anonymous part is the processes' own (heap, stacks); the rest is
    // the pages of the program and its libraries, which the processes share (the proportional
    // set size counts a shared page once among all that map it).
    long peakKb = 0, rssKb = 0, anonKb = 0, pssKb = 0;
    for (auto p : serverPids) {
      peakKb += statusKb(p, "VmHWM");
      rssKb += statusKb(p, "VmRSS");
      anonKb += statusKb(p, "RssAnon");
      pssKb += statusKb(p, "Pss", "smaps_rollup");
    }

    std::vector<double> samples;
    samples.reserve(deliveries);
    for (int w = 0; w < o.workers; ++w) {
      std::ifstream f(dir / ("samples" + std::to_string(w)), std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
      const auto* d = reinterpret_cast<const double*>(bytes.data());
      samples.insert(samples.end(), d, d + bytes.size() / sizeof(double));
    }

    std::printf("rooms %d, players %d (%d in rooms, %d failed), board %dx%d, window %.0f s\n", o.rooms, players, in,
                failed, o.size, o.size, elapsed);
    std::printf("servers: %d on cores %s%s%s; workers: %d x %d bot threads\n", o.servers, joined(o.serverCpus).c_str(),
                o.shared ? ", Redis + PostgreSQL" : ", SQLite",
                o.spread ? ", a room's players on different servers" : "", o.workers, o.botThreads);
    // A room whose players are in two workers: each worker times only the matches its own bots
    // published, and counts the others' untimed.
    const auto all = static_cast<double>(samples.size() + untimed);
    std::printf("deliveries %.0f (%.0f/s), %zu of them timed\n", all, all / elapsed, samples.size());
    double p50 = percentile(samples, 0.5), p99 = percentile(samples, 0.99);
    double worst = samples.empty() ? 0.0 : samples.back();  // sorted by percentile()
    std::printf("publish-to-delivery latency: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p50, p99, worst);
    std::printf("requests per second: %.0f\n", static_cast<double>(requests) / elapsed);
    std::printf("tile updates heard twice: %llu; never heard (a later one showed it missing): %llu\n",
                static_cast<unsigned long long>(repeated), static_cast<unsigned long long>(missed));
    std::string each;
    double total = 0;
    for (double c : perServer) {
      each += (each.empty() ? "" : " ") + std::to_string(static_cast<int>(c + 0.5)) + "%";
      total += c;
    }
    std::printf("servers' CPU: %.0f%% of one core in all (%s); memory %.1f MB (peak %.1f MB), %.1f KB per player\n",
                total, each.c_str(), static_cast<double>(rssKb) / 1024, static_cast<double>(peakKb) / 1024,
                static_cast<double>(rssKb) / players);
    std::printf(
        "servers' memory of their own (anonymous): %.1f MB, %.1f KB per player; proportional set size %.1f MB, "
        "%.1f KB per player\n",
        static_cast<double>(anonKb) / 1024, static_cast<double>(anonKb) / players, static_cast<double>(pssKb) / 1024,
        static_cast<double>(pssKb) / players);
    if (o.shared) {
      std::printf("Redis CPU: %.0f%%; PostgreSQL CPU: %.0f%% (all its processes)\n", redis, postgres);
      // Where Redis's time goes, per delivery: which commands a delivery costs and how much grows
      // with the processes. Commands run inside Lua are counted as well as the script.
      const double perDelivery = all == 0 ? 0.0 : 1.0 / all;
      std::printf("Redis per delivery: %.1f us of CPU;", redis / 100 * elapsed * 1e6 * perDelivery);
      int shown = 0;
      for (const auto& c : redisCommandStats(redisUrl)) {
        if (shown++ == 12) break;
        std::printf(" %s %.2f (%.1f us)", c.name.c_str(), c.calls * perDelivery, c.usec * perDelivery);
      }
      std::printf("\n");
    }
    std::printf("workers' CPU: %.0f%% of one core\n", bots);
    std::printf("load average before %s, after %s (%u cores)\n", loadBefore.c_str(), loadAfter.c_str(),
                std::thread::hardware_concurrency());
    std::fflush(stdout);
  }
  for (auto& w : workers) {
    std::fputs("stop\n", w.in);
    std::fflush(w.in);
  }
  for (auto& w : workers) waitpid(w.pid, nullptr, 0);
  for (auto& s : servers) kill(s.pid, SIGTERM);
  for (auto& s : servers) waitpid(s.pid, nullptr, 0);
  if (o.shared) runScript(services + " stop " + dir.string() + " >/dev/null");
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto v = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", k.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (k == "--rooms")
      o.rooms = std::stoi(v());
    else if (k == "--seconds")
      o.seconds = std::stoi(v());
    else if (k == "--server-cpu" || k == "--server-cpus")
      o.serverCpus = numberList(v());
    else if (k == "--bot-threads")
      o.botThreads = std::stoi(v());
    else if (k == "--size")
      o.size = std::stoi(v());
    else if (k == "--match-every-ms")
      o.matchEveryMs = std::stoi(v());
    else if (k == "--gameserver")
      o.gameserver = v();
    else if (k == "--servers")
      o.servers = std::stoi(v());
    else if (k == "--shared")
      o.shared = true;
    else if (k == "--spread")
      o.spread = true;
    else if (k == "--redis-cpu")
      o.redisCpu = std::stoi(v());
    else if (k == "--postgres-cpus")
      o.postgresCpus = numberList(v());
    else if (k == "--workers")
      o.workers = std::stoi(v());
    else if (k == "--ramp-per-s")
      o.rampPerS = std::stoi(v());
    else if (k == "--then-match-every-ms")
      o.thenMatchEveryMs = numberList(v());
    else if (k == "--worker")
      o.worker = v() == "1";
    else if (k == "--ports")
      o.ports = numberList(v());
    else if (k == "--first-bot")
      o.firstBot = std::stoi(v());
    else if (k == "--samples")
      o.samplesFile = v();
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (o.rooms < 1 || o.servers < 1 || o.workers < 1 || o.botThreads < 1 || o.serverCpus.empty() || o.rampPerS < 1) {
    std::fprintf(stderr, "rooms, servers, workers, bot threads and server cores must be at least one\n");
    return 2;
  }
  return o.worker ? runWorker(o) : runParent(o);
}
