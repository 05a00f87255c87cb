#pragma once
// The route table: path patterns of literal segments and ":name" parts, each with a method and
// a handler. Unknown paths and wrong methods get an error reply, never a 404 status (which our
// clients read as refused credentials).

#include <functional>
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
    // no route fits.
    void dispatch(Request& request, Respond respond) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> parts;  // literal, or ":name"
        Handler handler;
    };
    std::vector<Route> routes_;
};

}  // namespace quarrimo::server
