#include "server/social/social_service.hpp"

#include <sodium.h>

#include "server/social/social_core.hpp"
#include "server/social/social_routes.hpp"

namespace quarrimo::server {

namespace {

class SocialServiceImpl final : public SocialService {
 public:
  SocialServiceImpl(boost::asio::io_context& io, const Config& config, CounterStore& counters,
                    std::unique_ptr<SocialStore> store)
      : core_(io, config, counters, std::move(store)) {}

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
  int sweepExpired() override { return core_.sweepExpiredGuests(unixNow()); }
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
                                                   std::string& error) {
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return nullptr;
  }
  auto store = openSocialStore(dbPath, error);
  if (!store) return nullptr;
  try {
    return std::make_unique<SocialServiceImpl>(io, config, counters, std::move(store));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace quarrimo::server
