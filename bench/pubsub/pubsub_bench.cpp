// pubsub_bench --target gameserver|nchan --rooms R [--subscribers 6] [--rate 1] [--seconds 30]
//              [--warmup 5] [--server-cpu 14] [--threads 4] [--rooms-per-publisher 5] [--gameserver PATH]
//              [--nginx PATH] [--redis URL] [--postgres URL] [--count-allocs 1]
//
// One publish + long-poll harness for two servers: `gameserver` (its pubsub routes) or nginx
// with the nchan module (started from bench/pubsub/nginx.conf, one worker). Each room is a
// channel with S long-polling subscribers, each on its own keep-alive connection; every room
// publishes `rate` messages a second. Reported over the window: publishes and deliveries a
// second, publish-to-delivery latency (p50, p99, max), the server's CPU (all its processes),
// its resident memory per subscriber (over what it held before the subscribers came), and the
// bench's own CPU; with --count-allocs, gameserver's allocations per request (a counting
// malloc preloaded into it). Pin the bench to other cores than the server: taskset -c 1-7 pubsub_bench ...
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
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "bench/common/proc_stat.hpp"
#include "server/crypto/digest.hpp"
#include "server/http/request.hpp"

// Starts one server on a chosen core, loads it with long polls and publishes from several threads,
// and prints rates, latencies, CPU and memory. Main launches the server and, for gameserver, signs
// accounts in; it then builds the connections, each tied to the single-threaded io_context of one
// thread. A publisher writes its send time into every message, and the subscriber that receives it
// subtracts that from its own clock. Main steers the threads through two atomic flags, one to open
// and close the measured window and one to end the run. Counts stay in per-thread tallies, which
// main reads only after joining the threads.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Goes into the server's configuration and into the signature of every publish, so both must use
// the same value.
const char* kSecret = "pubsub_bench_secret";

// Filled from the command line before any thread starts and only read afterwards, which is why the
// threads use it without a lock.
struct Options {
  std::string target = "gameserver";
  int rooms = 100;
  int subscribers = 6;
  double rate = 1.0;  // publishes per room per second
  int seconds = 30;
  int warmup = 5;
  int serverCpu = 14;
  int threads = 4;
  int roomsPerPublisher = 5;
  std::string gameserver = GAMESERVER_PATH;
  std::string nginx = "nginx";
  std::string confTemplate = NGINX_CONF_PATH;
  // Left empty, each drops its option from gameserver's command line; without postgres the server
  // gets an SQLite file in the run's directory.
  std::string redis, postgres;
  bool countAllocs = false;
};

// Steady time, not wall time: stamps compare only because one process both writes and reads them,
// and a change of the system clock cannot bend a latency.
std::int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Every "t":<digits> in a reply body: the send times of the messages it carries.
template <typename Fn>
void eachStamp(const std::string& body, Fn fn) {
  std::size_t at = 0;
  // The opening quote is part of the pattern, so keys that merely end in t, such as "dest", do not
  // match. A body with {"t":1500} and {"t":1700} calls fn with 1500 and then 1700.
  while ((at = body.find("\"t\":", at)) != std::string::npos) {
    at += 4;
    std::int64_t v = 0;
    while (at < body.size() && body[at] >= '0' && body[at] <= '9') v = v * 10 + (body[at++] - '0');
    fn(v);
  }
}

// Returns the text after the first open up to the next close, or an empty string if either is
// missing, which the caller takes as no value.
std::string between(const std::string& s, const std::string& open, char close) {
  auto a = s.find(open);
  if (a == std::string::npos) return {};
  a += open.size();
  auto b = s.find(close, a);
  return b == std::string::npos ? std::string() : s.substr(a, b - a);
}

// What one thread of the bench counts; merged at the end.
struct Tally {
  std::vector<double> latencyMs;
  // Deliveries and publishes count only inside the window, but errors count from the first connect
  // on, and a single one changes the exit code.
  long deliveries = 0, publishes = 0, errors = 0;
  long replies = 0;  // answered polls
};

