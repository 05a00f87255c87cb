// Accounts: login and logout, registration, changes to one's own account, generated names and
// the profiles users look up.

#include <algorithm>

#include "server/http/fields.hpp"
#include "server/social/content_rules.hpp"
#include "server/social/names.hpp"
#include "server/social/social_routes.hpp"

namespace quarrimo::server {

using nlohmann::json;

namespace {

std::string checkedName(const ContentLists& lists, const std::string& raw) {
  std::string name = trim(raw);
  if (name.empty() || name.size() > 40) throw BadField{"avatar_name must be 1 to 40 characters"};
  // Names are shown to other children: only what getname can make, never a typed word.
  if (!isGeneratedName(lists, name)) throw BadField{"avatar_name must be a name from getname"};
  return name;
}

void checkProfileFields(const ContentLists& lists, const Fields& f, UserRow& u) {
  if (auto v = f.number("avatar_id", 1, 10)) u.avatarId = static_cast<int>(*v);
  if (auto v = f.number("background_id", 1, 10)) u.backgroundId = static_cast<int>(*v);
  if (auto v = f.displayText("email", 254)) {
    if (!v->empty() && v->find('@') == std::string::npos) throw BadField{"email is not an address"};
    u.email = *v;
  }
  if (auto v = f.text("gender", 1)) {
    if (!v->empty() && *v != "m" && *v != "f") throw BadField{"gender must be \"m\" or \"f\""};
    u.gender = *v;
  }
  if (auto v = f.displayText("country", 2)) u.country = *v;
  if (auto v = f.displayText("birthdate", 32)) u.birthdate = *v;
  if (f.has("meta")) {
    std::string meta;
    // The meta record travels as JSON text; a record given as JSON is kept as its text.
    if (auto v = f.text("meta", 4096)) meta = *v;
    if (auto problem = metaProblem(lists, meta)) throw BadField{*problem};
    u.meta = meta;
  }
}

const char* const kTooManyGuesses = "Too many attempts, try again later";

// Whom the login throttle counts a guess against: the caller's address, and its device id when
// the request names one.
std::string guesser(const Request& r, const Fields& f) {
  std::string caller = r.caller;
  if (auto device = f.text("device_id", 128); device && !device->empty()) caller += "|" + *device;
  return caller;
}

void login(SocialCore& core, Request& r, Respond& respond) {
  auto data = dataOrRefuse(r, respond);
  if (!data) return;
  if (auto limited = core.overLimit("login", r.caller)) return respond(*limited);
  Fields f(*data);
  std::optional<UserRow> user;
  if (auto id = f.number("user_id", 1, INT64_MAX))
    user = core.store().userById(*id);
  else if (auto name = f.text("avatar_name", 200))
    user = core.store().userByName(trim(*name));
  std::string password = f.text("password", 1024).value_or("");
  if (password.empty()) return respond(errorReply(401, "Wrong name or password"));
  std::optional<std::int64_t> account;
  if (user) account = user->id;
  std::string caller = guesser(r, f);
  if (auto wait = core.loginThrottle().begin(account, caller, r.caller, unixNow()))
    return respond(slowDownReply(*wait, kTooManyGuesses));
  // An unknown name is checked against a stand-in hash: the answer takes as long either way.
  std::string hash = user ? user->passwordHash : core.dummyHash();
  Respond fail = respond;
  core.offThread(
      [hash, password] { return SocialCore::verifyPassword(hash, password); },
      [&core, account, caller, address = r.caller, respond = std::move(respond)](bool ok) {
        if (!ok || !account) return respond(errorReply(401, "Wrong name or password"));
        core.loginThrottle().succeeded(*account, caller, address, unixNow());
        auto user = core.store().userById(*account);
        if (!user) return respond(errorReply(401, "Wrong name or password"));
        std::string sid = core.newSession(*account);
        respond(Reply{{"status", 200}, {"sid", sid}, {"user_id", *account}, {"data", core.ownRecord(*user)}});
      },
      std::move(fail));
}

void logout(SocialCore& core, std::int64_t, Request& r, Respond& respond) {
  core.endSession(r.queryValue("sid").value_or(""));
  respond(okReply());
}

void registerUser(SocialCore& core, Request& r, Respond& respond) {
  auto data = dataOrRefuse(r, respond);
  if (!data) return;
  if (auto limited = core.overLimit("register", r.caller)) return respond(*limited);
  Fields f(*data);
  UserRow u;
  u.avatarName = checkedName(core.lists(), f.displayText("avatar_name", 200).value_or(""));
  u.status = f.text("user_status", 10).value_or("GUEST");
  if (u.status != "GUEST" && u.status != "NAMED") throw BadField{"user_status must be \"GUEST\" or \"NAMED\""};
  if (!f.has("avatar_id") || !f.has("background_id")) throw BadField{"avatar_id and background_id are needed"};
  checkProfileFields(core.lists(), f, u);
  u.deviceId = f.text("device_id", 128).value_or("");
  std::string password = f.text("password", 128).value_or("");
  if (password.empty()) throw BadField{"a password is needed"};
  u.createdAt = unixNow();
  if (core.store().userByName(u.avatarName) || core.nameHeldForOther(u.avatarName, r.caller, unixNow()))
    return respond(errorReply(409, "That name is taken"));
  Respond fail = respond;
  core.offThread([&core, password] { return core.hashPassword(password); },
                 [&core, u, respond = std::move(respond)](std::optional<std::string> hash) mutable {
                   if (!hash) return respond(errorReply(500, "could not store the password"));
                   u.passwordHash = *hash;
                   auto id = core.store().createUser(u);
                   if (!id) return respond(errorReply(409, "That name is taken"));
                   respond(Reply{{"status", 200}, {"user_id", *id}});
                 },
                 std::move(fail));
}

void modify(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto data = dataOrRefuse(r, respond);
  if (!data) return;
  if (auto limited = core.overLimit("modify", "u" + std::to_string(uid))) return respond(*limited);
  Fields f(*data);
  if (auto id = f.number("user_id", 1, INT64_MAX); id && *id != uid)
    return respond(errorReply(403, "you can change only your own account"));
  auto current = core.store().userById(uid);
  if (!current) return respond(errorReply(404, "Unauthorized access"));
  UserRow u = *current;
  json changed = json::object();
  if (auto name = f.displayText("avatar_name", 200)) {
    u.avatarName = checkedName(core.lists(), *name);
    changed["avatar_name"] = u.avatarName;
  }
  checkProfileFields(core.lists(), f, u);
  for (const char* key : {"avatar_id", "background_id", "email", "gender", "country", "birthdate", "meta"})
    if (f.has(key)) changed[key] = (*data)[key];
  std::string oldPassword = f.text("old_password", 128).value_or("");
  std::optional<std::string> newPassword = f.text("password", 128);
  if (newPassword && newPassword->empty()) throw BadField{"the password must not be empty"};
  if (auto st = f.text("user_status", 10)) {
    if (*st != "GUEST" && *st != "NAMED") throw BadField{"user_status must be \"GUEST\" or \"NAMED\""};
    if (*st == "NAMED") u.status = "NAMED";  // never back from named to guest
  }
  if (u.status == "GUEST" && newPassword && *newPassword != oldPassword) u.status = "NAMED";
  if (u.status != current->status) changed["user_status"] = u.status;
  if (u.avatarName != current->avatarName &&
      (core.store().userByName(u.avatarName) || core.nameHeldForOther(u.avatarName, r.caller, unixNow())))
    return respond(errorReply(409, "That name is taken"));
  // The old password is a guess like a login's.
  std::string caller = guesser(r, f);
  if (auto wait = core.loginThrottle().begin(uid, caller, r.caller, unixNow()))
    return respond(slowDownReply(*wait, kTooManyGuesses));
  // A new password ends the account's other sessions (somebody may have learnt the old one).
  bool passwordChanges = newPassword && *newPassword != oldPassword;
  std::string sid = r.queryValue("sid").value_or("");

  struct Result {
    bool verified = false;
    std::optional<std::string> hash;
  };
  Respond fail = respond;
  core.offThread(
      [&core, hash = current->passwordHash, oldPassword, newPassword] {
        Result res;
        res.verified = SocialCore::verifyPassword(hash, oldPassword);
        if (res.verified && newPassword) res.hash = core.hashPassword(*newPassword);
        return res;
      },
      [&core, u, uid, changed, respond = std::move(respond), newPassword, caller, address = r.caller, passwordChanges,
       sid](Result res) mutable {
        if (!res.verified) return respond(errorReply(406, "Wrong password"));
        core.loginThrottle().succeeded(uid, caller, address, unixNow());
        if (newPassword) {
          if (!res.hash) return respond(errorReply(500, "could not store the password"));
          u.passwordHash = *res.hash;
        }
        if (!core.store().updateUser(u)) return respond(errorReply(409, "That name is taken"));
        if (passwordChanges) core.endOtherSessions(uid, sid);
        respond(Reply{{"status", 200}, {"user_id", uid}, {"data", changed}});
      },
      std::move(fail));
}

// The owner deletes their own account: the password again, then nothing of it is kept.
void deleteOwnAccount(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto data = dataOrRefuse(r, respond);
  if (!data) return;
  std::string password = Fields(*data).text("password", 128).value_or("");
  if (password.empty()) throw BadField{"password is needed"};
  auto user = core.store().userById(uid);
  if (!user) return respond(errorReply(404, "Unauthorized access"));
  std::string caller = guesser(r, Fields(*data));
  if (auto wait = core.loginThrottle().begin(uid, caller, r.caller, unixNow()))
    return respond(slowDownReply(*wait, kTooManyGuesses));
  Respond fail = respond;
  core.offThread([hash = user->passwordHash, password] { return SocialCore::verifyPassword(hash, password); },
                 [&core, uid, respond = std::move(respond)](bool ok) {
                   if (!ok) return respond(errorReply(406, "Wrong password"));
                   core.deleteAccount(uid);
                   respond(okReply());
                 },
                 std::move(fail));
}

// The name is held for this caller for a while, so that two children asking at once are not
// both offered it.
void freeName(SocialCore& core, Request& r, Respond& respond) {
  if (auto limited = core.overLimit("guest_name", r.caller)) return respond(*limited);
  auto now = unixNow();
  std::string name = generateName(core.lists(), core.random(), [&core, now](const std::string& n) {
    return core.nameHeld(n, now) || core.store().userByName(n).has_value();
  });
  core.holdName(name, r.caller, now);
  respond(Reply{{"status", 200}, {"name", name}});
}

void viewByName(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto u = core.store().userByName(trim(r.param("name")));
  if (!u) return respond(errorReply(404, "No user has that name"));
  respond(Reply{{"status", 200}, {"data", core.publicRecord(*u, uid)}});
}

void viewById(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto id = wholeNumber(r.param("id"));
  auto u = id ? core.store().userById(*id) : std::nullopt;
  if (!u) return respond(errorReply(400, "no such user"));
  respond(Reply{{"status", 200}, {"data", core.publicRecord(*u, uid)}});
}

void usersOfDevice(SocialCore& core, Request& r, Respond& respond) {
  json list = json::array();
  for (const auto& u : core.store().usersByDevice(r.param("device")))
    list.push_back(json{{"avatar_name", u.avatarName}, {"user_id", u.id}, {"user_status", u.status}});
  respond(Reply{{"status", 200}, {"data", std::move(list)}});
}

void randomUsers(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  int count = 10;
  if (auto c = r.queryValue("count")) {
    auto n = wholeNumber(*c);
    if (!n || *n < 1) return respond(errorReply(400, "count must be a whole number from 1"));
    count = static_cast<int>(std::min<std::int64_t>(*n, 50));
  }
  json list = json::array();
  for (const auto& u : core.store().randomNamedUsers(count, uid)) list.push_back(core.publicRecord(u, uid));
  respond(Reply{{"status", 200}, {"data", std::move(list)}});
}

}  // namespace

void addUserRoutes(Router& router, SocialCore& core) {
  const std::string p = kSocialPrefix;
  router.add("POST", p + "login", publicRoute(core, login));
  router.add("GET", p + "logout", signedInRoute(core, logout));
  router.add("POST", p + "register", publicRoute(core, registerUser));
  router.add("POST", p + "user/modify", signedInRoute(core, modify));
  router.add("POST", p + "user/delete", signedInRoute(core, deleteOwnAccount));
  router.add("GET", p + "getname", publicRoute(core, freeName));
  router.add("GET", p + "getguestname", publicRoute(core, freeName));
  router.add("GET", p + "user/view/:name", signedInRoute(core, viewByName));
  router.add("GET", p + "user/view_id/:id", signedInRoute(core, viewById));
  router.add("GET", p + "user/device/:device", publicRoute(core, usersOfDevice));
  router.add("GET", p + "user/random_users", signedInRoute(core, randomUsers));
}

}  // namespace quarrimo::server
