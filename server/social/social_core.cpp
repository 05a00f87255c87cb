/*
 * Keeps login sessions, password hashes, name holds and user records for the social routes, with a
 * memory cache of sessions in front of the store. A request passes sessionKnown(), then
 * lookUpSession() if needed, then authenticate(), which with an off-thread store reads the cache
 * and only queues its writes. Slow work runs on other threads and its result is posted back to
 * io_, so the session cache and the pending lookups have no lock and must be touched on the event
 * thread alone. The static helpers that take a store change only that store; the caller must then
 * report the result through sessionOpened(), sessionEnded() or accountDeleted(), so that this
 * cache and other processes follow.
 */
#include "server/social/social_core.hpp"

#include <sodium.h>

#include <chrono>
#include <stdexcept>
#include <unordered_set>

#include "server/config.hpp"
#include "server/crypto/digest.hpp"
#include "server/http/fields.hpp"

namespace quarrimo::server {

using nlohmann::json;

// Wall-clock time in whole seconds, so that it can be compared with times stored by earlier runs
// or by other processes.
std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

SocialCore::HashCost SocialCore::hashCost(const Config& config) {
  // A level that matches none of the names below, such as a misspelt one, falls through to the
  // interactive cost.
  std::string level = config.raw.value("password_hash", std::string("interactive"));
  if (level == "moderate") return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
  // Only for tests and load runs: far too cheap for real accounts.
  if (level == "fast") return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

namespace {

LoginRules loginRules(const Config& config) {
  LoginRules rules;
  // Each key falls back on the default already in LoginRules. A key that is present with the wrong
  // JSON type makes value() throw, which fails the constructor.
  rules.freeFailures = config.raw.value("login_max_failures", rules.freeFailures);
  rules.maxDelaySeconds = config.raw.value("login_lockout_s", rules.maxDelaySeconds);
  rules.accountFailures = config.raw.value("login_account_max_failures", rules.accountFailures);
  rules.callerFailures = config.raw.value("login_caller_max_failures", rules.callerFailures);
  return rules;
}

// Folds A to Z only and leaves other bytes alone, whatever the locale, so "Ann" and "ANN" share
// one counter key while UTF-8 letters pass through unchanged.
std::string lowerAsciiName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

SocialCore::SocialCore(boost::asio::io_context& io, const Config& config, CounterStore& counters,
                       std::unique_ptr<SocialStore> store, std::vector<std::unique_ptr<SocialStore>> routeStores)
    : io_(io),
      config_(config),
      store_(std::move(store)),
      pool_(2),
      cost_(hashCost(config)),
      random_(std::random_device{}()),
      counters_(counters),
      rates_(counters_, config.raw.value("rate_limits", nlohmann::json())),
      throttle_(counters_, loginRules(config)) {
  // `store` must not be null: it is used from here on, and the startup queries below run on the
  // constructing thread.
  storeOffThread_ = store_->sharedByServers();
  if (!routeStores.empty()) storePool_ = std::make_unique<StorePool>(std::move(routeStores));
  guestExpiryDays_ = config.raw.value("guest_expiry_days", std::int64_t{90});
  sessionRecheckSeconds_ = config.raw.value("session_recheck_s", std::int64_t{30});
  store_->deleteSessionsUnusedSince(unixNow() - kSessionLifetime);
  // Hashed at the configured cost from a random password. It also tries out hashing at startup: if
  // the memory for it cannot be had, construction fails here and not at the first login.
  auto dummy = hashPassword(randomHex(16));
  if (!dummy) throw std::runtime_error("cannot hash a password");
  dummyHash_ = *dummy;
  loadGames();
}

SocialCore::~SocialCore() { shutdown(); }

void SocialCore::shutdown() {
  // The destructor calls this again after an explicit shutdown, and the second call does nothing.
  // Work on these threads uses `this` and the store, so it has to finish before any member is
  // destroyed.
  if (poolJoined_) return;
  poolJoined_ = true;
  pool_.join();
  storeThread_.join();
  if (storePool_) storePool_->join();
}

template <typename Work, typename Done>
void SocialCore::onStoreThread(Work work, Done done) {
  // The store's thread is a single one, so queries run in the order they were posted. `done` is
  // called even when `work` throws a std::exception, with an empty result, so lookups waiting on
  // it are still released.
  boost::asio::post(storeThread_, [this, work = std::move(work), done = std::move(done)]() mutable {
    using Result = decltype(work());
    std::optional<Result> result;
    try {
      result = work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "social: store: %s\n", e.what());
    }
    // `this` is safe: the store's thread is joined before the core goes.
    boost::asio::post(io_, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  });
}

bool SocialCore::sessionKnown(const Request& request) {
  if (!storeOffThread_) return true;
  const std::string* sid = request.queryText("sid");
  if (!sid || sid->size() != 64 || !request.queryText("uid")) return true;  // refused from memory
  auto it = sessions_.find(*sid);
  // An entry counts as known until its check is too old: with a recheck of 30 seconds, one checked
  // at 1000 is known at 1029 and asked about again at 1030.
  return it != sessions_.end() && unixNow() - it->second.checked < sessionRecheckSeconds_;
}

void SocialCore::lookUpSession(const Request& request, std::function<void()> ready) {
  // Call this only after sessionKnown() returned false: that is what guarantees the request has a
  // "sid" to dereference.
  std::string sid = *request.queryText("sid");
  // Requests of one session arriving together share one lookup.
  auto& waiting = lookups_[sid];
  waiting.push_back(std::move(ready));
  if (waiting.size() > 1) return;
  std::string hash = sha256Hex(sid);
  onStoreThread([this, hash] { return store_->sessionUser(hash); },
                [this, sid, hash](std::optional<std::optional<SocialStore::SessionRow>> row) {
                  auto now = unixNow();
                  auto it = sessions_.find(sid);
                  if (row && !*row && it != sessions_.end())
                    sessions_.erase(it);  // ended elsewhere
                  else if (row && *row && it != sessions_.end())
                    it->second.checked = now;
                  else if (row && *row)
                    cacheSession(sid, CachedSession{(*row)->userId, hash, (*row)->lastUsed, now}, now);
                  // (A store that could not tell leaves a cached session as it was, and an
                  // unknown one refused.)
                  auto waiters = std::move(lookups_[sid]);
                  // The entry goes before the waiters run, so one that asks for the same session
                  // again starts a new lookup and does not join a finished one.
                  lookups_.erase(sid);
                  for (auto& w : waiters) w();
                });
}

void SocialCore::cacheSession(const std::string& sid, CachedSession session, std::int64_t now) {
  // Trimming comes before the insert, as it may clear the whole cache and would take the new entry
  // with it.
  if (sessions_.size() >= kSessionCacheSize) trimSessionCache(now);
  sessions_.insert_or_assign(sid, std::move(session));
}

std::optional<std::int64_t> SocialCore::authenticate(const Request& request) {
  const std::string* uidText = request.queryText("uid");
  const std::string* sid = request.queryText("sid");
  if (!uidText || !sid || sid->size() != 64) return std::nullopt;
  auto uid = wholeNumber(*uidText);
  if (!uid) return std::nullopt;
  auto now = unixNow();
  auto it = sessions_.find(*sid);
  if (storeOffThread_) {
    // Looked up (or checked again) before the request was routed: see sessionKnown().
    if (it == sessions_.end()) return std::nullopt;
    auto& cached = it->second;
    // A wrong uid refuses the request but leaves the entry, which is still valid for its real
    // user.
    if (cached.userId != *uid) return std::nullopt;
    if (now - cached.touched > kSessionLifetime) {
      // The task holds its own copy of the hash, because the cache entry is erased before the
      // store's thread gets to it.
      onStoreThread(
          [this, hash = cached.hash] {
            store_->deleteSession(hash);
            return true;
          },
          [](auto) {});
      sessions_.erase(it);
      return std::nullopt;
    }
    // The last use is written at most about once an hour per session, which spares the store a
    // write on every request. The time kept may therefore lag the real last use by up to 3600
    // seconds.
    if (now - cached.touched > 3600) {
      onStoreThread(
          [this, hash = cached.hash, now] {
            store_->touchSession(hash, now);
            return true;
          },
          [](auto) {});
      cached.touched = now;
    }
    return uid;
  }
  if (it == sessions_.end()) {
    std::string hash = sha256Hex(*sid);
    auto row = store_->sessionUser(hash);
    if (!row) return std::nullopt;
    if (sessions_.size() >= kSessionCacheSize) trimSessionCache(now);
    // The stored last use is carried into the cache, so the expiry test below also covers a
    // session that was only now loaded.
    it = sessions_.emplace(*sid, CachedSession{row->userId, hash, row->lastUsed, now}).first;
  } else if (now - it->second.checked >= sessionRecheckSeconds_) {
    if (!store_->sessionUser(it->second.hash)) {
      sessions_.erase(it);
      return std::nullopt;
    }
    it->second.checked = now;
  }
  if (it->second.userId != *uid) return std::nullopt;
  if (now - it->second.touched > kSessionLifetime) {
    // Unused for too long: the session is over.
    store_->deleteSession(it->second.hash);
    sessions_.erase(it);
    return std::nullopt;
  }
  if (now - it->second.touched > 3600) {
    store_->touchSession(it->second.hash, now);
    it->second.touched = now;
  }
  return uid;
}

SocialCore::NewSession SocialCore::openSession(SocialStore& store, std::int64_t uid) {
  NewSession session;
  // authenticate() refuses ids that are not 64 characters long, so the length made here must stay
  // in step with it. The store receives only the hash; the id itself goes to the client.
  session.sid = randomHex(32);
  session.hash = sha256Hex(session.sid);
  store.createSession(session.hash, uid, unixNow());
  // An account holds a few sessions (a phone, a tablet, a computer); the oldest go.
  auto all = store.sessionsOfUser(uid);
  // `all` is not shortened, so the live count is its size less those ended. With 12 sessions and a
  // limit of 10, two are deleted and the loop stops at 12 - 2 = 10. This relies on
  // sessionsOfUser() listing the oldest first; the new session is skipped wherever it stands.
  for (std::size_t i = 0; i < all.size() && all.size() - session.ended.size() > kSessionsPerAccount; ++i) {
    if (all[i] == session.hash) continue;
    store.deleteSession(all[i]);
    session.ended.push_back(all[i]);
  }
  return session;
}

void SocialCore::sessionOpened(std::int64_t uid, const NewSession& session) {
  forgetCachedSessions(session.ended);
  auto now = unixNow();
  if (sessions_.size() >= kSessionCacheSize) trimSessionCache(now);
  sessions_[session.sid] = CachedSession{uid, session.hash, now, now};
}

std::vector<std::string> SocialCore::endOtherSessions(SocialStore& store, std::int64_t uid,
                                                      const std::string& keepSid) {
  std::string keep = sha256Hex(keepSid);
  std::vector<std::string> ended;
  for (const auto& hash : store.sessionsOfUser(uid)) {
    if (hash == keep) continue;
    store.deleteSession(hash);
    ended.push_back(hash);
  }
  return ended;
}

void SocialCore::forgetCachedSessions(const std::vector<std::string>& hashes) {
  if (hashes.empty()) return;
  // The cache is keyed by id while only hashes are known here, so it is scanned in full; the set
  // lets one pass serve all the hashes.
  std::unordered_set<std::string> gone(hashes.begin(), hashes.end());
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (gone.count(it->second.hash))
      it = sessions_.erase(it);
    else
      ++it;
  }
  // Announced even for hashes not cached here, since another process may hold them.
  if (announce_)
    for (const auto& hash : hashes) announce_("s:" + hash);
}

void SocialCore::forgetSessions(const std::string& note) {
  // Applies a note from another process without announcing it again, otherwise processes would
  // send the same note back and forth.
  if (note.rfind("s:", 0) == 0) {
    const std::string hash = note.substr(2);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second.hash == hash)
        it = sessions_.erase(it);
      else
        ++it;
    }
  } else if (note.rfind("u:", 0) == 0) {
    auto uid = wholeNumber(note.substr(2));
    if (!uid) return;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second.userId == *uid)
        it = sessions_.erase(it);
      else
        ++it;
    }
  }
}