// Apart from the two flags, everything here is set before the threads start and must not change
// while they run.
struct Shared {
  Options o;
  std::uint16_t port = 0;
  // Once stopping is set, no new poll or publish begins and broken exchanges no longer count as
  // errors.
  std::atomic<bool> measuring{false}, stopping{false};
  // gameserver only: the subscribers' and the publisher's sessions.
  std::vector<std::pair<std::int64_t, std::string>> subSessions;
  // User id and session id, as account() returns them; one session publishes for all rooms.
  std::pair<std::int64_t, std::string> pubSession;
};

// One keep-alive connection that carries one exchange at a time: request, parser and buffer are
// members, so a second exchange must not start before the first has called back. The pending
// handlers hold a shared_ptr to the object; a subscriber has no other owner once started, and goes
// away when its chain of handlers ends.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, Shared& shared, Tally& tally, std::string local)
      : io_(io), shared_(shared), tally_(tally), stream_(io), local_(std::move(local)) {}

 protected:
  // Connects from the given local address and then calls then. A failed connect is counted and not
  // retried; then does not run, so such a subscriber never reports ready.
  void connectThen(std::function<void()> then) {
    auto self = shared_from_this();
    beast::error_code ec;
    stream_.socket().open(tcp::v4(), ec);
    stream_.socket().set_option(tcp::socket::reuse_address(true), ec);
    // Port 0 lets the kernel pick the source port; only the address is ours to choose.
    stream_.socket().bind(tcp::endpoint(asio::ip::make_address(local_), 0), ec);
    stream_.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), shared_.port),
                          [self, then = std::move(then)](beast::error_code e) {
                            if (e) {
                              ++self->tally_.errors;
                              return;
                            }
                            then();
                          });
  }

  void exchange(http::request<http::string_body> req,
                std::function<void(const http::response<http::string_body>&)> then) {
    auto self = shared_from_this();
    // The request has to outlive the asynchronous write, so it moves into a member rather than
    // staying a local.
    req_ = std::move(req);
    req_.set(http::field::host, "127.0.0.1");
    req_.keep_alive(true);
    req_.prepare_payload();
    // A long poll may rest unanswered for as long as the server holds it, so no timeout may cut it
    // off.
    stream_.expires_never();
    http::async_write(stream_, req_, [self, then = std::move(then)](beast::error_code ec, std::size_t) mutable {
      if (ec) return self->failed();
      // A Beast parser reads one message only, hence a new one for each reply. The buffer stays,
      // since it may already hold bytes that follow this reply.
      self->parser_.emplace();
      // 16 << 20 is 16 MiB; a larger body ends the read with an error.
      self->parser_->body_limit(16 << 20);
      http::async_read(self->stream_, self->buffer_, *self->parser_,
                       [self, then = std::move(then)](beast::error_code e, std::size_t) {
                         if (e) return self->failed();
                         // The reply lives in the parser and is gone once the next reply's parser
                         // replaces it, so the callback must take what it needs before then.
                         then(self->parser_->get());
                       });
    });
  }

  // Called when a write or read fails. Nothing reconnects: the connection's chain ends here, and
  // its load is missing for the rest of the run.
  void failed() {
    if (!shared_.stopping) ++tally_.errors;
  }

  asio::io_context& io_;
  Shared& shared_;
  Tally& tally_;
  beast::tcp_stream stream_;
  std::string local_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  std::optional<http::response_parser<http::string_body>> parser_;
};

// Polls one channel without pause: poll() asks, answered() reads the reply, remembers the position
// it gives and polls again. That position is what lets the next poll pick up messages published
// between two polls.
class Subscriber : public Connection {
 public:
  Subscriber(asio::io_context& io, Shared& shared, Tally& tally, std::string local, std::string channel, int who,
             std::atomic<int>& ready)
      : Connection(io, shared, tally, std::move(local)), channel_(std::move(channel)), who_(who), ready_(ready) {}

  void start() {
    auto self = std::static_pointer_cast<Subscriber>(shared_from_this());
    connectThen([self] { self->poll(); });
  }

