#pragma once
// The "dezedoviror" routes, by subject. Each route is a named handler function given the shared
// core; `publicRoute` and `signedInRoute` wrap one into a route handler.

#include <cstdint>
#include <optional>
#include <string>

#include "server/http/router.hpp"
#include "server/social/social_core.hpp"

namespace quarrimo::server {

inline constexpr const char* kSocialPrefix = "dezedoviror/";

using PublicHandler = void (*)(SocialCore&, Request&, Respond&);
using SignedInHandler = void (*)(SocialCore&, std::int64_t uid, Request&, Respond&);

// Bad fields are answered 400 and failures 500, so nothing half-done is answered 200.
Handler publicRoute(SocialCore& core, PublicHandler handler);
// As `publicRoute`, after the "uid"/"sid" pair has named a live session (else 404 "Unauthorized access").
Handler signedInRoute(SocialCore& core, SignedInHandler handler);

// The "data" record of a POST body; when it is missing, answers 400 and gives nothing.
std::optional<nlohmann::json> dataOrRefuse(const Request& r, Respond& respond);

// Answers what `work(store)` gives, the store asked as SocialCore::withStore() does (off the
// event thread with a database server of its own).
template <typename Work>
void replyFromStore(SocialCore& core, const Respond& respond, Work work) {
  core.withStore(
      std::move(work), [respond](Reply reply) { respond(std::move(reply)); }, respond);
}

// Accounts: login, logout, registration, changes, names, profiles.
void addUserRoutes(Router& router, SocialCore& core);
// Friend lists and requests.
void addFriendRoutes(Router& router, SocialCore& core);
// The news feed.
void addNewsRoutes(Router& router, SocialCore& core);
// The game catalogue and install tracking.
void addInstallRoutes(Router& router, SocialCore& core);

}  // namespace quarrimo::server
