#include "server/social/social_service.hpp"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <unordered_map>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/config.hpp"
#include "server/crypto/digest.hpp"
#include "server/http/router.hpp"
#include "server/social/names.hpp"
#include "server/social/social_store.hpp"

namespace quarrimo::server {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::int64_t> wholeNumber(const json& j) {
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s.empty() || s.size() > 18) return std::nullopt;
        std::int64_t v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v;
    }
    return std::nullopt;
}

std::optional<std::int64_t> wholeNumber(const std::string& s) { return wholeNumber(json(s)); }

bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// Thrown by the field readers; becomes a 400 reply with its text.
struct BadField {
    std::string err;
};

// Reads the optional fields of a request's "data" record, checking each.
class Fields {
public:
    explicit Fields(const json& data) : data_(data) {}

    bool has(const char* key) const {
        auto it = data_.find(key);
        return it != data_.end() && !it->is_null();
    }
    std::optional<std::string> text(const char* key, std::size_t maxBytes) const {
        if (!has(key)) return std::nullopt;
        const json& v = data_.at(key);
        std::string s;
        if (v.is_string()) s = v.get<std::string>();
        else if (v.is_number_integer()) s = std::to_string(v.get<long long>());
        else throw BadField{std::string(key) + " must be a text"};
        if (s.size() > maxBytes || !printable(s))
            throw BadField{std::string(key) + " is too long or holds control characters"};
        return s;
    }
    std::optional<std::int64_t> number(const char* key, std::int64_t lo, std::int64_t hi) const {
        if (!has(key)) return std::nullopt;
        auto v = wholeNumber(data_.at(key));
        if (!v || *v < lo || *v > hi)
            throw BadField{std::string(key) + " must be a whole number from " + std::to_string(lo) +
                           " to " + std::to_string(hi)};
        return v;
    }

private:
    const json& data_;
};

std::string checkedName(const std::string& raw) {
    std::string name = trim(raw);
    if (name.empty() || name.size() > 40) throw BadField{"avatar_name must be 1 to 40 characters"};
    return name;
}

void checkProfileFields(const Fields& f, UserRow& u) {
    if (auto v = f.number("avatar_id", 1, 10)) u.avatarId = static_cast<int>(*v);
    if (auto v = f.number("background_id", 1, 10)) u.backgroundId = static_cast<int>(*v);
    if (auto v = f.text("email", 254)) {
        if (!v->empty() && v->find('@') == std::string::npos) throw BadField{"email is not an address"};
        u.email = *v;
    }
    if (auto v = f.text("gender", 1)) {
        if (!v->empty() && *v != "m" && *v != "f") throw BadField{"gender must be \"m\" or \"f\""};
        u.gender = *v;
    }
    if (auto v = f.text("country", 2)) u.country = *v;
    if (auto v = f.text("birthdate", 32)) u.birthdate = *v;
    if (f.has("meta")) {
        std::string meta;
        // The meta record travels as JSON text; a record given as JSON is kept as its text.
        if (auto v = f.text("meta", 4096)) meta = *v;
        if (!meta.empty() && json::parse(meta, nullptr, false).is_discarded())
            throw BadField{"meta must be JSON text"};
        u.meta = meta;
    }
}

struct HashCost {
    unsigned long long ops;
    std::size_t mem;
};