// A held name is two counters: held at all, and held for this caller.
void SocialCore::namesHeld(const std::vector<std::string>& names, std::int64_t now,
                           std::function<void(std::vector<bool>)> done) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  // Only the "held at all" counter is asked, so a name held for the asking caller counts as held
  // too.
  for (const auto& n : names) keys.push_back("name:" + lowerAsciiName(n));
  counters_.live(std::move(keys), now, std::move(done));
}

void SocialCore::nameHeldForOther(const std::string& name, const std::string& caller, std::int64_t now,
                                  std::function<void(bool)> done) {
  const std::string n = lowerAsciiName(name);
  counters_.run({CounterStore::Step::peek("name:" + n), CounterStore::Step::peek("name-for:" + n + "|" + caller)}, now,
                [done = std::move(done)](const CounterStore::Answer& a) {
                  // The counts follow the order of the peeks: 1 and 0 mean held for somebody else,
                  // 1 and 1 held for this caller, 0 in the first held for nobody.
                  done(a.counts[0].value > 0 && a.counts[1].value == 0);
                });
}

void SocialCore::holdName(const std::string& name, const std::string& caller, std::int64_t now,
                          std::function<void(bool)> done) {
  using Step = CounterStore::Step;
  const std::string n = lowerAsciiName(name), held = "name:" + n, heldFor = "name-for:" + n + "|" + caller;
  // Checked and held as one, so two callers asking at once are never both given it.
  counters_.run({Step::stopAtLeast(held, 1), Step::erase(heldFor), Step::add(held, 1, kNameHoldSeconds),
                 Step::add(heldFor, 1, kNameHoldSeconds)},
                now, [done = std::move(done)](const CounterStore::Answer& a) { done(!a.stoppedAt); });
}