 private:
  void poll() {
    if (shared_.stopping) return;
    http::request<http::string_body> req{http::verb::get, "", 11};
    if (shared_.o.target == "nchan") {
      req.target("/sub/" + channel_);
      // The very first poll has no position to send. Later ones return the Last-Modified and Etag
      // of the last good reply, which together mark the place in the channel.
      if (!lastModified_.empty()) {
        req.set(http::field::if_modified_since, lastModified_);
        req.set(http::field::if_none_match, etag_);
      }
    } else {
      // Subscriber number who_ of every room uses the same session, so there are as many sessions
      // as subscribers per room, not as connections.
      const auto& [uid, sid] = shared_.subSessions[static_cast<std::size_t>(who_)];
      req.target("/pubsub/subscribe/moxel/" + channel_ + "/" + token_ + "?uid=" + std::to_string(uid) + "&sid=" + sid);
    }
    // Counted once, and before the request is written: ready means about to poll, which is why
    // main waits a little longer after the last one.
    if (first_) {
      first_ = false;
      ++ready_;
    }
    auto self = std::static_pointer_cast<Subscriber>(shared_from_this());
    exchange(std::move(req), [self](const http::response<http::string_body>& res) { self->answered(res); });
  }

  void answered(const http::response<http::string_body>& res) {
    // Taken before the body is searched, so the bench's own parsing stays out of the latency; all
    // messages in one reply share this time.
    auto now = nowUs();
    const std::string& body = res.body();
    if (shared_.o.target == "nchan") {
      // Another status leaves the old position in place, so the next poll asks again from there.
      if (res.result() == http::status::ok) {
        lastModified_ = std::string(res[http::field::last_modified]);
        etag_ = std::string(res[http::field::etag]);
      }
    } else {
      auto t = between(body, "\"timetoken\":\"", '"');
      if (!t.empty()) token_ = t;
    }
    // What counts is the arrival: a message sent before the window but received in it is included.
    if (shared_.measuring) {
      ++tally_.replies;
      eachStamp(body, [&](std::int64_t sent) {
        ++tally_.deliveries;
        // Microseconds to milliseconds: sent at 10000 and received at 12500 makes 2.5 ms.
        tally_.latencyMs.push_back(static_cast<double>(now - sent) / 1000.0);
      });
    }
    poll();
  }

  std::string channel_;
  int who_;
  std::atomic<int>& ready_;
  bool first_ = true;
  std::string token_ = "0";
  std::string lastModified_, etag_;
};

// Publishes for its rooms in turn, each room `rate` times a second, one request at a time.
class Publisher : public Connection {
 public:
  Publisher(asio::io_context& io, Shared& shared, Tally& tally, std::string local, std::vector<std::string> channels)
      : Connection(io, shared, tally, std::move(local)), channels_(std::move(channels)), timer_(io) {}

  int thread = 0;  // which of the bench's threads runs it

  // Must run on the thread of this publisher's io_context; at is the time of the first message,
  // from which all later ones are scheduled.
  void start(Clock::time_point at) {
    next_ = at;
    auto self = std::static_pointer_cast<Publisher>(shared_from_this());
    connectThen([self] { self->wait(); });
  }

 private:
  void wait() {
    if (shared_.stopping) return;
    auto self = std::static_pointer_cast<Publisher>(shared_from_this());
    // If a slow reply has carried us past next_, the timer fires at once, and the publisher
    // catches up instead of skipping messages.
    timer_.expires_at(next_);
    timer_.async_wait([self](const boost::system::error_code& ec) {
      if (!ec) self->send();
    });
  }

