#pragma once
// Helpers of the server tests: a blocking HTTP client, a server running in-process on its own
// thread, accounts, signed publishes, and a loop that runs bots until something holds.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <sqlite3.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "server/app/game_server.hpp"
#include "server/crypto/digest.hpp"
#include "server/http/request.hpp"
#include "server/redis/redis_client.hpp"
#include "tests/server/services.hpp"

namespace quarrimo::servertest {

using nlohmann::json;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

inline const char* kSecret = "test_secret_key_xyz";

// One request on a fresh connection; the reply body as JSON (null when it is not JSON).
inline json httpRequest(std::uint16_t port, http::verb method, const std::string& target, const std::string& body = {},
                        int* httpStatus = nullptr, std::string* rawBody = nullptr) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  stream.expires_after(std::chrono::seconds(30));
  http::request<http::string_body> req{method, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (method == http::verb::post) {
    req.set(http::field::content_type, "application/json");
    req.body() = body;
  }
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 << 20);
  http::read(stream, buffer, parser);
  auto res = parser.release();
  if (httpStatus) *httpStatus = static_cast<int>(res.result_int());
  if (rawBody) *rawBody = res.body();
  beast::error_code ec;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  return json::parse(res.body(), nullptr, false);
}

inline json get(std::uint16_t port, const std::string& target) { return httpRequest(port, http::verb::get, target); }
inline json post(std::uint16_t port, const std::string& target, const json& body) {
  return httpRequest(port, http::verb::post, target, body.dump());
}

inline json unlimitedRates() {
  json rates = json::object();
  for (const char* name :
       {"login", "register", "guest_name", "install", "modify", "news_post", "friend_request", "publish"})
    rates[name] = {{"max", 1000000}};
  return rates;
}

inline json testConfig() {
  return json{{"secret_key", kSecret},
              {"game_name", "moxel"},
              {"password_hash", "fast"},
              {"log_requests", false},
              {"poll_timeout_ms", 400},
              {"heartbeat_expiry_ms", 1500},
              {"room_sweep_ms", 50},
              {"channel_log_size", 8},
              {"login_max_failures", 3},
              {"login_lockout_s", 900},
              // Tests are one caller doing a lot; those about the limits set them back.
              {"login_caller_max_failures", 100000},
              {"login_account_max_failures", 100000},
              {"rate_limits", unlimitedRates()},
              {"max_channels_per_player", 1000000},
              {"max_polls_per_player", 1000000},
              {"shutdown_grace_ms", 50}};
}

inline bool onSharedBackends() {
  const char* b = std::getenv("QUARRIMO_TEST_BACKENDS");
  return b && std::string(b) == "shared";
}

// A whole server in this process, on a thread of its own.
class InProcessServer {
 public:
  // `dir` names a folder of an earlier server to start on its database again; `redisUrl`
  // keeps the channels in that Redis; `beforeStart` is given the server before it starts.
  explicit InProcessServer(json config = testConfig(), std::filesystem::path dir = {}, const std::string& redisUrl = {},
                           const std::function<void(server::GameServer&)>& beforeStart = {}) {
    static int counter = 0;
    keepDir_ = !dir.empty();
    dir_ = keepDir_ ? dir
                    : std::filesystem::temp_directory_path() /
                          ("gameserver_test_" + processTag() + "_" + std::to_string(counter++));
    // A folder of our name left by a process that died is not ours to start on.
    if (!keepDir_) std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::string error;
    std::string store = dbPath(), redis = redisUrl;
    if (onSharedBackends() || std::filesystem::exists(dir_ / "postgres.url")) sharedBackends(config, store, redis);
    auto cfg = server::Config::fromJson(config, error);
    EXPECT_TRUE(cfg) << error;
    server_ = std::make_unique<server::GameServer>(io_, *cfg);
    if (!redis.empty()) server_->useRedis(redis);
    if (beforeStart) beforeStart(*server_);
    bool ok = server_->start(store, 0, error);
    EXPECT_TRUE(ok) << error;
    port_ = server_->port();
    // A server that did not start may hold connections its shutdown does not close: its loop
    // would never end, and the test would hang instead of failing.
    if (ok) thread_ = std::thread([this] { io_.run(); });
  }
  ~InProcessServer() {
    stop();
    std::error_code ec;
    if (!keepDir_ && !keep_) std::filesystem::remove_all(dir_, ec);
  }
  // Leaves the folder for a later server (which then owns it).
  void keepFiles() { keep_ = true; }