void SocialCore::sessionEnded(const std::string& sid) {
  sessions_.erase(sid);
  if (announce_) announce_("s:" + sha256Hex(sid));
}

void SocialCore::accountDeleted(std::int64_t uid) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second.userId == uid)
      it = sessions_.erase(it);
    else
      ++it;
  }
  if (announce_) announce_("u:" + std::to_string(uid));
}

void SocialCore::sweepExpiredGuests(std::int64_t now, std::function<void(int)> done) {
  // With the default of 90 days the cutoff lies 7,776,000 seconds before `now`.
  const std::int64_t before = now - guestExpiryDays_ * 24 * 3600;
  withStore(
      [before](SocialStore& store) {
        auto gone = store.guestsUnusedSince(before);
        for (std::int64_t uid : gone) store.deleteUser(uid);
        return gone;
      },
      [this, done](std::vector<std::int64_t> gone) {
        // Cached sessions are dropped here, back on the event thread, and not in the work above,
        // which may run on a pool thread.
        for (std::int64_t uid : gone) accountDeleted(uid);
        done(static_cast<int>(gone.size()));
      },
      [done](const Reply&) { done(0); });  // the store failed (logged); the next sweep tries again
}

void SocialCore::lookUpPlayer(std::int64_t userId, std::function<void(std::optional<PlayerFacts>)> done) {
  withStore(
      [userId](SocialStore& store) {
        PlayerFacts facts;
        // An unknown user still yields facts, with an empty profile; an empty answer as a whole
        // means that the store failed.
        facts.profile = profileIn(store, userId);
        for (const auto& f : store.friendsOf(userId))
          if (f.status == "APPROVED") facts.friends.push_back(f.friendId);
        return facts;
      },
      [done](PlayerFacts facts) { done(std::move(facts)); }, [done](const Reply&) { done(std::nullopt); });
}

