/*
 * Puts a guard around social handlers so that exceptions become replies: a BadField is answered
 * 400 with its own error, and any other std::exception is logged and answered 500.
 */
#include "server/social/social_routes.hpp"

#include <cstdio>

#include "server/http/fields.hpp"

namespace quarrimo::server {

namespace {

template <typename Fn>
void guarded(const Request& r, Respond& respond, Fn fn) {
  try {
    // Covers only what is thrown before `fn` returns; work a handler leaves for later has to
    // answer its own failures.
    fn();
  } catch (const BadField& e) {
    respond(errorReply(400, e.err));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "social: %s failed: %s\n", loggablePath(r.path).c_str(), e.what());
    respond(errorReply(500, "internal error"));
  }
}

}  // namespace

// `core` outlives the router: both belong to the server.
Handler publicRoute(SocialCore& core, PublicHandler handler) {
  return [&core, handler](Request& r, Respond respond) { guarded(r, respond, [&] { handler(core, r, respond); }); };
}

Handler signedInRoute(SocialCore& core, SignedInHandler handler) {
  return [&core, handler](Request& r, Respond respond) {
    guarded(r, respond, [&] {
      // Runs inside the guard, so an exception from the session check is answered 500 and the
      // handler never starts.
      auto uid = core.authenticate(r);
      if (!uid) return respond(errorReply(404, "Unauthorized access"));
      handler(core, *uid, r, respond);
    });
  };
}

std::optional<nlohmann::json> dataOrRefuse(const Request& r, Respond& respond) {
  auto data = postData(r);
  if (!data) respond(errorReply(400, "the body must be {\"data\": {...}}"));
  return data;
}

}  // namespace quarrimo::server