HashCost hashCost(const Config& config) {
    std::string level = config.raw.value("password_hash", std::string("interactive"));
    if (level == "moderate") return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    // Only for tests and load runs: far too cheap for real accounts.
    if (level == "fast") return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

class SocialServiceImpl final : public SocialService {
public:
    SocialServiceImpl(asio::io_context& io, const Config& config, std::unique_ptr<SocialStore> store)
        : io_(io), config_(config), store_(std::move(store)), pool_(2), cost_(hashCost(config)),
          random_(std::random_device{}()) {
        maxFailures_ = config.raw.value("login_max_failures", 5);
        lockoutSeconds_ = config.raw.value("login_lockout_s", 900);
        store_->deleteSessionsUnusedSince(unixNow() - kSessionLifetime);
        loadGames();
    }

    ~SocialServiceImpl() override { shutdown(); }

    void shutdown() override {
        if (poolJoined_) return;
        poolJoined_ = true;
        pool_.join();
    }

    void addRoutes(Router& router) override;

    std::optional<std::int64_t> authenticate(const Request& request) override {
        auto uidText = request.queryValue("uid");
        auto sid = request.queryValue("sid");
        if (!uidText || !sid || sid->size() != 64) return std::nullopt;
        auto uid = wholeNumber(*uidText);
        if (!uid) return std::nullopt;
        auto now = unixNow();
        auto it = sessions_.find(*sid);
        if (it == sessions_.end()) {
            std::string hash = sha256Hex(*sid);
            auto row = store_->sessionUser(hash);
            if (!row) return std::nullopt;
            if (sessions_.size() >= kSessionCacheSize) trimSessionCache(now);
            it = sessions_.emplace(*sid, CachedSession{row->userId, hash, row->lastUsed}).first;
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

    std::optional<json> playerProfile(std::int64_t userId) override {
        auto u = store_->userById(userId);
        if (!u) return std::nullopt;
        return json{{"user_id", u->id},
                    {"avatar_name", u->avatarName},
                    {"avatar_id", u->avatarId},
                    {"background_id", u->backgroundId}};
    }

    bool areFriends(std::int64_t a, std::int64_t b) override {
        return store_->friendStatus(a, b) == std::optional<std::string>("APPROVED");
    }

private:
    static constexpr std::int64_t kSessionLifetime = 30LL * 24 * 3600;
    static constexpr std::size_t kSessionCacheSize = 200000;

    // Forgets sessions not used for two hours (they are looked up again when they come back),
    // or all of them if that is not enough.
    void trimSessionCache(std::int64_t now) {
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (now - it->second.touched > 7200) it = sessions_.erase(it);
            else ++it;
        }
        if (sessions_.size() >= kSessionCacheSize) sessions_.clear();
    }

    struct CachedSession {
        std::int64_t userId;
        std::string hash;
        std::int64_t touched;
    };
    struct Failures {
        int count = 0;
        std::int64_t since = 0;
    };

    // The record a user sees of themself.
    json ownRecord(const UserRow& u) {
        return json{{"user_id", u.id},          {"avatar_name", u.avatarName},
                    {"avatar_id", u.avatarId},  {"background_id", u.backgroundId},
                    {"user_status", u.status},  {"email", u.email},
                    {"gender", u.gender},       {"country", u.country},
                    {"birthdate", u.birthdate}, {"meta", u.meta},
                    {"level", u.level},         {"reputation", u.reputation},
                    {"friend_cnt", store_->friendCount(u.id)}};
    }

    // What others see: never the e-mail address; the birthdate only to friends.
    json publicRecord(const UserRow& u, std::int64_t viewer) {
        if (u.id == viewer) return ownRecord(u);
        json r = ownRecord(u);
        r.erase("email");
        if (!areFriends(viewer, u.id)) r.erase("birthdate");
        return r;
    }

    void loadGames() {
        auto games = config_.raw.find("games");
        if (games != config_.raw.end() && games->is_array()) {
            for (const auto& g : *games) {
                if (!g.is_object() || !g.contains("game_id")) continue;
                json rec = g;
                rec["game_id"] = g["game_id"].is_string() ? g["game_id"].get<std::string>()
                                                          : g["game_id"].dump();
                games_.push_back(std::move(rec));
            }
            return;
        }
        const char* names[][2] = {{"Ferrowick", "ferrowick"}, {"Quarrimo", "moxel"},
                                  {"Lintberry", "lintberry"}, {"Skellop", "skellop"}};
        for (int i = 0; i < 4; ++i)
            games_.push_back(json{{"game_id", std::to_string(i + 1)}, {"name", names[i][0]},
                                  {"internal_name", names[i][1]}, {"version", "1.00"},
                                  {"upgrade_url", ""}});
    }

    bool lockedOut(std::int64_t uid) {
        auto it = failures_.find(uid);
        if (it == failures_.end()) return false;
        if (unixNow() - it->second.since >= lockoutSeconds_) {
            failures_.erase(it);
            return false;
        }
        return it->second.count >= maxFailures_;
    }

    void noteFailure(std::int64_t uid) {
        auto& f = failures_[uid];
        if (f.count == 0 || unixNow() - f.since >= lockoutSeconds_) f = Failures{0, unixNow()};
        ++f.count;
    }

    // Runs `work` on the hashing threads and `done` back on the event thread; a store failure
    // in `done` is answered through `fail` (the HTTP layer answers only once).
    template <typename Work, typename Done>
    void offThread(Work work, Done done, Respond fail) {
        asio::post(pool_, [this, work = std::move(work), done = std::move(done),
                           fail = std::move(fail)]() mutable {
            auto result = work();
            // `this` is safe: the pool is joined before the service goes.
            asio::post(io_, [done = std::move(done), fail = std::move(fail),
                             result = std::move(result)]() mutable {
                try {
                    done(std::move(result));
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "social: %s\n", e.what());
                    fail(errorReply(500, "internal error"));
                }
            });
        });
    }

    std::optional<std::string> hashPassword(const std::string& password) const {
        char out[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(out, password.data(), password.size(), cost_.ops, cost_.mem) != 0)
            return std::nullopt;
        return std::string(out);
    }

    static bool verifyPassword(const std::string& hash, const std::string& password) {
        if (hash.empty()) return false;
        return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    }

    std::string newSession(std::int64_t uid) {
        std::string sid = randomHex(32);
        std::string hash = sha256Hex(sid);
        store_->createSession(hash, uid, unixNow());
        if (sessions_.size() >= kSessionCacheSize) trimSessionCache(unixNow());
        sessions_[sid] = CachedSession{uid, hash, unixNow()};
        return sid;
    }

    void login(const json& data, Respond respond);
    void registerUser(const json& data, Respond respond);
    void modify(std::int64_t uid, const json& data, Respond respond);
    Reply friendAction(std::int64_t uid, const std::string& action, const json& data);
    Reply newsGet(std::int64_t uid, std::optional<std::int64_t> of, const Request& r);
    Reply trackInstall(const Request& r);

    asio::io_context& io_;
    const Config& config_;
    std::unique_ptr<SocialStore> store_;
    asio::thread_pool pool_;
    bool poolJoined_ = false;
    HashCost cost_;
    std::mt19937_64 random_;
    ContentLists lists_ = ContentLists::shipped();
    int maxFailures_ = 5;
    std::int64_t lockoutSeconds_ = 900;
    std::unordered_map<std::string, CachedSession> sessions_;  // by sid
    std::unordered_map<std::int64_t, Failures> failures_;
    std::vector<json> games_;
};

// The "data" record of a POST body; nothing when the body is not {"data": {...}}.
std::optional<json> postData(const Request& r) {
    json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    auto it = body.find("data");
    if (it == body.end() || !it->is_object()) return std::nullopt;
    return *it;
}

void SocialServiceImpl::login(const json& data, Respond respond) {
    Fields f(data);
    std::optional<UserRow> user;
    if (auto id = f.number("user_id", 1, INT64_MAX)) user = store_->userById(*id);
    else if (auto name = f.text("avatar_name", 200)) user = store_->userByName(trim(*name));
    std::string password = f.text("password", 1024).value_or("");
    if (!user || password.empty()) {
        respond(errorReply(401, "Wrong name or password"));
        return;
    }
    if (lockedOut(user->id)) {
        respond(errorReply(429, "Too many attempts, try again later"));
        return;
    }
    std::int64_t uid = user->id;
    Respond fail = respond;
    offThread([hash = user->passwordHash, password] { return verifyPassword(hash, password); },
              [this, uid, respond = std::move(respond)](bool ok) {
                  if (!ok) {
                      noteFailure(uid);
                      respond(errorReply(401, "Wrong name or password"));
                      return;
                  }
                  failures_.erase(uid);
                  auto user = store_->userById(uid);
                  if (!user) {
                      respond(errorReply(401, "Wrong name or password"));
                      return;
                  }
                  std::string sid = newSession(uid);
                  respond(Reply{{"status", 200}, {"sid", sid}, {"user_id", uid},
                                {"data", ownRecord(*user)}});
              },
              std::move(fail));
}

void SocialServiceImpl::registerUser(const json& data, Respond respond) {
    Fields f(data);
    UserRow u;
    u.avatarName = checkedName(f.text("avatar_name", 200).value_or(""));
    u.status = f.text("user_status", 10).value_or("GUEST");
    if (u.status != "GUEST" && u.status != "NAMED")
        throw BadField{"user_status must be \"GUEST\" or \"NAMED\""};
    if (!f.has("avatar_id") || !f.has("background_id"))
        throw BadField{"avatar_id and background_id are needed"};
    checkProfileFields(f, u);
    u.deviceId = f.text("device_id", 128).value_or("");
    std::string password = f.text("password", 128).value_or("");
    if (password.empty()) throw BadField{"a password is needed"};
    u.createdAt = unixNow();
    if (store_->userByName(u.avatarName)) {
        respond(errorReply(409, "That name is taken"));
        return;
    }
    Respond fail = respond;
    offThread([this, password] { return hashPassword(password); },
              [this, u, respond = std::move(respond)](std::optional<std::string> hash) mutable {
                  if (!hash) {
                      respond(errorReply(500, "could not store the password"));
                      return;
                  }
                  u.passwordHash = *hash;
                  auto id = store_->createUser(u);
                  if (!id) {
                      respond(errorReply(409, "That name is taken"));
                      return;
                  }
                  respond(Reply{{"status", 200}, {"user_id", *id}});
              },
              std::move(fail));
}

void SocialServiceImpl::modify(std::int64_t uid, const json& data, Respond respond) {
    Fields f(data);
    if (auto id = f.number("user_id", 1, INT64_MAX); id && *id != uid) {
        respond(errorReply(403, "you can change only your own account"));
        return;
    }
    auto current = store_->userById(uid);
    if (!current) {
        respond(errorReply(404, "Unauthorized access"));
        return;
    }
    UserRow u = *current;
    json changed = json::object();
    if (auto name = f.text("avatar_name", 200)) {
        u.avatarName = checkedName(*name);
        changed["avatar_name"] = u.avatarName;
    }
    checkProfileFields(f, u);
    for (const char* key : {"avatar_id", "background_id", "email", "gender", "country", "birthdate", "meta"})
        if (f.has(key)) changed[key] = data[key];
    if (lockedOut(uid)) {
        respond(errorReply(429, "Too many attempts, try again later"));
        return;
    }
    std::string oldPassword = f.text("old_password", 128).value_or("");
    std::optional<std::string> newPassword = f.text("password", 128);
    if (newPassword && newPassword->empty()) throw BadField{"the password must not be empty"};
    if (auto st = f.text("user_status", 10)) {
        if (*st != "GUEST" && *st != "NAMED") throw BadField{"user_status must be \"GUEST\" or \"NAMED\""};
        if (*st == "NAMED") u.status = "NAMED";  // never back from named to guest
    }
    if (u.status == "GUEST" && newPassword && *newPassword != oldPassword) u.status = "NAMED";
    if (u.status != current->status) changed["user_status"] = u.status;
    if (u.avatarName != current->avatarName && store_->userByName(u.avatarName)) {
        respond(errorReply(409, "That name is taken"));
        return;
    }

    struct Result {
        bool verified = false;
        std::optional<std::string> hash;
    };
    Respond fail = respond;
    offThread(
        [this, hash = current->passwordHash, oldPassword, newPassword] {
            Result r;
            r.verified = verifyPassword(hash, oldPassword);
            if (r.verified && newPassword) r.hash = hashPassword(*newPassword);
            return r;
        },
        [this, u, uid, changed, respond = std::move(respond), newPassword](Result r) mutable {
            if (!r.verified) {
                noteFailure(uid);
                respond(errorReply(406, "Wrong password"));
                return;
            }
            if (newPassword) {
                if (!r.hash) {
                    respond(errorReply(500, "could not store the password"));
                    return;
                }
                u.passwordHash = *r.hash;
            }
            if (!store_->updateUser(u)) {
                respond(errorReply(409, "That name is taken"));
                return;
            }
            respond(Reply{{"status", 200}, {"user_id", uid}, {"data", changed}});
        },
        std::move(fail));
}

Reply SocialServiceImpl::friendAction(std::int64_t uid, const std::string& action, const json& data) {
    auto friendId = Fields(data).number("friend_id", 1, INT64_MAX);
    if (!friendId) throw BadField{"friend_id is needed"};
    if (action != "add" && action != "approve" && action != "deny" && action != "ignore")
        return errorReply(400, "unknown friend action");
    if (*friendId == uid) return errorReply(409, "You cannot invite yourself");
    if (!store_->userById(*friendId)) return errorReply(400, "no such user");
    auto mine = store_->friendStatus(uid, *friendId);
    if (action == "add") {
        if (mine == std::optional<std::string>("APPROVED") || mine == std::optional<std::string>("SENT"))
            return okReply();
        if (mine == std::optional<std::string>("RECEIVED"))
            store_->setFriendship(uid, *friendId, "APPROVED", "APPROVED");  // both asked
        else
            store_->setFriendship(uid, *friendId, "SENT", "RECEIVED");
        return okReply();
    }
    if (action == "approve") {
        if (mine == std::optional<std::string>("APPROVED")) return okReply();
        if (mine != std::optional<std::string>("RECEIVED"))
            return errorReply(400, "no friend request from that user");
        store_->setFriendship(uid, *friendId, "APPROVED", "APPROVED");
        return okReply();
    }
    if (action == "deny") {
        if (mine != std::optional<std::string>("RECEIVED"))
            return errorReply(400, "no friend request from that user");
        store_->removeFriendship(uid, *friendId);
        return okReply();
    }
    store_->removeFriendship(uid, *friendId);  // "ignore": a friend or an invitation, both sides
    return okReply();
}

Reply SocialServiceImpl::newsGet(std::int64_t uid, std::optional<std::int64_t> of, const Request& r) {
    int count = 20;
    if (auto c = r.queryValue("count")) {
        auto n = wholeNumber(*c);
        if (!n || *n < 1) return errorReply(400, "count must be a whole number from 1");
        count = static_cast<int>(std::min<std::int64_t>(*n, 100));
    }
    std::vector<std::int64_t> authors;
    if (!of || *of == uid) {
        authors.push_back(uid);
        for (const auto& f : store_->friendsOf(uid))
            if (f.status == "APPROVED") authors.push_back(f.friendId);
    } else if (areFriends(uid, *of)) {
        authors.push_back(*of);
    } else {
        return errorReply(403, "only friends see each other's news");
    }
    json items = json::array();
    json profiles = json::object();
    for (const auto& n : store_->newsBy(authors, uid, count)) {
        json item{{"news_id", n.id}, {"from_id", n.fromId}, {"msg", n.message}, {"timestamp", n.timestamp}};
        if (n.friendId) item["friend_id"] = *n.friendId;
        if (n.gameId) item["game_id"] = *n.gameId;
        items.push_back(std::move(item));
        std::string key = std::to_string(n.fromId);
        if (!profiles.contains(key))
            if (auto u = store_->userById(n.fromId)) profiles[key] = publicRecord(*u, uid);
    }
    return Reply{{"status", 200}, {"data", std::move(items)}, {"user_profile", std::move(profiles)}};
}

Reply SocialServiceImpl::trackInstall(const Request& r) {
    json body = json::parse(r.body, nullptr, false);
    if (body.is_object() && body.contains("data") && body["data"].is_object()) body = body["data"];
    if (body.is_discarded() || !body.is_object()) return errorReply(400, "the body must be a JSON record");
    Fields f(body);
    InstallRow row;
    row.deviceId = f.text("device_id", 128).value_or("");
    row.appId = f.text("app_id", 128).value_or("");
    row.gameId = f.text("game_id", 32).value_or("");
    row.os = f.text("os", 32).value_or("");
    row.osVersion = f.text("os_version", 64).value_or("");
    auto ts = f.number("timestamp", 0, INT64_MAX);
    if (row.deviceId.empty() || row.gameId.empty() || !ts)
        return errorReply(400, "device_id, game_id and timestamp are needed");
    row.timestamp = *ts;
    row.receivedAt = unixNow();
    std::string sign = r.queryValue("sign").value_or("");
    for (char& c : sign)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    std::string expected = sha1Hex(row.deviceId + row.appId + row.gameId + std::to_string(row.timestamp) +
                                   config_.secretKey);
    if (!constantTimeEquals(expected, sign)) return errorReply(403, "Invalid signature");
    store_->recordInstall(row);
    return okReply();
}

void SocialServiceImpl::addRoutes(Router& router) {
    // Every handler: bad fields become 400, store failures 500; nothing half-done is answered 200.
    auto guard = [](auto fn) {
        return [fn](Request& r, Respond respond) {
            try {
                fn(r, respond);
            } catch (const BadField& e) {
                respond(errorReply(400, e.err));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "social: %s failed: %s\n", loggablePath(r.path).c_str(), e.what());
                respond(errorReply(500, "internal error"));
            }
        };
    };
    auto authed = [this, guard](auto fn) {
        return guard([this, fn](Request& r, Respond& respond) {
            auto uid = authenticate(r);
            if (!uid) return respond(errorReply(404, "Unauthorized access"));
            fn(*uid, r, respond);
        });
    };
    auto withData = [](const Request& r, Respond& respond) -> std::optional<json> {
        auto data = postData(r);
        if (!data) respond(errorReply(400, "the body must be {\"data\": {...}}"));
        return data;
    };
    const std::string p = "dezedoviror/";

    router.add("POST", p + "login", guard([this, withData](Request& r, Respond& respond) {
                   if (auto d = withData(r, respond)) login(*d, respond);
               }));
    router.add("GET", p + "logout", authed([this](std::int64_t, Request& r, Respond& respond) {
                   std::string sid = r.queryValue("sid").value_or("");
                   store_->deleteSession(sha256Hex(sid));
                   sessions_.erase(sid);
                   respond(okReply());
               }));
    router.add("POST", p + "register", guard([this, withData](Request& r, Respond& respond) {
                   if (auto d = withData(r, respond)) registerUser(*d, respond);
               }));
    router.add("POST", p + "user/modify",
               authed([this, withData](std::int64_t uid, Request& r, Respond& respond) {
                   if (auto d = withData(r, respond)) modify(uid, *d, respond);
               }));
    auto nameRoute = [this](Request&, Respond& respond) {
        std::string name = generateName(lists_, random_, [this](const std::string& n) {
            return store_->userByName(n).has_value();
        });
        respond(Reply{{"status", 200}, {"name", name}});
    };
    router.add("GET", p + "getname", guard(nameRoute));
    router.add("GET", p + "getguestname", guard(nameRoute));
    router.add("GET", p + "user/view/:name",
               authed([this](std::int64_t uid, Request& r, Respond& respond) {
                   auto u = store_->userByName(trim(r.param("name")));
                   if (!u) return respond(errorReply(404, "No user has that name"));
                   respond(Reply{{"status", 200}, {"data", publicRecord(*u, uid)}});
               }));
    router.add("GET", p + "user/view_id/:id",
               authed([this](std::int64_t uid, Request& r, Respond& respond) {
                   auto id = wholeNumber(r.param("id"));
                   auto u = id ? store_->userById(*id) : std::nullopt;
                   if (!u) return respond(errorReply(400, "no such user"));
                   respond(Reply{{"status", 200}, {"data", publicRecord(*u, uid)}});
               }));
    router.add("GET", p + "user/device/:device", guard([this](Request& r, Respond& respond) {
                   json list = json::array();
                   for (const auto& u : store_->usersByDevice(r.param("device")))
                       list.push_back(json{{"avatar_name", u.avatarName},
                                           {"user_id", u.id},
                                           {"user_status", u.status}});
                   respond(Reply{{"status", 200}, {"data", std::move(list)}});
               }));
    router.add("GET", p + "user/random_users",
               authed([this](std::int64_t uid, Request& r, Respond& respond) {
                   int count = 10;
                   if (auto c = r.queryValue("count")) {
                       auto n = wholeNumber(*c);
                       if (!n || *n < 1) return respond(errorReply(400, "count must be a whole number from 1"));
                       count = static_cast<int>(std::min<std::int64_t>(*n, 50));
                   }
                   json list = json::array();
                   for (const auto& u : store_->randomNamedUsers(count, uid))
                       list.push_back(publicRecord(u, uid));
                   respond(Reply{{"status", 200}, {"data", std::move(list)}});
               }));
    router.add("GET", p + "friend/list/:id",
               authed([this](std::int64_t uid, Request& r, Respond& respond) {
                   auto id = wholeNumber(r.param("id"));
                   if (!id) return respond(errorReply(400, "bad user id"));
                   if (*id != uid) return respond(errorReply(403, "only your own friends"));
                   json list = json::array();
                   for (const auto& f : store_->friendsOf(uid)) {
                       auto other = store_->userById(f.friendId);
                       if (!other) continue;
                       list.push_back(json{{"friend_id", f.friendId},
                                           {"friend_status", f.status},
                                           {"friend_profile", publicRecord(*other, uid)},
                                           {"user_id", uid}});
                   }
                   respond(Reply{{"status", 200}, {"data", std::move(list)}});
               }));
    router.add("POST", p + "friend/:action",
               authed([this, withData](std::int64_t uid, Request& r, Respond& respond) {
                   if (auto d = withData(r, respond)) respond(friendAction(uid, r.param("action"), *d));
               }));
    router.add("GET", p + "news/get", authed([this](std::int64_t uid, Request& r, Respond& respond) {
                   respond(newsGet(uid, std::nullopt, r));
               }));
    router.add("GET", p + "news/get/:id",
               authed([this](std::int64_t uid, Request& r, Respond& respond) {
                   auto id = wholeNumber(r.param("id"));
                   if (!id) return respond(errorReply(400, "bad user id"));
                   respond(newsGet(uid, id, r));
               }));
    router.add("POST", p + "news/post",
               authed([this, withData](std::int64_t uid, Request& r, Respond& respond) {
                   auto d = withData(r, respond);
                   if (!d) return;
                   Fields f(*d);
                   NewsRow n;
                   n.fromId = uid;
                   n.message = f.text("message", 500).value_or("");
                   if (n.message.empty()) throw BadField{"message is needed"};
                   n.friendId = f.number("friend_id", 1, INT64_MAX);
                   n.gameId = f.number("game_id", 0, INT64_MAX);
                   n.timestamp = unixNow();
                   auto id = store_->addNews(n);
                   respond(Reply{{"status", 200}, {"news_id", id}});
               }));
    router.add("POST", p + "news/delete",
               authed([this, withData](std::int64_t uid, Request& r, Respond& respond) {
                   auto d = withData(r, respond);
                   if (!d) return;
                   auto id = Fields(*d).number("news_id", 1, INT64_MAX);
                   if (!id) throw BadField{"news_id is needed"};
                   auto n = store_->newsById(*id);
                   if (!n) return respond(errorReply(400, "no such news item"));
                   if (n->fromId == uid) store_->deleteNews(*id);
                   else store_->hideNews(uid, *id);  // somebody else's: off one's own feed only
                   respond(okReply());
               }));
    router.add("GET", p + "game", guard([this](Request&, Respond& respond) {
                   json list = json::array();
                   for (const auto& g : games_) {
                       json rec = g;
                       rec.erase("upgrade_url");
                       list.push_back(std::move(rec));
                   }
                   respond(Reply{{"status", 200}, {"data", std::move(list)}});
               }));
    router.add("GET", p + "game/:id", guard([this](Request& r, Respond& respond) {
                   for (const auto& g : games_)
                       if (g.value("game_id", std::string()) == r.param("id"))
                           return respond(Reply{{"status", 200}, {"data", g}});
                   respond(errorReply(400, "no such game"));
               }));
    router.add("POST", p + "trackinstall", guard([this](Request& r, Respond& respond) {
                   respond(trackInstall(r));
               }));
}

}  // namespace

std::unique_ptr<SocialService> SocialService::open(asio::io_context& io, const Config& config,
                                                   const std::string& dbPath, std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return nullptr;
    }
    auto store = openSocialStore(dbPath, error);
    if (!store) return nullptr;
    try {
        return std::make_unique<SocialServiceImpl>(io, config, std::move(store));
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace quarrimo::server
