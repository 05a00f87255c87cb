// load_bench --rooms R [--seconds S] [--server-cpu C] [--bot-threads T] [--size 4|6]
//            [--gameserver PATH] [--match-every-ms M]
//
// Starts a gameserver pinned to one core (taskset -c C), signs R x 6 bots in as guests, lets
// them play real games (each room about one match every M ms), and reports for a window of S
// seconds: publish-to-delivery latency (a match published until each bot of the room receives
// the server's update), requests per second, the server's CPU and memory, the bots' CPU.
// Run the bench itself on other cores: taskset -c 1-7 load_bench ...
#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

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
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/bot/bot.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const char* kSecret = "load_bench_secret";

struct Options {
    int rooms = 100;
    int seconds = 30;
    int serverCpu = 0;
    int botThreads = 4;
    int size = 4;
    int matchEveryMs = 1000;  // per room
    std::string gameserver = GAMESERVER_PATH;
};

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    auto close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long statusKb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--rooms") o.rooms = std::stoi(v);
        else if (k == "--seconds") o.seconds = std::stoi(v);
        else if (k == "--server-cpu") o.serverCpu = std::stoi(v);
        else if (k == "--bot-threads") o.botThreads = std::stoi(v);
        else if (k == "--size") o.size = std::stoi(v);
        else if (k == "--match-every-ms") o.matchEveryMs = std::stoi(v);
        else if (k == "--gameserver") o.gameserver = v;
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    raiseFileLimit();
    signal(SIGPIPE, SIG_IGN);

    auto dir = std::filesystem::temp_directory_path() / ("load_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto config = dir / "server.json";
    std::ofstream(config) << R"({"secret_key": ")" << kSecret
                          << R"(", "password_hash": "fast", "log_requests": false,
                               "max_connections": 1000000, "max_parked_polls": 1000000})";

    // The server, pinned to one core, its port read from its first line.
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string cpu = std::to_string(o.serverCpu), c = config.string(), db = (dir / "social.db").string();
    const char* sargv[] = {"taskset", "-c", cpu.c_str(), o.gameserver.c_str(), "--port", "0",
                           "--config", c.c_str(), "--db", db.c_str(), nullptr};
    pid_t server = 0;
    if (posix_spawnp(&server, "taskset", &actions, nullptr, const_cast<char**>(sargv), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", o.gameserver.c_str());
        return 1;
    }
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    auto colon = line.rfind(':');
    if (colon == std::string::npos) {
        std::fprintf(stderr, "the server did not start: %s\n", line.c_str());
        return 1;
    }
    auto port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));

    const int players = o.rooms * 6;
    quarrimo::bot::LatencyRecorder latency;
    std::vector<std::unique_ptr<boost::asio::io_context>> ios;
    std::vector<std::vector<std::shared_ptr<quarrimo::bot::Bot>>> bots(static_cast<std::size_t>(o.botThreads));
    for (int t = 0; t < o.botThreads; ++t) ios.push_back(std::make_unique<boost::asio::io_context>(1));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < o.botThreads; ++t)
        threads.emplace_back([&, t] {
            auto guard = boost::asio::make_work_guard(*ios[static_cast<std::size_t>(t)]);
            ios[static_cast<std::size_t>(t)]->run();
        });

    // Sign the bots in a few at a time; each room gets its six from one thread.
    auto startAt = Clock::now();
    for (int i = 0; i < players; ++i) {
        int t = (i / 6) % o.botThreads;
        quarrimo::bot::BotOptions bo;
        bo.port = port;
        bo.secret = kSecret;
        bo.size = o.size;
        // Six players, each on average one match every six intervals: one match per interval.
        bo.thinkMs = o.matchEveryMs;
        bo.jitterMs = o.matchEveryMs * 10;
        bo.latency = &latency;
        // Spread over 127.0.0.2..127.0.0.61 so that the loopback's ephemeral ports do not run out.
        bo.localAddress = "127.0.0." + std::to_string(2 + (i / 200) % 60);
        auto& io = *ios[static_cast<std::size_t>(t)];
        auto bot = std::make_shared<quarrimo::bot::Bot>(io, bo, static_cast<std::uint64_t>(i + 1));
        boost::asio::post(io, [bot] { bot->start(); });
        bots[static_cast<std::size_t>(t)].push_back(bot);
        if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // 1000 a second
    }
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
    while (true) {
        auto [in, failed] = countIn();
        if (in + failed >= players || Clock::now() - startAt > std::chrono::seconds(120)) {
            std::printf("ramp-up: %d of %d players in rooms (%d failed) after %.1f s\n", in, players, failed,
                        std::chrono::duration<double>(Clock::now() - startAt).count());
            std::map<int, int> phases;
            std::string firstError;
            for (auto& list : bots)
                for (auto& b : list) {
                    ++phases[static_cast<int>(b->phase())];
                    if (firstError.empty() && !b->error().empty()) firstError = b->error();
                }
            for (auto [phase, n] : phases) std::printf("  phase %d: %d bots\n", phase, n);
            std::printf("  server memory now %.1f MB\n", static_cast<double>(statusKb(server, "VmRSS")) / 1024);
            if (!firstError.empty()) std::printf("  first error: %s\n", firstError.c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // let games get going

    auto requests = [&] {
        std::uint64_t n = 0;
        for (auto& list : bots)
            for (auto& b : list) n += b->requestsSent();
        return n;
    };
    latency.samplesMs();
    double serverCpu0 = cpuSeconds(server), botCpu0 = selfCpuSeconds();
    std::uint64_t req0 = requests();
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    auto samples = latency.samplesMs();
    double serverCpu = (cpuSeconds(server) - serverCpu0) / elapsed * 100;
    double botCpu = (selfCpuSeconds() - botCpu0) / elapsed * 100;
    double rps = static_cast<double>(requests() - req0) / elapsed;
    long peakKb = statusKb(server, "VmHWM"), rssKb = statusKb(server, "VmRSS");
    auto [in, failed] = countIn();

    std::printf("rooms %d, players %d (%d in rooms, %d failed), board %dx%d, window %.0f s\n", o.rooms, players,
                in, failed, o.size, o.size, elapsed);
    std::printf("deliveries %zu (%.0f/s)\n", samples.size(), static_cast<double>(samples.size()) / elapsed);
    double p50 = percentile(samples, 0.5), p99 = percentile(samples, 0.99);
    double worst = samples.empty() ? 0.0 : samples.back();  // sorted by percentile()
    std::printf("publish-to-delivery latency: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p50, p99, worst);
    std::printf("requests per second: %.0f\n", rps);
    std::printf("server CPU: %.0f%% of one core; peak memory %.1f MB (now %.1f MB, %.1f KB per player)\n",
                serverCpu, static_cast<double>(peakKb) / 1024, static_cast<double>(rssKb) / 1024,
                static_cast<double>(rssKb) / players);
    std::printf("bots' CPU: %.0f%% of one core over %d threads\n", botCpu, o.botThreads);
    std::fflush(stdout);

    for (std::size_t t = 0; t < ios.size(); ++t)
        boost::asio::post(*ios[t], [&, t] {
            for (auto& b : bots[t]) b->vanish();
            ios[t]->stop();
        });
    for (auto& th : threads) th.join();
    kill(server, SIGTERM);
    int status = 0;
    waitpid(server, &status, 0);
    std::filesystem::remove_all(dir);
    return 0;
}
