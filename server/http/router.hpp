#pragma once
// The route table: path patterns of literal segments and ":name" parts, each with a method and
// a handler. Unknown paths and wrong methods get an error reply, never a 404 status (which our
// clients read as refused credentials).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/http/request.hpp"

namespace quarrimo::server {

using Handler = std::function<void(Request&, Respond)>;
using SyncHandler = std::function<Reply(const Request&)>;

class Router {
 public:
  // `method` is "GET", "POST" or "*" (any); `pattern` like "dezedoviror/user/view/:name".
  void add(std::string method, const std::string& pattern, Handler handler);
  void addSync(std::string method, const std::string& pattern, SyncHandler handler);

  // Finds the route, fills request.params and runs the handler; answers an error itself when
  // no route fits. A handler that throws is answered 500 through `failed` (the HTTP layer
  // answers a request only once, so one that replied before it threw is not answered twice).
  void dispatch(Request& request, Respond respond, const Respond& failed) const;
  // As above, answering 500 through a copy of `respond`.
  void dispatch(Request& request, Respond respond) const;

  // As dispatch(), but a handler that throws is logged and HandlerFailed thrown for the
  // caller to answer (so that no copy of `respond` is made).
  struct HandlerFailed {};
  void route(Request& request, Respond respond) const;

  // Holds requests back until they can be routed: `ready` tells whether one can be now; if
  // not, `wait` is called, and the request is routed once it calls `resume` (on the event
  // thread; the request must still be there, as the HTTP layer keeps it until answered).
  struct Gate {
    std::function<bool(const Request&)> ready;
    std::function<void(const Request&, std::function<void()> resume)> wait;
  };
  void setGate(Gate gate) { gate_ = std::move(gate); }

 private:
  struct Route {
    std::string method;
    std::vector<std::string> parts;  // literal, or ":name"
    std::vector<std::size_t> names;  // which parts are ":name"
    Handler handler;
    bool matches(const std::vector<std::string>& segments) const;
  };
  // Routes by their number of segments, in the order they were added; a route's texts stay
  // where they are, as requests hold views of its ":name" parts.
  std::vector<std::vector<std::unique_ptr<Route>>> bySize_;
  Gate gate_;
  void run(Request& request, Respond respond) const;
};

}  // namespace quarrimo::server