  void send() {
    const std::string& ch = channels_[turn_];
    turn_ = (turn_ + 1) % channels_.size();
    // The rooms share one schedule: at rate 1 with 5 channels a message leaves every 1 / 1 / 5 =
    // 0.2 s, and each room gets its one a second.
    auto interval = std::chrono::duration<double>(1.0 / shared_.o.rate / static_cast<double>(channels_.size()));
    // Advanced from the planned time and not from now, so that delays do not add up and lower the
    // offered rate.
    next_ += std::chrono::duration_cast<Clock::duration>(interval);
    http::request<http::string_body> req;
    req.version(11);
    // Stamped before signing and sending, so the latency includes both, and the publish request's
    // way to the server.
    std::string stamp = std::to_string(nowUs());
    if (shared_.o.target == "nchan") {
      req.method(http::verb::post);
      req.target("/pub/" + ch);
      req.body() = "{\"t\":" + stamp + "}";
    } else {
      const auto& [uid, sid] = shared_.pubSession;
      std::string text =
          "{\"origin\":" + std::to_string(uid) + ",\"dest\":\"clients\",\"cmd\":\"note\",\"t\":" + stamp + "}";
      // The signature covers the plain text, while the URL below carries it percent-encoded.
      std::string sig = quarrimo::server::md5Hex(std::string(kSecret) + "/" + ch + "/" + text);
      req.method(http::verb::get);
      req.target("/pubsub/publish/moxel/" + ch + "/" + quarrimo::server::percentEncode(text) + "/" + sig +
                 "?uid=" + std::to_string(uid) + "&sid=" + sid);
    }
    auto self = std::static_pointer_cast<Publisher>(shared_from_this());
    exchange(std::move(req), [self](const http::response<http::string_body>& res) {
      // A refused publish counts as an error at any time, an accepted one only in the window.
      // Either way the next is scheduled only now, after the reply.
      if (res.result_int() >= 300)
        ++self->tally_.errors;
      else if (self->shared_.measuring)
        ++self->tally_.publishes;
      self->wait();
    });
  }

  std::vector<std::string> channels_;
  std::size_t turn_ = 0;
  asio::steady_timer timer_;
  Clock::time_point next_;
};

// ---- processes ----

using quarrimo::bench::CpuTime;
using quarrimo::bench::cpuTimeOf;

// Skips the six characters of the label; stol passes over the blanks and stops before the unit. A
// process that is gone gives 0.
long rssKbOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The process and its children (nginx's workers; taskset has exec'd into the server).
std::vector<pid_t> family(pid_t pid) {
  std::vector<pid_t> out{pid};
  // Lists only direct children of the main thread. If the file cannot be read, the process counts
  // alone.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child;
  while (in >> child) out.push_back(child);
  return out;
}

// CPU used since the processes began, so a window's use is the difference of two calls.
CpuTime cpuTime(pid_t pid) {
  CpuTime t;
  for (auto p : family(pid)) {
    auto one = cpuTimeOf(p);
    t.user += one.user;
    t.system += one.system;
  }
  return t;
}

// Pages shared between the processes are counted once for each of them.
long rssKb(pid_t pid) {
  long s = 0;
  for (auto p : family(pid)) s += rssKbOf(p);
  return s;
}

// Covers all threads of the bench but not its children, so the server's time stays out.
double selfCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Returns the child's pid, or 0 if it could not be started. A negative stdoutFd leaves it our
// standard output; extraEnv is added to the inherited environment. The program is looked up in
// PATH.
pid_t spawn(const std::vector<std::string>& args, int stdoutFd, const std::vector<std::string>& extraEnv = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const auto& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) return 0;
  return pid;
}