// Forgets sessions not used for two hours (they are looked up again when they come back), or
// all of them if that is not enough.
void SocialCore::trimSessionCache(std::int64_t now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // As the last use may lag by an hour, 7200 seconds ensures that a session used within the past
    // hour survives this pass.
    if (now - it->second.touched > 7200)
      it = sessions_.erase(it);
    else
      ++it;
  }
  if (sessions_.size() >= kSessionCacheSize) sessions_.clear();
}

json SocialCore::ownRecord(SocialStore& store, const UserRow& u) {
  return json{{"user_id", u.id},
              {"avatar_name", u.avatarName},
              {"avatar_id", u.avatarId},
              {"background_id", u.backgroundId},
              {"user_status", u.status},
              {"email", u.email},
              {"gender", u.gender},
              {"country", u.country},
              {"birthdate", u.birthdate},
              {"meta", u.meta},
              {"level", u.level},
              {"reputation", u.reputation},
              {"friend_cnt", store.friendCount(u.id)}};
}

json SocialCore::publicRecord(SocialStore& store, const UserRow& u, std::int64_t viewer) {
  if (u.id == viewer) return ownRecord(store, u);
  // Starts from the full record and removes fields, so a field added to ownRecord() is shown to
  // everybody unless it is erased here as well.
  json r = ownRecord(store, u);
  r.erase("email");
  if (!friendsIn(store, viewer, u.id)) r.erase("birthdate");
  return r;
}