  void stop() {
    if (!thread_.joinable()) return;
    asio::post(io_, [this] { server_->shutdown(); });
    thread_.join();
    server_->social().shutdown();
    server_.reset();
  }

  std::uint16_t port() const { return port_; }
  std::string dbPath() const { return (dir_ / "social.db").string(); }
  const std::filesystem::path& dir() const { return dir_; }

  // Runs `fn` on the server's thread and waits for it.
  template <typename Fn>
  void onServer(Fn fn) {
    if (!thread_.joinable()) {
      ADD_FAILURE() << "the server is not running";
      return;
    }
    std::promise<void> done;
    asio::post(io_, [&] {
      fn(*server_);
      done.set_value();
    });
    done.get_future().wait();
  }

 private:
  // Under QUARRIMO_TEST_BACKENDS=shared every server of the tests keeps its accounts in
  // PostgreSQL and its channels in Redis, so that the same tests check both. What a server
  // is given is noted in its folder, so that a server started again on it (or a second
  // server started on the same folder) finds the same database and channels.
  void sharedBackends(json& config, std::string& store, std::string& redis) {
    auto& services = TestServices::instance();
    auto note = [this](const char* file, const std::function<std::string()>& make) {
      auto path = dir_ / file;
      std::string value;
      if (std::ifstream in(path); in) std::getline(in, value);
      if (value.empty()) {
        value = make();
        std::ofstream(path) << value << "\n";
      }
      return value;
    };
    store = note("postgres.url", [&] { return services.freshDatabase(); });
    config["redis_prefix"] = note("redis.prefix", [this] { return "t:" + dir_.filename().string() + ":"; });
    if (redis.empty()) redis = services.redisUrl();
  }

  asio::io_context io_{1};
  std::unique_ptr<server::GameServer> server_;
  std::thread thread_;
  std::filesystem::path dir_;
  bool keepDir_ = false;
  bool keep_ = false;
  std::uint16_t port_ = 0;
};

// A new folder for servers that share one store: started on it, each finds the same new
// PostgreSQL database (and, under the shared backends, the same Redis prefix).
inline std::filesystem::path sharedServersFolder(const std::string& name) {
  static int counter = 0;
  auto dir = std::filesystem::temp_directory_path() / (name + "_" + processTag() + "_" + std::to_string(counter++));
  // A folder of our name left by a process that died is not ours to start on.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "postgres.url") << TestServices::instance().freshDatabase() << "\n";
  return dir;
}

// The host and port of a Redis address.
inline std::pair<std::string, int> redisHostAndPort(const std::string& url) {
  std::string host;
  int port = 0;
  EXPECT_TRUE(server::parseRedisUrl(url, host, port)) << url;
  return {host, port};
}

// Runs redis-cli with `args` against the Redis at `url`, its replies unseen (and, `quiet`, its
// complaints too); its exit status, 0 when Redis answered.
inline int runRedisCli(const std::string& url, const std::string& args, bool quiet = false) {
  auto [host, port] = redisHostAndPort(url);
  std::string cmd = "redis-cli -h " + host + " -p " + std::to_string(port) + " " + args + " >/dev/null";
  if (quiet) cmd += " 2>&1";
  return std::system(cmd.c_str());
}

