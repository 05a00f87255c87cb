#pragma once
// What every group of social routes shares: the store, the sessions, password hashing off the
// event thread, the login lock-out, and the records users see of each other.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "server/http/fields.hpp"
#include "server/http/request.hpp"
#include "server/limits/counter_store.hpp"
#include "server/limits/rate_limits.hpp"
#include "server/social/login_throttle.hpp"
#include "server/social/social_store.hpp"
#include "server/social/store_pool.hpp"
#include "src/social/contentLists.hpp"

namespace quarrimo::server {

struct Config;

std::int64_t unixNow();

class SocialCore {
 public:
  // `routeStores`: more connections to the same database server, on which the routes' queries
  // run off the event thread (none: they run on `store`, here and now, as SQLite's do).
  SocialCore(boost::asio::io_context& io, const Config& config, CounterStore& counters,
             std::unique_ptr<SocialStore> store, std::vector<std::unique_ptr<SocialStore>> routeStores = {});
  ~SocialCore();

  // Waits for password hashing in flight.
  void shutdown();

  const Config& config() const { return config_; }
  std::mt19937_64& random() { return random_; }
  const ContentLists& lists() const { return lists_; }
  const std::vector<nlohmann::json>& games() const { return games_; }

  // Sessions: the user of a live "uid"/"sid" pair, a new session, the end of one.
  std::optional<std::int64_t> authenticate(const Request& request);
  // With a store of its own server (PostgreSQL) authenticate() answers from memory only, its
  // lookups and updates made off the event thread: sessionKnown() is false when the
  // request's session must be looked up (or checked again) first; lookUpSession() does it
  // and calls `ready` on the event thread.
  bool sessionKnown(const Request& request);
  void lookUpSession(const Request& request, std::function<void()> ready);
  bool storeOffThread() const { return storeOffThread_; }

  // Runs `work(store)` where waiting for the store holds up nothing else (on a connection of
  // the pool, off the event thread; with no pool, here and now), then `done(result)` on the
  // event thread. A bad field thrown by either is answered 400 through `fail`, any other
  // failure (the store down) 500, as a route's own failure is.
  template <typename Work, typename Done>
  void withStore(Work work, Done done, Respond fail);

  // A new session of `uid`, made in `store`: its id and hash, and the sessions it pushed out
  // (an account holds a few). sessionOpened() then keeps it here and forgets those.
  struct NewSession {
    std::string sid, hash;
    std::vector<std::string> ended;
  };
  static NewSession openSession(SocialStore& store, std::int64_t uid);
  void sessionOpened(std::int64_t uid, const NewSession& session);
  // After the store has deleted the session `sid`: it is forgotten here and by the others.
  void sessionEnded(const std::string& sid);
  // Ends, in `store`, every session of `uid` but the one with id `keepSid`; their hashes, for
  // sessionsEnded().
  static std::vector<std::string> endOtherSessions(SocialStore& store, std::int64_t uid, const std::string& keepSid);
  void sessionsEnded(const std::vector<std::string>& hashes) { forgetCachedSessions(hashes); }

  // The record a user sees of themself, and what others see (never the e-mail address; the
  // birthdate only to friends).
  static nlohmann::json ownRecord(SocialStore& store, const UserRow& u);
  static nlohmann::json publicRecord(SocialStore& store, const UserRow& u, std::int64_t viewer);
  static bool friendsIn(SocialStore& store, std::int64_t a, std::int64_t b);
  static std::optional<nlohmann::json> profileIn(SocialStore& store, std::int64_t userId);
  // Asked of the event thread's store (the rooms' fallback, see lookUpPlayer()).
  std::optional<nlohmann::json> playerProfile(std::int64_t userId) { return profileIn(*store_, userId); }
  bool areFriends(std::int64_t a, std::int64_t b) { return friendsIn(*store_, a, b); }
  // A player's profile and approved friends, looked up as withStore() does; nothing when the
  // store failed.
  struct PlayerFacts {
    std::optional<nlohmann::json> profile;
    std::vector<std::int64_t> friends;
  };
  void lookUpPlayer(std::int64_t userId, std::function<void(std::optional<PlayerFacts>)> done);
  bool routesOffThread() const { return storePool_ != nullptr; }

  // After the store has deleted an account: its sessions are forgotten here and by the others.
  void accountDeleted(std::int64_t uid);
  // Deletes guest accounts unused for `guest_expiry_days` (default 90) before `now`; `done`
  // is told how many went.
  void sweepExpiredGuests(std::int64_t now, std::function<void(int)> done);

  // Password guesses, and the rate limits of everything else.
  LoginThrottle& loginThrottle() { return throttle_; }
  // Counts one `what` by `who` (an account "u<id>" or a caller), then runs `then()` unless
  // that is over its limit (answered 429). The count may be answered later (shared counters):
  // `then` must hold copies of what it uses of the request. What it throws is answered as a
  // route's own failure (BadField 400, else 500).
  template <typename Then>
  void withinLimit(const std::string& what, const std::string& who, const Respond& respond, Then then);
  // `fn` as a continuation the event loop calls later: what it throws is answered through
  // `respond` as a route's own failure, never let through to the loop.
  template <typename Fn>
  static auto answering(Respond respond, Fn fn);
  // A hash of no password, checked for unknown names so that a login takes as long whether
  // the name exists or not.
  const std::string& dummyHash() const { return dummyHash_; }

  // For processes that share the store: `announce` is told of every session that ends here,
  // as a note ("s:<hash>" for one session, "u:<id>" for all of an account's), and a note from
  // another process makes this one forget what it has cached.
  void onSessionsEnded(std::function<void(const std::string& note)> announce) { announce_ = std::move(announce); }
  void forgetSessions(const std::string& note);

