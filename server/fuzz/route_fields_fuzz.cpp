// The JSON fields, path parameters and query of every route: "METHOD TARGET\nBODY" through the
// whole server's route table. In the target "$AUTH" becomes the query of a signed-in account
// ("uid=..&sid=.."), "$ME" its user id and "$FRIEND" the id of its friend, and in the body
// "$NAME" its name, so that the fuzzer gets past the session check to the fields.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "server/fuzz/app_harness.hpp"

using namespace quarrimo::fuzz;

namespace {

struct World {
  App app;
  Account me, friend_;

  World() {
    me = app.signUp();
    friend_ = app.signUp();
    befriend();
  }

  void befriend() {
    auto ask = [this](const Account& from, const Account& to, const char* action) {
      app.call("POST", "/dezedoviror/friend/" + std::string(action) + "?" + from.query(),
               json{{"data", {{"friend_id", to.uid}}}}.dump());
    };
    ask(me, friend_, "add");
    ask(friend_, me, "approve");
  }

  // The accounts again where a request ended a session or deleted an account.
  void mend() {
    Account m = app.keep(me), f = app.keep(friend_);
    bool changed = m.uid != me.uid || f.uid != friend_.uid;
    me = m;
    friend_ = f;
    if (changed) befriend();
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

const std::set<int> kStatuses{200, 400, 401, 403, 404, 405, 406, 409, 413, 429, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  std::string input(reinterpret_cast<const char*>(data), size);
  auto space = input.find(' ');
  if (space == std::string::npos) return 0;
  auto newline = input.find('\n', space);
  std::string method = input.substr(0, space);
  std::string target = input.substr(space + 1, newline == std::string::npos ? std::string::npos : newline - space - 1);
  std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  // A held poll waits for its timeout: the time token target fuzzes those.
  if (target.find("/pubsub/subscribe/") != std::string::npos) return 0;
  target = replaceAll(target, "$AUTH", w.me.query());
  target = replaceAll(target, "$ME", std::to_string(w.me.uid));
  target = replaceAll(target, "$FRIEND", std::to_string(w.friend_.uid));
  body = replaceAll(body, "\"$ME\"", std::to_string(w.me.uid));
  body = replaceAll(body, "\"$FRIEND\"", std::to_string(w.friend_.uid));
  body = replaceAll(body, "$NAME", w.me.name);
  auto reply = w.app.call(method, target, body);
  int status = reply.value("status", 0);
  if (!kStatuses.count(status)) fault("unexpected status " + std::to_string(status) + " for " + method + " " + target);
  if (status != 200 && !reply.contains("err")) fault("an error reply without err for " + method + " " + target);
  w.mend();
  return 0;
}
