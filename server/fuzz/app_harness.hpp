#pragma once
// What the fuzz targets of the routes share: the whole server in this process on a fresh SQLite
// file, driven through its route table without a socket, with signed-in accounts to send from.
// A finding is a crash, a sanitizer report, or one of these faults, which abort():
//   - a handler that throws (the route table answers it 500 "internal error"),
//   - a request answered twice, or not within 20 seconds.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "server/app/game_server.hpp"
#include "server/config.hpp"
#include "server/http/request.hpp"

namespace quarrimo::fuzz {

using nlohmann::json;

inline constexpr const char* kSecret = "fuzz_secret";
inline constexpr const char* kPassword = "fuzz-password";

// A fuzzer is one caller sending a great deal: no rate limit may end the run early.
inline json fuzzConfig() {
  json rates = json::object();
  for (const char* name :
       {"login", "register", "guest_name", "install", "modify", "news_post", "friend_request", "publish"})
    rates[name] = {{"max", 1000000000}};
  return json{{"secret_key", kSecret},
              {"password_hash", "fast"},
              {"log_requests", false},
              {"poll_timeout_ms", 50},
              {"heartbeat_expiry_ms", 3600000},
              {"room_sweep_ms", 60000},
              {"login_max_failures", 1000000000},
              {"login_caller_max_failures", 1000000000},
              {"login_account_max_failures", 1000000000},
              {"rate_limits", rates},
              {"max_channels_per_player", 1000000000},
              {"max_polls_per_player", 1000000000},
              {"shutdown_grace_ms", 0}};
}

struct Account {
  std::int64_t uid = 0;
  std::string sid;
  std::string name;
  // "uid=N&sid=S", for a request's query.
  std::string query() const { return "uid=" + std::to_string(uid) + "&sid=" + sid; }
};

[[noreturn]] inline void fault(const std::string& what) {
  std::fprintf(stderr, "FAULT: %s\n", what.c_str());
  std::abort();
}

class App {
 public:
  App() {
    dir_ = std::filesystem::temp_directory_path() / ("quarrimo_fuzz_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::string error;
    auto config = server::Config::fromJson(fuzzConfig(), error);
    if (!config) fault("config: " + error);
    server_ = std::make_unique<server::GameServer>(io_, *config);
    if (!server_->start((dir_ / "social.db").string(), 0, error)) fault("start: " + error);
    // The fuzzer ends with exit(), past every destructor: the folder goes then.
    static const std::filesystem::path* folder = new std::filesystem::path(dir_);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*folder, ec);
    });
  }

  server::GameServer& server() { return *server_; }

  // One request as the HTTP layer would hand it over; its reply.
  server::Reply call(const std::string& method, std::string_view target, std::string body = {},
                     const std::string& caller = "127.0.0.1") {
    server::Request request;
    if (!server::parseTarget(target, request)) return server::errorReply(400, "malformed request path or query");
    request.method = method;
    request.body = std::move(body);
    request.contentType = "application/json";
    request.remote = caller;
    request.caller = caller;
    auto got = std::make_shared<std::optional<server::Reply>>();
    std::string path = server::loggablePath(request.path);
    server_->router().dispatch(request, [got, path](server::Reply reply) {
      if (*got) fault("answered twice: " + path);
      *got = std::move(reply);
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!*got) {
      if (io_.stopped()) io_.restart();
      io_.run_one_for(std::chrono::milliseconds(100));
      if (std::chrono::steady_clock::now() > deadline) fault("not answered: " + path);
    }
    // Work the handler left behind (a flush of held polls) runs before the next request.
    io_.poll();
    server::Reply reply = std::move(**got);
    // A raw reply (its text built once for many connections) is read as the JSON it holds.
    if (const auto* raw = server::rawText(reply))
      reply = server::Reply::parse(std::string_view(*raw).substr(1), nullptr, false);
    if (!reply.is_object() || !reply.contains("status")) fault("reply without status: " + path);
    if (reply.value("err", "") == "internal error") fault("a handler threw: " + path);
    return reply;
  }

  // A new guest account, signed in.
  Account signUp() {
    Account a;
    auto name = call("GET", "/dezedoviror/getguestname");
    a.name = name.value("name", "");
    json data{{"avatar_name", a.name},
              {"avatar_id", 1},
              {"background_id", 1},
              {"password", kPassword},
              {"user_status", "GUEST"}};
    auto reg = call("POST", "/dezedoviror/register", json{{"data", data}}.dump());
    if (reg.value("status", 0) != 200) fault("register: " + reg.dump());
    a.uid = reg.value("user_id", std::int64_t{0});
    auto login =
        call("POST", "/dezedoviror/login", json{{"data", {{"user_id", a.uid}, {"password", kPassword}}}}.dump());
    if (login.value("status", 0) != 200) fault("login: " + login.dump());
    a.sid = login.value("sid", "");
    return a;
  }

  bool signedIn(const Account& a) {
    server::Request r;
    server::parseTarget("/x?" + a.query(), r);
    return server_->social().authenticate(r).has_value();
  }

  // `a` again if its session still works (a fuzzed request may have ended it or deleted the
  // account), else a new account.
  Account keep(const Account& a) { return signedIn(a) ? a : signUp(); }

 private:
  boost::asio::io_context io_{1};
  std::filesystem::path dir_;
  std::unique_ptr<server::GameServer> server_;
};

// Every occurrence of `from` in `text` replaced by `to`.
inline std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace quarrimo::fuzz