std::optional<json> SocialCore::profileIn(SocialStore& store, std::int64_t userId) {
  auto u = store.userById(userId);
  if (!u) return std::nullopt;
  return json{{"user_id", u->id},
              {"avatar_name", u->avatarName},
              {"avatar_id", u->avatarId},
              {"background_id", u->backgroundId}};
}

bool SocialCore::friendsIn(SocialStore& store, std::int64_t a, std::int64_t b) {
  // A pending request, or no relation at all, does not count as friendship.
  return store.friendStatus(a, b) == std::optional<std::string>("APPROVED");
}

void SocialCore::loadGames() {
  auto games = config_.raw.find("games");
  if (games != config_.raw.end() && games->is_array()) {
    for (const auto& g : *games) {
      if (!g.is_object() || !g.contains("game_id")) continue;
      json rec = g;
      // Ids are always kept as text: a configured 7 becomes "7". Strings are taken as they are,
      // because dump() would wrap them in quotes.
      rec["game_id"] = g["game_id"].is_string() ? g["game_id"].get<std::string>() : g["game_id"].dump();
      games_.push_back(std::move(rec));
    }
    // A configured array replaces the built-in table entirely, even when it is empty or all its
    // entries were skipped.
    return;
  }
  // The game's own built-in table: the one its profile view falls back on.
  for (const GameRecord& g : lists_.games()) {
    json rec = toJson(g);
    rec["upgrade_url"] = "";
    games_.push_back(std::move(rec));
  }
}

std::optional<std::string> SocialCore::hashPassword(const std::string& password) const {
  char out[crypto_pwhash_STRBYTES];
  // The output is a terminated string that carries its own salt and cost, so a changed
  // "password_hash" setting affects new hashes only and older ones still verify.
  if (crypto_pwhash_str(out, password.data(), password.size(), cost_.ops, cost_.mem) != 0) return std::nullopt;
  return std::string(out);
}

bool SocialCore::verifyPassword(const std::string& hash, const std::string& password) {
  // An account without a password hash can never be logged into by password.
  if (hash.empty()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace quarrimo::server