  // A generated name handed to `caller` is kept from everybody else for a while. Each is one
  // question to the counters, answered through `done`.
  void namesHeld(const std::vector<std::string>& names, std::int64_t now, std::function<void(std::vector<bool>)> done);
  void nameHeldForOther(const std::string& name, const std::string& caller, std::int64_t now,
                        std::function<void(bool)> done);
  // Holds `name` for `caller` afresh, unless it is held already (for anybody): then false.
  void holdName(const std::string& name, const std::string& caller, std::int64_t now, std::function<void(bool)> done);

  // argon2id; nothing when hashing fails.
  std::optional<std::string> hashPassword(const std::string& password) const;
  static bool verifyPassword(const std::string& hash, const std::string& password);

  // Runs `work` on the hashing threads and `done` back on the event thread; a failure in
  // `done` is answered through `fail` (the HTTP layer answers only once).
  template <typename Work, typename Done>
  void offThread(Work work, Done done, Respond fail) {
    boost::asio::post(pool_, [this, work = std::move(work), done = std::move(done), fail = std::move(fail)]() mutable {
      auto result = work();
      // `this` is safe: the pool is joined before the core goes.
      boost::asio::post(io_, [done = std::move(done), fail = std::move(fail), result = std::move(result)]() mutable {
        try {
          done(std::move(result));
        } catch (const std::exception& e) {
          std::fprintf(stderr, "social: %s\n", e.what());
          fail(errorReply(500, "internal error"));
        }
      });
    });
  }

 private:
  static constexpr std::int64_t kSessionLifetime = 30LL * 24 * 3600;
  static constexpr std::size_t kSessionCacheSize = 200000;
  static constexpr std::size_t kSessionsPerAccount = 10;
  static constexpr std::int64_t kNameHoldSeconds = 600;

  struct CachedSession {
    std::int64_t userId;
    std::string hash;
    std::int64_t touched;
    std::int64_t checked = 0;  // when the store last said it was live
  };
  struct HashCost {
    unsigned long long ops;
    std::size_t mem;
  };

  void trimSessionCache(std::int64_t now);
  void cacheSession(const std::string& sid, CachedSession session, std::int64_t now);
  // Runs `work` on the store's own thread, and `done` with its result on the event thread
  // (nothing when the store failed). Store errors are logged.
  template <typename Work, typename Done>
  void onStoreThread(Work work, Done done);
  void forgetCachedSessions(const std::vector<std::string>& hashes);
  void loadGames();
  static HashCost hashCost(const Config& config);

  boost::asio::io_context& io_;
  const Config& config_;
  std::unique_ptr<SocialStore> store_;
  boost::asio::thread_pool pool_;
  // The store's queries, when they must not hold up the event thread.
  bool storeOffThread_ = false;
  boost::asio::thread_pool storeThread_{1};
  std::unique_ptr<StorePool> storePool_;  // the routes' connections, when they have their own
  std::unordered_map<std::string, std::vector<std::function<void()>>> lookups_;  // by sid
  bool poolJoined_ = false;
  HashCost cost_;
  std::mt19937_64 random_;
  ContentLists lists_ = ContentLists::shipped();
  std::int64_t guestExpiryDays_ = 90;
  // A cached session is asked of the store again after this long, so that one ended through
  // another process sharing the store stops working here too.
  std::int64_t sessionRecheckSeconds_ = 30;
  CounterStore& counters_;
  RateLimits rates_;
  LoginThrottle throttle_;
  std::string dummyHash_;
  std::unordered_map<std::string, CachedSession> sessions_;  // by sid
  std::function<void(const std::string&)> announce_;
  std::vector<nlohmann::json> games_;
};

template <typename Fn>
auto SocialCore::answering(Respond respond, Fn fn) {
  return [respond = std::move(respond), fn = std::move(fn)](auto&&... args) mutable {
    try {
      fn(std::forward<decltype(args)>(args)...);
    } catch (const BadField& e) {
      respond(errorReply(400, e.err));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "social: %s\n", e.what());
      respond(errorReply(500, "internal error"));
    }
  };
}

template <typename Then>
void SocialCore::withinLimit(const std::string& what, const std::string& who, const Respond& respond, Then then) {
  rates_.hit(what, who, unixNow(),
             answering(respond, [respond, then = std::move(then)](std::optional<std::int64_t> wait) mutable {
               if (wait) return respond(slowDownReply(*wait));
               then();
             }));
}

template <typename Work, typename Done>
void SocialCore::withStore(Work work, Done done, Respond fail) {
  auto failed = [](const std::exception_ptr& error, Respond& fail) {
    try {
      std::rethrow_exception(error);
    } catch (const BadField& e) {
      fail(errorReply(400, e.err));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "social: %s\n", e.what());
      fail(errorReply(500, "internal error"));
    }
  };
  if (!storePool_) {
    try {
      done(work(*store_));
    } catch (...) {
      failed(std::current_exception(), fail);
    }
    return;
  }
  storePool_->post([this, work = std::move(work), done = std::move(done), fail = std::move(fail),
                    failed](SocialStore& store) mutable {
    using Result = decltype(work(store));
    std::optional<Result> result;
    std::exception_ptr error;
    try {
      result.emplace(work(store));
    } catch (...) {
      error = std::current_exception();
    }
    // `this` is safe: the pool is joined before the core goes, and the event loop stopped.
    boost::asio::post(
        io_, [done = std::move(done), fail = std::move(fail), failed, result = std::move(result), error]() mutable {
          try {
            if (error) std::rethrow_exception(error);
            done(std::move(*result));
          } catch (...) {
            failed(std::current_exception(), fail);
          }
        });
  });
}

}  // namespace quarrimo::server
