/*
 * Builds the social service around its core. open() starts libsodium, opens the store and, for
 * PostgreSQL, further connections for the routes, then moves them all into one object that owns
 * the core. That object mostly forwards calls; it also converts the result type of the player
 * lookup and supplies the current time to the guest sweep. A step that reports failure ends open()
 * with a null pointer.
 */
#include "server/social/social_service.hpp"

#include <sodium.h>

#include "server/config.hpp"
#include "server/social/social_core.hpp"
#include "server/social/social_routes.hpp"

namespace quarrimo::server {

namespace {

class SocialServiceImpl final : public SocialService {
 public:
  SocialServiceImpl(boost::asio::io_context& io, const Config& config, CounterStore& counters,
                    std::unique_ptr<SocialStore> store, std::vector<std::unique_ptr<SocialStore>> routeStores)
      : core_(io, config, counters, std::move(store), std::move(routeStores)) {}

  // Each group is given a reference to `core_`, and handlers built by publicRoute and
  // signedInRoute keep it, so this object has to outlive their use.
  void addRoutes(Router& router) override {
    addUserRoutes(router, core_);
    addFriendRoutes(router, core_);
    addNewsRoutes(router, core_);
    addInstallRoutes(router, core_);
  }
  std::optional<std::int64_t> authenticate(const Request& request) override { return core_.authenticate(request); }
  bool sessionsLookedUpOffThread() const override { return core_.storeOffThread(); }
  bool sessionKnown(const Request& request) override { return core_.sessionKnown(request); }
  void lookUpSession(const Request& request, std::function<void()> ready) override {
    core_.lookUpSession(request, std::move(ready));
  }
  std::optional<nlohmann::json> playerProfile(std::int64_t userId) override { return core_.playerProfile(userId); }
  bool areFriends(std::int64_t a, std::int64_t b) override { return core_.areFriends(a, b); }
  bool queriesOffThread() const override { return core_.routesOffThread(); }
  void lookUpPlayer(std::int64_t userId, std::function<void(std::optional<PlayerFacts>)> done) override {
    // The core's own PlayerFacts is turned into the interface's. An empty result is passed on as
    // such, so a failed lookup stays distinct from a player with no friends.
    core_.lookUpPlayer(userId, [done = std::move(done)](std::optional<SocialCore::PlayerFacts> facts) {
      if (!facts) return done(std::nullopt);
      done(PlayerFacts{std::move(facts->profile), std::move(facts->friends)});
    });
  }
  void sweepExpired(std::function<void(int)> done) override { core_.sweepExpiredGuests(unixNow(), std::move(done)); }
  void onSessionsEnded(std::function<void(const std::string&)> announce) override {
    core_.onSessionsEnded(std::move(announce));
  }
  void forgetSessions(const std::string& note) override { core_.forgetSessions(note); }
  void shutdown() override { core_.shutdown(); }

 private:
  SocialCore core_;
};

}  // namespace

std::unique_ptr<SocialService> SocialService::open(boost::asio::io_context& io, const Config& config,
                                                   CounterStore& counters, const std::string& dbPath,
                                                   std::string& error, const StoreWrapper& wrap) {
  // sodium_init gives 1 when the library is already started, so only a negative result is a
  // failure.
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return nullptr;
  }
  // Comes before the extra connections, which expect a schema already brought up to date.
  auto store = openSocialStore(dbPath, error);
  if (!store) return nullptr;
  if (wrap) store = wrap(std::move(store));
  // A database server is waited for on connections of the routes' own, never on the event
  // thread; a file of this process is quick enough to ask here and now.
  std::vector<std::unique_ptr<SocialStore>> routeStores;
  if (isPostgresUrl(dbPath)) {
    // A failure partway returns at once, and the connections opened so far go with the vector.
    for (int i = 0; i < config.storeConnections; ++i) {
      auto more = openPostgresConnection(dbPath, error);
      if (!more) return nullptr;
      routeStores.push_back(wrap ? wrap(std::move(more)) : std::move(more));
    }
  }
  try {
    return std::make_unique<SocialServiceImpl>(io, config, counters, std::move(store), std::move(routeStores));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace quarrimo::server
