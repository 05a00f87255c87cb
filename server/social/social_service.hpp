#pragma once
// The social service ("dezedoviror" paths and the install event) as the rest of the server sees
// it: its routes, and the three questions the publish/subscribe and room code ask of it.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

namespace quarrimo::server {

struct Config;
class CounterStore;
struct Request;
class Router;

class SocialStore;

class SocialService {
 public:
  // Every connection to the store is given to it as it opens (tests put a store of their own
  // around it).
  using StoreWrapper = std::function<std::unique_ptr<SocialStore>(std::unique_ptr<SocialStore>)>;

  // Opens the store at `dbPath` (creating or migrating it); nothing and a reason on failure.
  // Password hashing runs off the event thread and answers on `io`; so do the routes' queries
  // with a PostgreSQL store (on `config.storeConnections` connections of their own).
  // Rate limits and the login throttle count in `counters`, which outlives the service.
  static std::unique_ptr<SocialService> open(boost::asio::io_context& io, const Config& config, CounterStore& counters,
                                             const std::string& dbPath, std::string& error,
                                             const StoreWrapper& wrap = {});
  virtual ~SocialService() = default;

  // Adds every "dezedoviror" route, the install event included.
  virtual void addRoutes(Router& router) = 0;

  // The signed-in user's id when the request's "uid" and "sid" query entries name a live
  // session; nothing otherwise. Called on every publish and poll, so answered from memory.
  virtual std::optional<std::int64_t> authenticate(const Request& request) = 0;
  // With a store on a database server, authenticate() asks it nothing on the event thread:
  // a request whose session is not known here yet is held back (sessionKnown() false) until
  // lookUpSession() has asked the store off the event thread and calls `ready`.
  virtual bool sessionsLookedUpOffThread() const = 0;
  virtual bool sessionKnown(const Request& request) = 0;
  virtual void lookUpSession(const Request& request, std::function<void()> ready) = 0;

  // {user_id, avatar_name, avatar_id, background_id} of a user, for the room's player list.
  // Asked of the store here and now: see lookUpPlayer().
  virtual std::optional<nlohmann::json> playerProfile(std::int64_t userId) = 0;

  // True when the two users are friends ("APPROVED" on both sides). Asked here and now.
  virtual bool areFriends(std::int64_t a, std::int64_t b) = 0;

  // A player's profile and the ids of their approved friends, for the rooms to answer from:
  // with a store of its own server looked up off the event thread (queriesOffThread()), and
  // `done` called on it; nothing when the store failed.
  struct PlayerFacts {
    std::optional<nlohmann::json> profile;
    std::vector<std::int64_t> friends;
  };
  virtual bool queriesOffThread() const = 0;
  virtual void lookUpPlayer(std::int64_t userId, std::function<void(std::optional<PlayerFacts>)> done) = 0;

  // Deletes what is kept no longer: guest accounts unused for the configured number of days
  // (setting "guest_expiry_days", 90), with their friendships, news and sessions. The server
  // runs it at start and once a day; `done` is told how many accounts went (on the event
  // thread; with PostgreSQL once the store has deleted them).
  virtual void sweepExpired(std::function<void(int)> done) = 0;

  // For processes sharing the store: `announce` is told of the sessions that end here (a
  // note to pass to every other process's forgetSessions), so that none keeps taking them.
  virtual void onSessionsEnded(std::function<void(const std::string& note)> announce) = 0;
  virtual void forgetSessions(const std::string& note) = 0;

  // Waits for password hashing in flight; called once the event loop has stopped.
  virtual void shutdown() = 0;
};

}  // namespace quarrimo::server