// Nginx reads its port from its configuration, so a number is needed beforehand. The kernel picks
// one, and the acceptor closes on return to let nginx bind it.
std::uint16_t freePort() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// Up to 200 tries 50 ms apart, about ten seconds, each on a new socket.
bool waitForPort(std::uint16_t port) {
  for (int i = 0; i < 200; ++i) {
    asio::io_context io;
    tcp::socket s(io);
    beast::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// For setting up only, before the threads run: each call opens its own connection and blocks.
// Network errors throw, while a reply that is not JSON comes back as a discarded value.
json blockingPost(std::uint16_t port, const std::string& target, const json& body) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req{http::verb::post, target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = body.dump();
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  return json::parse(res.body(), nullptr, false);
}

json blockingGet(std::uint16_t port, const std::string& target) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  return json::parse(res.body(), nullptr, false);
}

// Asks the server for a name, registers it and signs in. Only the sign-in's status is checked, but
// both replies are printed on failure, since a refused registration shows up there.
std::pair<std::int64_t, std::string> account(std::uint16_t port) {
  std::string name = blockingGet(port, "/dezedoviror/getname").value("name", "");
  json reg = blockingPost(port, "/dezedoviror/register",
                          {{"data",
                            {{"avatar_name", name},
                             {"avatar_id", 1},
                             {"background_id", 1},
                             {"user_status", "NAMED"},
                             {"password", "bench-pw"}}}});
  json login = blockingPost(port, "/dezedoviror/login", {{"data", {{"avatar_name", name}, {"password", "bench-pw"}}}});
  if (login.value("status", 0) != 200) {
    std::fprintf(stderr, "cannot sign %s in: %s / %s\n", name.c_str(), reg.dump().c_str(), login.dump().c_str());
    std::exit(1);
  }
  return {login["data"].value("user_id", std::int64_t{0}), login.value("sid", "")};
}

// Takes the element at the rounded-down rank: for 1000 samples and p = 0.99, 0.99 x 999 gives
// index 989. It reorders v, and p must lie between 0 and 1.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  Shared shared;
  Options& o = shared.o;
  // Options come strictly in pairs of name and value, so even the switch --count-allocs needs its
  // 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--target")
      o.target = v;
    else if (k == "--rooms")
      o.rooms = std::stoi(v);
    else if (k == "--subscribers")
      o.subscribers = std::stoi(v);
    else if (k == "--rate")
      o.rate = std::stod(v);
    else if (k == "--seconds")
      o.seconds = std::stoi(v);
    else if (k == "--warmup")
      o.warmup = std::stoi(v);
    else if (k == "--server-cpu")
      o.serverCpu = std::stoi(v);
    else if (k == "--threads")
      o.threads = std::stoi(v);
    else if (k == "--rooms-per-publisher")
      o.roomsPerPublisher = std::stoi(v);
    else if (k == "--gameserver")
      o.gameserver = v;
    else if (k == "--nginx")
      o.nginx = v;
    else if (k == "--redis")
      o.redis = v;
    else if (k == "--postgres")
      o.postgres = v;
    else if (k == "--count-allocs")
      o.countAllocs = v == "1";
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (o.target != "gameserver" && o.target != "nchan") {
    std::fprintf(stderr, "--target is gameserver or nchan\n");
    return 2;
  }
  // Every subscriber holds a socket here and another in the server. A child inherits the limit, so
  // it is raised before the server starts.
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  // A write to a connection the server has closed should come back as an error, not kill the
  // bench.
  signal(SIGPIPE, SIG_IGN);

  auto dir = std::filesystem::temp_directory_path() / ("pubsub_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string cpu = std::to_string(o.serverCpu);
  pid_t server = 0;
  if (o.target == "nchan") {
    shared.port = freePort();
    std::ifstream in(o.confTemplate);
    std::string conf((std::istreambuf_iterator<char>(in)), {});
    // Replaces every occurrence, searching from the start each time, so a value must not contain
    // its own placeholder.
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"@PREFIX@", dir.string()}, {"@PORT@", std::to_string(shared.port)}})
      for (auto at = conf.find(key); at != std::string::npos; at = conf.find(key)) conf.replace(at, key.size(), value);
    std::ofstream(dir / "nginx.conf") << conf;
    server = spawn({"taskset", "-c", cpu, o.nginx, "-p", dir.string(), "-c", (dir / "nginx.conf").string()}, -1);
    if (!server || !waitForPort(shared.port)) {
      std::fprintf(stderr, "nginx did not start (see %s/error.log)\n", dir.c_str());
      return 1;
    }
  } else {
    // A handful of accounts carries the whole load, and one of them sends every publish, so limits
    // per player or address would throttle the run instead of the server's speed.
    std::ofstream(dir / "server.json") << R"({"secret_key": ")" << kSecret
                                       << R"(", "password_hash": "fast", "log_requests": false,
                 "channel_log_size": 16, "max_connections": 1000000, "max_parked_polls": 1000000,
                 "max_connections_per_address": 1000000,
                 "rate_limits": {"publish": {"max": 1000000000, "per_s": 10}},
                 "max_channels_per_player": 1000000000, "max_polls_per_player": 1000000000})";
    int out[2];
    if (pipe(out) != 0) return 1;
    std::vector<std::string> args = {"taskset", "-c", cpu,        o.gameserver,
                                     "--port",  "0",  "--config", (dir / "server.json").string()};
    if (!o.postgres.empty())
      args.insert(args.end(), {"--postgres", o.postgres});
    else
      args.insert(args.end(), {"--db", (dir / "social.db").string()});
    if (!o.redis.empty()) args.insert(args.end(), {"--redis", o.redis});
    std::vector<std::string> env;
    if (o.countAllocs)
      env = {std::string("LD_PRELOAD=") + COUNT_ALLOCS_PATH, "COUNT_ALLOCS_FILE=" + (dir / "allocs").string()};
    server = spawn(args, out[1], env);
    // With our copy of the write end closed, a server that dies before printing ends the read
    // below; otherwise it would wait forever.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    auto colon = line.rfind(':');
    if (!server || colon == std::string::npos) {
      std::fprintf(stderr, "gameserver did not start: %s\n", line.c_str());
      return 1;
    }
    // The server chose its port itself (--port 0) and names it after the last colon of its first
    // line.
    shared.port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
    for (int s = 0; s < o.subscribers; ++s) shared.subSessions.push_back(account(shared.port));
    shared.pubSession = account(shared.port);
  }
  // After the accounts are made and before any subscriber connects, so that the growth from here
  // on is the subscribers' share.
  long baseKb = rssKb(server);

  // Each thread owns a share of the rooms: their subscribers and their publishers.
  const int threads = std::max(1, o.threads);
  // One thread runs each context, so the handlers of its connections never overlap and need no
  // locks.
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<Tally> tallies(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) ios.push_back(std::make_unique<asio::io_context>(1));
  std::atomic<int> ready{0};
  std::vector<std::shared_ptr<Publisher>> publishers;
  int connections = 0;
  // 500 connections to an address, then the next, so that no address runs out of source ports:
  // connections 0 to 499 end in 2, 500 to 999 in 3. After 100000 it begins again at 2.
  auto local = [&] { return "127.0.0." + std::to_string(2 + (connections++ / 500) % 200); };
  for (int t = 0; t < threads; ++t) {
    auto& io = *ios[static_cast<std::size_t>(t)];
    auto& tally = tallies[static_cast<std::size_t>(t)];
    std::vector<std::string> mine;
    // Deals the rooms out in turn: with 4 threads and 10 rooms, thread 1 gets 1, 5 and 9.
    for (int r = t; r < o.rooms; r += threads) {
      std::string ch = "room" + std::to_string(r);
      mine.push_back(ch);
      for (int s = 0; s < o.subscribers; ++s) {
        auto sub = std::make_shared<Subscriber>(io, shared, tally, local(), ch, s, ready);
        asio::post(io, [sub] { sub->start(); });
      }
    }
    // One publisher connection per few rooms, so that a slow reply holds up few rooms and
    // the publishers are not what limits the rate.
    auto perPublisher = static_cast<std::size_t>(std::max(1, o.roomsPerPublisher));
    // Twelve rooms at five each make shares of 5, 5 and 2. No share is empty, which the
    // publisher's modulo relies on.
    for (std::size_t i = 0; i < mine.size(); i += perPublisher) {
      std::vector<std::string> share(
          mine.begin() + static_cast<std::ptrdiff_t>(i),
          mine.begin() + static_cast<std::ptrdiff_t>(std::min(mine.size(), i + perPublisher)));
      publishers.push_back(std::make_shared<Publisher>(io, shared, tally, local(), std::move(share)));
      publishers.back()->thread = t;
    }
  }
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // Keeps run() from returning in moments without work; only stop() ends it.
      auto guard = asio::make_work_guard(*ios[static_cast<std::size_t>(t)]);
      ios[static_cast<std::size_t>(t)]->run();
    });

  const int total = o.rooms * o.subscribers;
  // A subscriber that could not connect never becomes ready, so the wait is bounded and the run
  // goes on without it.
  auto until = Clock::now() + std::chrono::seconds(60);
  while (ready < total && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the last polls reach the server
  // The polls are parked and nothing has been published yet: this less the base, divided by the
  // subscribers, is the memory per subscriber.
  long heldKb = rssKb(server);

  auto startAt = Clock::now() + std::chrono::milliseconds(100);
  // At rate 1 with 20 publishers, number 10 starts 10 / 20 / 1 / 20 s = 25 ms after the first, so
  // they do not all send at once.
  for (std::size_t i = 0; i < publishers.size(); ++i) {
    auto p = publishers[i];
    // Spread the publishers' phases over one interval.
    auto phase = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(i) / static_cast<double>(publishers.size()) / o.rate / 20.0));
    asio::post(*ios[static_cast<std::size_t>(p->thread)], [p, at = startAt + phase] { p->start(at); });
  }
  std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
  // Removes the old file so that its return marks a fresh count, signals the server and waits up
  // to about 200 ms. Call it only when counting: without a handler, SIGUSR2 ends a process by
  // default.
  auto allocsSoFar = [&]() -> double {
    std::filesystem::remove(dir / "allocs");
    kill(server, SIGUSR2);
    for (int i = 0; i < 100 && !std::filesystem::exists(dir / "allocs"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The file exists a moment before its number is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double n = 0;
    std::ifstream(dir / "allocs") >> n;
    return n;
  };
  // Read before the first CPU figure and, at the end, after the last, so that the cost of counting
  // stays out of the CPU measured.
  double allocs0 = o.countAllocs ? allocsSoFar() : 0;
  CpuTime cpu0 = cpuTime(server);
  double self0 = selfCpuSeconds();
  auto t0 = Clock::now();
  shared.measuring = true;
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  shared.measuring = false;
  // Rates divide by the time that really passed, since a sleep may run over.
  double window = std::chrono::duration<double>(Clock::now() - t0).count();
  CpuTime cpu1 = cpuTime(server);
  double self1 = selfCpuSeconds();
  double allocs1 = o.countAllocs ? allocsSoFar() : 0;
  long endKb = rssKb(server);

  // Set before the server is told to end, so that the connections it drops are not counted as
  // errors.
  shared.stopping = true;
  kill(server, SIGTERM);
  for (auto& io : ios) io->stop();
  // The tallies have no lock; only after the joins may main read them.
  for (auto& w : workers) w.join();
  int status = 0;
  waitpid(server, &status, 0);

  std::vector<double> all;
  long deliveries = 0, publishes = 0, errors = 0, replies = 0;
  for (auto& t : tallies) {
    replies += t.replies;
    all.insert(all.end(), t.latencyMs.begin(), t.latencyMs.end());
    deliveries += t.deliveries;
    publishes += t.publishes;
    errors += t.errors;
  }
  // percentile() only permutes its input, so the second call is right whatever order the first
  // left behind.
  std::vector<double> copy = all;
  double p50 = percentile(copy, 0.50), p99 = percentile(copy, 0.99);
  double mx = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
  std::printf("target %s, %d rooms x %d subscribers, %.2f publishes per room per second\n", o.target.c_str(), o.rooms,
              o.subscribers, o.rate);
  // Offered is rooms x rate, expected that times the subscribers: 100 rooms at rate 1 with 6 each
  // make 100 and 600 a second. A shortfall means that server or bench did not keep up.
  std::printf("publishes/s %.0f (offered %.0f), deliveries/s %.0f (expected %.0f), errors %ld\n",
              static_cast<double>(publishes) / window, o.rooms * o.rate, static_cast<double>(deliveries) / window,
              o.rooms * o.rate * o.subscribers, errors);
  std::printf("latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p50, p99, mx);
  std::printf("server CPU %.1f %%, memory %.1f MB held (%.2f KB per subscriber over %.1f MB before), at end %.1f MB\n",
              100.0 * (cpu1.total() - cpu0.total()) / window, static_cast<double>(heldKb) / 1024.0,
              static_cast<double>(heldKb - baseKb) / total, static_cast<double>(baseKb) / 1024.0,
              static_cast<double>(endKb) / 1024.0);
  std::printf("bench CPU %.1f %%\n", 100.0 * (self1 - self0) / window);
  // A request is an accepted publish or an answered poll within the window; with none, the figures
  // per request are left out to avoid dividing by zero.
  double requests = static_cast<double>(publishes + replies);
  if (requests > 0)
    std::printf("server CPU per request %.2f us (user %.2f, system %.2f; %.0f requests/s)\n",
                1e6 * (cpu1.total() - cpu0.total()) / requests, 1e6 * (cpu1.user - cpu0.user) / requests,
                1e6 * (cpu1.system - cpu0.system) / requests, requests / window);
  if (o.countAllocs && requests > 0)
    std::printf("server allocations per request %.2f\n", (allocs1 - allocs0) / requests);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // The results are printed even so; the code 3 tells a script that some exchanges failed.
  return errors > 0 ? 3 : 0;
}