// Where a server keeps its rows: its PostgreSQL database under the shared backends, else its
// SQLite file. For the tests that look at what was stored, behind the server's back.
inline std::string storeOf(const InProcessServer& server) {
  std::string url;
  if (std::ifstream in(server.dir() / "postgres.url"); in) std::getline(in, url);
  return url.empty() ? server.dbPath() : url;
}

// Runs one statement in that store; the first column of its first row ("" when none).
inline std::string queryStore(const std::string& store, const std::string& sql) {
  std::string value;
  if (store.rfind("postgres", 0) == 0) {
    PGconn* conn = PQconnectdb(store.c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    auto status = PQresultStatus(r);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(conn) << sql;
    if (status == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
    PQclear(r);
    PQfinish(conn);
    return value;
  }
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << sql;
  int step = st ? sqlite3_step(st) : SQLITE_ERROR;
  EXPECT_TRUE(step == SQLITE_ROW || step == SQLITE_DONE) << sqlite3_errmsg(db) << sql;
  if (step == SQLITE_ROW && sqlite3_column_text(st, 0)) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return value;
}

inline std::int64_t queryNumber(const std::string& store, const std::string& sql) {
  std::string v = queryStore(store, sql);
  return v.empty() ? -1 : std::stoll(v);
}

inline std::int64_t secondsAgo(std::int64_t seconds) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
         seconds;
}

struct Account {
  std::int64_t uid = 0;
  std::string sid;
  std::string name;
  std::string password;
  std::string auth() const { return "?uid=" + std::to_string(uid) + "&sid=" + sid; }
};

inline Account makeAccount(std::uint16_t port, const std::string& name, const std::string& password,
                           const std::string& status = "NAMED", const std::string& device = "dev-x") {
  Account a;
  a.name = name;
  a.password = password;
  json reg = post(port, "/dezedoviror/register",
                  {{"data",
                    {{"avatar_name", name},
                     {"avatar_id", 2},
                     {"background_id", 3},
                     {"user_status", status},
                     {"device_id", device},
                     {"password", password},
                     {"email", name + "@example.org"},
                     {"birthdate", "2015-04-01"}}}});
  EXPECT_EQ(reg.value("status", 0), 200) << reg;
  json login = post(port, "/dezedoviror/login", {{"data", {{"avatar_name", name}, {"password", password}}}});
  EXPECT_EQ(login.value("status", 0), 200) << login;
  a.uid = login["data"].value("user_id", std::int64_t{0});
  a.sid = login.value("sid", "");
  return a;
}

// A name the server offers and then holds for this caller, so that no bot signing in meanwhile
// is given it (a fixed name may be drawn for a bot's guest account first).
inline std::string freshName(std::uint16_t port) { return get(port, "/dezedoviror/getname").value("name", ""); }

inline std::string publishTarget(const std::string& channel, const json& message, const std::string& secret = kSecret,
                                 const std::string& game = "moxel") {
  std::string text = message.dump();
  std::string sig = secret.empty() ? "0" : server::md5Hex(secret + "/" + channel + "/" + text);
  return "/pubsub/publish/" + game + "/" + server::percentEncode(channel) + "/" + server::percentEncode(text) + "/" +
         sig;
}

inline json publish(std::uint16_t port, const Account& a, const std::string& channel, const json& message) {
  return get(port, publishTarget(channel, message) + a.auth());
}

inline json subscribe(std::uint16_t port, const Account& a, const std::string& channel, const std::string& token) {
  return get(port, "/pubsub/subscribe/moxel/" + server::percentEncode(channel) + "/" + token + a.auth());
}

// Runs the io_context until `done` holds or `timeoutMs` has passed; returns whether it held.
inline bool runUntil(asio::io_context& io, const std::function<bool()>& done, int timeoutMs = 15000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    io.run_for(std::chrono::milliseconds(5));
    if (io.stopped()) io.restart();
  }
  return true;
}

}  // namespace quarrimo::servertest
