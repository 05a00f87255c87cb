/*
 * Maps a parsed request to its handler and sees that a handler's exception becomes a 500 reply.
 * Patterns are split once, when added, and filed by their number of parts, so run() compares a
 * request just with routes of its own length. Requests enter through dispatch() or route(), may
 * wait at the gate, and reach run(), which fills the params and calls the handler. `respond` is
 * moved along this path, so whoever may have to answer after a failure needs a callback of its
 * own.
 */
#include "server/http/router.hpp"

#include <cstdio>

namespace quarrimo::server {

namespace {

// Empty parts are skipped, so "/a/b/" and "a/b" give the same list, and each part has a first
// character for front() to read.
std::vector<std::string> splitPattern(const std::string& pattern) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= pattern.size()) {
    auto slash = pattern.find('/', at);
    if (slash == std::string::npos) slash = pattern.size();
    if (slash > at) parts.push_back(pattern.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

}  // namespace

// The caller must pass as many segments as the route has parts. An empty segment does not fill a
// ":name" part.
bool Router::Route::matches(const std::vector<std::string>& segments) const {
  // Same length already; literal parts compare as they are, no hashing.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].front() == ':') {
      if (segments[i].empty()) return false;
    } else if (parts[i] != segments[i]) {
      return false;
    }
  }
  return true;
}

void Router::add(std::string method, const std::string& pattern, Handler handler) {
  Route route{std::move(method), splitPattern(pattern), {}, std::move(handler)};
  for (std::size_t i = 0; i < route.parts.size(); ++i)
    if (route.parts[i].front() == ':') route.names.emplace_back(i);
  std::size_t length = route.parts.size();
  if (bySize_.size() <= length) bySize_.resize(length + 1);
  // The Route lives on the heap, so the views that requests hold of its parts stay valid when this
  // list grows.
  bySize_[length].push_back(std::make_unique<Route>(std::move(route)));
}

void Router::addSync(std::string method, const std::string& pattern, SyncHandler handler) {
  add(std::move(method), pattern, [h = std::move(handler)](Request& request, Respond respond) { respond(h(request)); });
}

void Router::route(Request& request, Respond respond) const {
  if (gate_.ready && !gate_.ready(request)) {
    gate_.wait(request, [this, &request, respond = std::move(respond)]() mutable {
      // This may run after route() has returned, with no dispatch() left to catch HandlerFailed,
      // so the 500 goes out through a copy kept here.
      Respond keep = respond;
      try {
        run(request, std::move(respond));
      } catch (const HandlerFailed&) {
        keep(errorReply(500, "internal error"));
      }
    });
    return;
  }
  run(request, std::move(respond));
}

void Router::run(Request& request, Respond respond) const {
  bool pathKnown = false;
  if (request.segments.size() < bySize_.size()) {
    for (const auto& route : bySize_[request.segments.size()]) {
      if (!route->matches(request.segments)) continue;
      pathKnown = true;
      // The search goes on after a wrong method, since a later route may have the same path with
      // the right one. The first route added that fits both wins.
      if (route->method != "*" && route->method != request.method) continue;
      request.params.clear();
      // The name is stored without its colon, next to its position: "dezedoviror/user/view/:name"
      // gives ("name", 3).
      for (std::size_t i : route->names) request.params.emplace_back(std::string_view(route->parts[i]).substr(1), i);
      try {
        route->handler(request, std::move(respond));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "handler for %s failed: %s\n", loggablePath(request.path).c_str(), e.what());
        throw HandlerFailed{};
      }
      return;
    }
  }
  if (pathKnown)
    respond(errorReply(405, "method " + request.method + " not allowed here"));
  else
    respond(errorReply(400, "unknown request"));
}

void Router::dispatch(Request& request, Respond respond, const Respond& failed) const {
  try {
    route(request, std::move(respond));
  } catch (const HandlerFailed&) {
    failed(errorReply(500, "internal error"));
  }
}

void Router::dispatch(Request& request, Respond respond) const {
  // Copied before the move below, which may leave `respond` empty.
  Respond keep = respond;
  dispatch(request, std::move(respond), keep);
}

}  // namespace quarrimo::server
