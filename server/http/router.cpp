#include "server/http/router.hpp"

#include <cstdio>
#include <sstream>

namespace quarrimo::server {

namespace {

std::vector<std::string> splitPattern(const std::string& pattern) {
    std::vector<std::string> parts;
    std::stringstream in(pattern);
    std::string part;
    while (std::getline(in, part, '/'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

bool matches(const std::vector<std::string>& parts, const std::vector<std::string>& segments) {
    if (parts.size() != segments.size()) return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].front() == ':') {
            if (segments[i].empty()) return false;
        } else if (parts[i] != segments[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

void Router::add(std::string method, const std::string& pattern, Handler handler) {
    routes_.push_back(Route{std::move(method), splitPattern(pattern), std::move(handler)});
}

void Router::addSync(std::string method, const std::string& pattern, SyncHandler handler) {
    add(std::move(method), pattern,
        [h = std::move(handler)](Request& request, Respond respond) { respond(h(request)); });
}

void Router::dispatch(Request& request, Respond respond) const {
    bool pathKnown = false;
    for (const auto& route : routes_) {
        if (!matches(route.parts, request.segments)) continue;
        pathKnown = true;
        if (route.method != "*" && route.method != request.method) continue;
        request.params.clear();
        for (std::size_t i = 0; i < route.parts.size(); ++i)
            if (route.parts[i].front() == ':')
                request.params[route.parts[i].substr(1)] = request.segments[i];
        // A handler that fails answers 500; the server serves on. (The connection answers only
        // once, so a handler that replied before it threw is not answered twice.)
        Respond keep = respond;
        try {
            route.handler(request, std::move(respond));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "handler for %s failed: %s\n", loggablePath(request.path).c_str(), e.what());
            keep(errorReply(500, "internal error"));
        }
        return;
    }
    if (pathKnown)
        respond(errorReply(405, "method " + request.method + " not allowed here"));
    else
        respond(errorReply(400, "unknown request"));
}

}  // namespace quarrimo::server
