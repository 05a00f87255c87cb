// Accounts: login and logout, registration, changes to one's own account, generated names and
// the profiles users look up.

#include <algorithm>

#include "server/crypto/digest.hpp"
#include "server/http/fields.hpp"
#include "server/social/content_rules.hpp"
#include "server/social/names.hpp"
#include "server/social/social_routes.hpp"

namespace quarrimo::server {

using nlohmann::json;

namespace {

// Trims first and returns the trimmed form, so callers store what was checked. The length is
// counted in bytes, and an empty name is refused here, which is how registerUser turns a missing
// avatar_name into a refusal.
std::string checkedName(const ContentLists& lists, const std::string& raw) {
  std::string name = trim(raw);
  if (name.empty() || name.size() > 40) throw BadField{"avatar_name must be 1 to 40 characters"};
  // Names are shown to other children: only what getname can make, never a typed word.
  if (!isGeneratedName(lists, name)) throw BadField{"avatar_name must be a name from getname"};
  return name;
}

// Overwrites only the fields the request carries. Registration therefore starts from the UserRow
// defaults and a change starts from the stored account. A BadField thrown halfway leaves earlier
// fields of `u` already set, so callers pass a row of their own and store it only after this
// returns.
void checkProfileFields(const ContentLists& lists, const Fields& f, UserRow& u) {
  if (auto v = f.number("avatar_id", 1, 10)) u.avatarId = static_cast<int>(*v);
  if (auto v = f.number("background_id", 1, 10)) u.backgroundId = static_cast<int>(*v);
  if (auto v = f.displayText("email", 254)) {
    // An empty email passes, which is how an address is cleared; a non-empty one needs at least an
    // "@". Gender below follows the same pattern.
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
    // Checked before it is assigned: metaProblem() gives the text of a refusal, or nothing when
    // the record may be kept.
    if (auto problem = metaProblem(lists, meta)) throw BadField{*problem};
    u.meta = meta;
  }
}

// Whom the login throttle counts a guess against: the caller's address, and its device id when
// the request names one.
std::string guesser(const std::string& address, const Fields& f) {
  std::string caller = address;
  // With address "A" and device "d1" the caller is "A|d1"; without a device, or with an empty one,
  // it stays "A". The throttle is also given the bare address beside this, so the caller part can
  // differ while the address stays the same.
  if (auto device = f.text("device_id", 128); device && !device->empty()) caller += "|" + *device;
  return caller;
}

// The password was right: a new session, and the account's own record.
void signIn(SocialCore& core, std::int64_t uid, const Respond& respond) {
  // The store work hands back a single value, so the session and the record travel together.
  struct SignedIn {
    SocialCore::NewSession session;
    json record;
  };
  core.withStore(
      [uid](SocialStore& store) -> std::optional<SignedIn> {
        // The account is read again because it may have been deleted while the password was being
        // checked. In that case no session is opened, and the answer is the same 401 as for a
        // wrong password.
        auto user = store.userById(uid);
        if (!user) return std::nullopt;
        SignedIn in{SocialCore::openSession(store, uid), json()};
        in.record = SocialCore::ownRecord(store, *user);
        return in;
      },
      [&core, uid, respond](std::optional<SignedIn> in) {
        if (!in) return respond(errorReply(401, "Wrong name or password"));
        // Told before the answer goes out, because requests are authenticated from memory: the sid
        // must be known here before the client can send it back.
        core.sessionOpened(uid, in->session);
        respond(Reply{{"status", 200}, {"sid", in->session.sid}, {"user_id", uid}, {"data", in->record}});
      },
      respond);
}

// Runs in steps, each started from the answer to the one before: rate limit, account lookup,
// throttle, password check off the event thread, throttle told of the success, then signIn(). Each
// step captures copies of what it needs, since the handler has returned by the time the later ones
// may run.
void login(SocialCore& core, Request& r, Respond& respond) {
  auto data = dataOrRefuse(r, respond);
  if (!data) return;
  core.withinLimit("login", r.caller, respond, [&core, data = std::move(*data), address = r.caller, respond] {
    Fields f(data);
    std::optional<std::int64_t> id = f.number("user_id", 1, INT64_MAX);
    std::optional<std::string> name;
    // user_id wins over avatar_name: a body with user_id 7 and a name looks up account 7 and
    // ignores the name.
    if (!id)
      if (auto n = f.text("avatar_name", 200)) name = trim(*n);
    std::string password = f.text("password", 1024).value_or("");
    // Refused before the store or the throttle is asked, with the same words as a wrong password.
    if (password.empty()) return respond(errorReply(401, "Wrong name or password"));
    std::string caller = guesser(address, f);
    core.withStore(
        [id, name](SocialStore& store) -> std::optional<UserRow> {
          if (id) return store.userById(*id);
          if (name) return store.userByName(*name);
          // Neither id nor name was given; this goes on exactly like an account that does not
          // exist.
          return std::nullopt;
        },
        [&core, caller, address, password, respond](std::optional<UserRow> user) {
          // Stays empty for an unknown account. The throttle then has only the caller and the
          // address to count against, and the check after hashing uses it to refuse.
          std::optional<std::int64_t> account;
          if (user) account = user->id;
          // An unknown name is checked against a stand-in hash: the answer takes as long either way.
          std::string hash = user ? user->passwordHash : core.dummyHash();
          core.loginThrottle().begin(
              account, caller, address, unixNow(),
              SocialCore::answering(
                  respond, [&core, account, caller, address, hash, password, respond](std::optional<Reply> refusal) {
                    // A refusal arrives before any hashing, so a caller who is held off does not
                    // cost a password check.
                    if (refusal) return respond(std::move(*refusal));
                    core.offThread([hash, password] { return SocialCore::verifyPassword(hash, password); },
                                   [&core, account, caller, address, respond](bool ok) {
                                     if (!ok || !account) return respond(errorReply(401, "Wrong name or password"));
                                     // The throttle hears of the success first and signIn() runs
                                     // from its answer, so a session is opened only after a right
                                     // password has been recorded.
                                     core.loginThrottle().succeeded(
                                         *account, caller, address, unixNow(),
                                         SocialCore::answering(respond, [&core, uid = *account, respond] {
                                           signIn(core, uid, respond);
                                         }));
                                   },
                                   respond);
                  }));
        },
        respond);
  });
}

// The uid is not needed: the session to end is named by the request's own sid, so the account's
// other sessions stay.
void logout(SocialCore& core, std::int64_t, Request& r, Respond& respond) {
  std::string sid = r.queryValue("sid").value_or("");
  core.withStore(
      [hash = sha256Hex(sid)](SocialStore& store) {
        // The store knows sessions by the SHA-256 hash of the sid, so the raw sid from the query
        // is hashed before it is looked for.
        store.deleteSession(hash);
        return true;
      },
      [&core, sid, respond](bool) {
        // After the store, the core is told too, by the raw sid; without this the session could
        // still be accepted from memory.
        core.sessionEnded(sid);
        respond(okReply());
      },
      respond);
}

// A new account `u` with `password`, unless its name is taken.
void createAccount(SocialCore& core, const UserRow& u, const std::string& password, const Respond& respond) {
  // This first lookup spares the cost of hashing when the name is plainly taken. It does not
  // settle the matter, since another registration may take the name while the password is hashed;
  // createUser() below decides.
  core.withStore([name = u.avatarName](SocialStore& store) { return store.userByName(name).has_value(); },
                 [&core, u, password, respond](bool taken) {
                   if (taken) return respond(errorReply(409, "That name is taken"));
                   core.offThread([&core, password] { return core.hashPassword(password); },
                                  [&core, u = UserRow(u), respond](std::optional<std::string> hash) mutable {
                                    if (!hash) return respond(errorReply(500, "could not store the password"));
                                    // `u` came in as a const reference, and a plain copy capture
                                    // would keep it const. The UserRow(u) in the capture, with
                                    // `mutable`, makes a copy the hash can be written into.
                                    u.passwordHash = *hash;
                                    core.withStore([u](SocialStore& store) { return store.createUser(u); },
                                                   [respond](std::optional<std::int64_t> id) {
                                                     // Nothing from createUser() means the name went to
                                                     // somebody else since the first lookup, so the
                                                     // answer is the same 409.
                                                     if (!id) return respond(errorReply(409, "That name is taken"));
                                                     respond(Reply{{"status", 200}, {"user_id", *id}});
                                                   },
                                                   respond);
                                  },
                                  respond);
                 },
                 respond);
}

// Checks every field first, then whether the name is held for another caller, then hands over to
// createAccount(). The answer carries a user_id but no sid: the new account still has to log in.
void registerUser(SocialCore& core, Request& r, Respond& respond) {
  auto data = dataOrRefuse(r, respond);
  if (!data) return;
  core.withinLimit("register", r.caller, respond, [&core, data = std::move(*data), address = r.caller, respond] {
    Fields f(data);
    UserRow u;
    u.avatarName = checkedName(core.lists(), f.displayText("avatar_name", 200).value_or(""));
    u.status = f.text("user_status", 10).value_or("GUEST");
    if (u.status != "GUEST" && u.status != "NAMED") throw BadField{"user_status must be \"GUEST\" or \"NAMED\""};
    // checkProfileFields() skips what is missing, so without this test a request lacking them
    // would quietly be stored with the default 1.
    if (!f.has("avatar_id") || !f.has("background_id")) throw BadField{"avatar_id and background_id are needed"};
    checkProfileFields(core.lists(), f, u);
    u.deviceId = f.text("device_id", 128).value_or("");
    std::string password = f.text("password", 128).value_or("");
    if (password.empty()) throw BadField{"a password is needed"};
    u.createdAt = unixNow();
    // Asked with the caller's address, the same value freeName() holds an offered name under, so
    // the caller who was offered the name can register it while others get 409.
    core.nameHeldForOther(u.avatarName, address, unixNow(),
                          SocialCore::answering(respond, [&core, u, password, respond](bool held) {
                            if (held) return respond(errorReply(409, "That name is taken"));
                            createAccount(core, u, password, respond);
                          }));
  });
}

// The old password checked (the throttle let it through), then the changes stored.
void storeChanges(SocialCore& core, std::int64_t uid, UserRow u, const json& changed, const std::string& hash,
                  const std::string& oldPassword, const std::optional<std::string>& newPassword,
                  const std::string& caller, const std::string& address, bool passwordChanges, const std::string& sid,
                  const Respond& respond) {
  // `hash` is empty when the old password was wrong, when no new one was asked for, and when
  // hashing failed. The code after it tells these apart by `verified` and `newPassword`.
  struct Checked {
    bool verified = false;
    std::optional<std::string> hash;
  };
  struct Stored {
    bool ok = false;
    std::vector<std::string> ended;
  };
  core.offThread(
      [&core, hash, oldPassword, newPassword] {
        Checked res;
        res.verified = SocialCore::verifyPassword(hash, oldPassword);
        // The new password is hashed in the same trip off the event thread, and only once the old
        // one has proved right, so a wrong guess costs one hash and not two.
        if (res.verified && newPassword) res.hash = core.hashPassword(*newPassword);
        return res;
      },
      [&core, u, uid, changed, respond, newPassword, caller, address, passwordChanges, sid](Checked res) mutable {
        if (!res.verified) return respond(errorReply(406, "Wrong password"));
        // Told as soon as the password proves right, whatever becomes of the changes: a 409 or 500
        // further on does not count as a wrong guess.
        core.loginThrottle().succeeded(uid, caller, address, unixNow(),
                                       SocialCore::answering(respond, [&core, u, uid, changed, respond, newPassword,
                                                                       res, passwordChanges, sid]() mutable {
                                         if (newPassword) {
                                           // Answered before anything is stored, so the account
                                           // keeps its old password and none of the other changes
                                           // are made either.
                                           if (!res.hash)
                                             return respond(errorReply(500, "could not store the password"));
                                           u.passwordHash = *res.hash;
                                         }
                                         core.withStore(
                                             [u, uid, passwordChanges, sid](SocialStore& store) {
                                               Stored out;
                                               out.ok = store.updateUser(u);
                                               // Sessions end only after the update went through;
                                               // if the name turned out to be taken, the password
                                               // is unchanged and the sessions stay. The caller's
                                               // own sid is passed along so that it can be spared.
                                               if (out.ok && passwordChanges)
                                                 out.ended = SocialCore::endOtherSessions(store, uid, sid);
                                               return out;
                                             },
                                             [&core, uid, changed, respond](Stored out) {
                                               if (!out.ok) return respond(errorReply(409, "That name is taken"));
                                               // The store has dropped these sessions already; the
                                               // core must drop them as well, since it answers
                                               // authentication from memory.
                                               core.sessionsEnded(out.ended);
                                               respond(Reply{{"status", 200}, {"user_id", uid}, {"data", changed}});
                                             },
                                             respond);
                                       }));
      },
      respond);
}

// The account as it is and whether the name asked for is somebody else's, once the store has
// said: the changes are checked against it, the old password too, and then stored.
void modifyAccount(SocialCore& core, std::int64_t uid, const json& data, const std::string& address,
                   const std::string& sid, const UserRow& current, const std::optional<std::string>& newName,
                   bool nameTaken, const Respond& respond) {
  Fields f(data);
  // A copy, so fields the request leaves out keep their stored values when the whole row is
  // written back.
  UserRow u = current;
  json changed = json::object();
  if (newName) {
    u.avatarName = *newName;
    changed["avatar_name"] = u.avatarName;
  }
  checkProfileFields(core.lists(), f, u);
  // Only keys the request sent are echoed, with the values as they were sent.
  for (const char* key : {"avatar_id", "background_id", "email", "gender", "country", "birthdate", "meta"})
    if (f.has(key)) changed[key] = data[key];
  // A missing old password becomes an empty one and goes through the same check, even when only an
  // avatar or a country is changed.
  std::string oldPassword = f.text("old_password", 128).value_or("");
  std::optional<std::string> newPassword = f.text("password", 128);
  // Leaving the password out keeps the old one, whereas sending an empty one is refused.
  if (newPassword && newPassword->empty()) throw BadField{"the password must not be empty"};
  if (auto st = f.text("user_status", 10)) {
    if (*st != "GUEST" && *st != "NAMED") throw BadField{"user_status must be \"GUEST\" or \"NAMED\""};
    if (*st == "NAMED") u.status = "NAMED";  // never back from named to guest
  }
  // A guest who chooses a new password becomes a named account: old "a" with new "b" gives
  // "NAMED", while "a" sent again leaves the guest as it was, unless user_status asked for
  // "NAMED".
  if (u.status == "GUEST" && newPassword && *newPassword != oldPassword) u.status = "NAMED";
  // Reported from the row and not from the request, so the client also learns of a change of
  // status it did not ask for.
  if (u.status != current.status) changed["user_status"] = u.status;
  // The old password is a guess like a login's.
  std::string caller = guesser(address, f);
  // A new password ends the account's other sessions (somebody may have learnt the old one).
  bool passwordChanges = newPassword && *newPassword != oldPassword;
  // The last step of both paths below: at once when the name stays, or after the name has proved
  // free. It captures by value because the second path runs it from a later callback.
  auto checkPassword = [&core, u, uid, changed, respond, hash = current.passwordHash, oldPassword, newPassword, caller,
                        address, passwordChanges, sid] {
    core.loginThrottle().begin(
        uid, caller, address, unixNow(),
        SocialCore::answering(respond, [&core, u, uid, changed, respond, hash, oldPassword, newPassword, caller,
                                        address, passwordChanges, sid](std::optional<Reply> refusal) {
          if (refusal) return respond(std::move(*refusal));
          storeChanges(core, uid, u, changed, hash, oldPassword, newPassword, caller, address, passwordChanges, sid,
                       respond);
        }));
  };
  // Order matters here: an unchanged name skips both name checks, and a new one is refused for
  // being taken or held before the throttle and the hashing are involved.
  if (u.avatarName == current.avatarName) return checkPassword();
  if (nameTaken) return respond(errorReply(409, "That name is taken"));
  core.nameHeldForOther(u.avatarName, address, unixNow(),
                        SocialCore::answering(respond, [respond, checkPassword](bool held) {
                          if (held) return respond(errorReply(409, "That name is taken"));
                          checkPassword();
                        }));
}

void modify(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  auto data = dataOrRefuse(r, respond);
  if (!data) return;
  core.withinLimit(
      "modify", "u" + std::to_string(uid), respond,
      [&core, uid, data = std::move(*data), address = r.caller, sid = r.queryValue("sid").value_or(""), respond] {
        Fields f(data);
        // The user_id is optional, but if given it must be the signed-in user's. The uid from the
        // session is what the rest of the work uses.
        if (auto id = f.number("user_id", 1, INT64_MAX); id && *id != uid)
          return respond(errorReply(403, "you can change only your own account"));
        std::optional<std::string> newName;
        if (auto name = f.displayText("avatar_name", 200)) newName = checkedName(core.lists(), *name);
        // Both questions are answered in one visit to the store, so the event thread waits for
        // neither.
        struct Current {
          std::optional<UserRow> user;
          bool nameTaken = false;
        };
        core.withStore(
            [uid, newName](SocialStore& store) {
              Current c;
              c.user = store.userById(uid);
              // The name is looked up only when it differs from the present one; otherwise the
              // lookup would find the account itself and call its own name taken.
              if (c.user && newName && *newName != c.user->avatarName)
                c.nameTaken = store.userByName(*newName).has_value();
              return c;
            },
            [&core, uid, data, address, sid, newName, respond](Current c) {
              // The session was live but the account has gone since, so the answer is the one for
              // a session that is not valid.
              if (!c.user) return respond(errorReply(404, "Unauthorized access"));
              modifyAccount(core, uid, data, address, sid, *c.user, newName, c.nameTaken, respond);
            },
            respond);
      });
}

// The owner deletes their own account: the password again, then nothing of it is kept.
void deleteOwnAccount(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  // A live session is not enough to delete an account. The password goes through the same throttle
  // and off-thread check as a login, and nothing is deleted until both have passed.
  auto data = dataOrRefuse(r, respond);
  if (!data) return;
  std::string password = Fields(*data).text("password", 128).value_or("");
  if (password.empty()) throw BadField{"password is needed"};
  std::string caller = guesser(r.caller, Fields(*data));
  core.withStore([uid](SocialStore& store) { return store.userById(uid); },
                 [&core, uid, caller, address = r.caller, password, respond](std::optional<UserRow> user) {
                   if (!user) return respond(errorReply(404, "Unauthorized access"));
                   core.loginThrottle().begin(
                       uid, caller, address, unixNow(),
                       SocialCore::answering(respond, [&core, uid, hash = user->passwordHash, password,
                                                       respond](std::optional<Reply> refusal) {
                         if (refusal) return respond(std::move(*refusal));
                         core.offThread([hash, password] { return SocialCore::verifyPassword(hash, password); },
                                        [&core, uid, respond](bool ok) {
                                          if (!ok) return respond(errorReply(406, "Wrong password"));
                                          core.withStore(
                                              [uid](SocialStore& store) {
                                                // Takes everything that names the user in one
                                                // transaction, sessions included, so they need no
                                                // separate deletion.
                                                store.deleteUser(uid);
                                                return true;
                                              },
                                              [&core, uid, respond](bool) {
                                                // The core is told only after the rows are gone, and
                                                // the client only after the core.
                                                core.accountDeleted(uid);
                                                respond(okReply());
                                              },
                                              respond);
                                        },
                                        respond);
                       }));
                 },
                 respond);
}

// A few names nobody holds are drawn here and the store asked which is free; the one offered
// is held for this caller for a while, so that two children asking at once are not both
// offered it. `known` are the names found taken (or drawn) before.
void offerName(SocialCore& core, const std::string& caller, const Respond& respond, std::vector<std::string> known,
               int round) {
  // Each round draws up to 8 names and rounds run from 0 to 9, so at most 80 names are tried. In
  // round 9 a failure finds 9 + 1 >= 10 and answers 503 instead of starting another.
  constexpr int kDraws = 8;
  constexpr int kRounds = 10;
  // Shared, because the test given to generateNames() and the callback that adds the candidates
  // both use the list after this function has returned.
  auto seen = std::make_shared<std::vector<std::string>>(std::move(known));
  generateNames(
      core.lists(), core.random(), kDraws,
      [&core, seen](const std::vector<std::string>& names, std::function<void(std::vector<bool>)> answer) {
        core.namesHeld(names, unixNow(), [seen, names, answer = std::move(answer)](std::vector<bool> taken) {
          // A name drawn in an earlier round is marked as taken even if nobody holds it, since the
          // store or the hold has already ruled it out. The loop stops at the shorter list, so
          // neither is read past its end.
          for (std::size_t i = 0; i < names.size() && i < taken.size(); ++i)
            if (!taken[i]) taken[i] = std::find(seen->begin(), seen->end(), names[i]) != seen->end();
          answer(std::move(taken));
        });
      },
      SocialCore::answering(respond, [&core, caller, respond, seen, round](std::vector<std::string> candidates) {
        // Added before the store is asked, so that a further round does not offer the same
        // candidates again.
        seen->insert(seen->end(), candidates.begin(), candidates.end());
        // Moving the list out of `seen` is possible because a round ends once: either in an answer
        // or in one call of this, after which the round reads the list no more.
        auto again = [&core, caller, respond, seen, round] {
          if (round + 1 >= kRounds) return respond(errorReply(503, "server busy"));
          offerName(core, caller, respond, std::move(*seen), round + 1);
        };
        core.withStore(
            [candidates](SocialStore& store) -> std::optional<std::string> {
              // Offers the first candidate without an account; the others are dropped and not
              // held.
              for (const auto& n : candidates)
                if (!store.userByName(n)) return n;
              return std::nullopt;
            },
            [&core, caller, respond, again](std::optional<std::string> name) {
              if (!name) return again();  // all taken
              // The hold is what makes the offer good. Between the earlier namesHeld() and this
              // call another request may have taken the same name, and then a new round starts.
              core.holdName(*name, caller, unixNow(), SocialCore::answering(respond, [name, respond, again](bool held) {
                if (!held) return again();  // held for somebody meanwhile
                respond(Reply{{"status", 200}, {"name", *name}});
              }));
            },
            respond);
      }));
}

void freeName(SocialCore& core, Request& r, Respond& respond) {
  // The limit is counted once for the request; the further rounds of offerName() are not counted
  // again.
  core.withinLimit("guest_name", r.caller, respond,
                   [&core, caller = r.caller, respond] { offerName(core, caller, respond, {}, 0); });
}

void viewByName(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  // The name is trimmed as it is when an account is made, and the store ignores case. `uid` goes
  // to publicRecord() as the one who is looking.
  replyFromStore(core, respond, [uid, name = trim(r.param("name"))](SocialStore& store) {
    auto u = store.userByName(name);
    if (!u) return errorReply(404, "No user has that name");
    return Reply{{"status", 200}, {"data", SocialCore::publicRecord(store, *u, uid)}};
  });
}

void viewById(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  // Text that is not a whole number gets the same 400 as an id nobody has, without asking the
  // store.
  auto id = wholeNumber(r.param("id"));
  if (!id) return respond(errorReply(400, "no such user"));
  replyFromStore(core, respond, [uid, id = *id](SocialStore& store) {
    auto u = store.userById(id);
    if (!u) return errorReply(400, "no such user");
    return Reply{{"status", 200}, {"data", SocialCore::publicRecord(store, *u, uid)}};
  });
}

void usersOfDevice(SocialCore& core, Request& r, Respond& respond) {
  replyFromStore(core, respond, [device = r.param("device")](SocialStore& store) {
    // Starts as an array, so a device without accounts is answered 200 with an empty list and not
    // with null.
    json list = json::array();
    for (const auto& u : store.usersByDevice(device))
      list.push_back(json{{"avatar_name", u.avatarName}, {"user_id", u.id}, {"user_status", u.status}});
    return Reply{{"status", 200}, {"data", std::move(list)}};
  });
}

void randomUsers(SocialCore& core, std::int64_t uid, Request& r, Respond& respond) {
  int count = 10;
  if (auto c = r.queryValue("count")) {
    auto n = wholeNumber(*c);
    if (!n || *n < 1) return respond(errorReply(400, "count must be a whole number from 1"));
    // Cut to 50 while still 64 bits wide, so a huge count cannot overflow the int: 200 gives 50, 7
    // stays 7, and 0 was refused above. Without a count, 10 are asked for.
    count = static_cast<int>(std::min<std::int64_t>(*n, 50));
  }
  replyFromStore(core, respond, [uid, count](SocialStore& store) {
    json list = json::array();
    // The signed-in user is passed twice: to the store as the one to leave out, and to
    // publicRecord() as the viewer.
    for (const auto& u : store.randomNamedUsers(count, uid)) list.push_back(SocialCore::publicRecord(store, u, uid));
    return Reply{{"status", 200}, {"data", std::move(list)}};
  });
}

}  // namespace

// The wrapper decides what a handler may rely on: one under signedInRoute() gets the uid of a live
// session, while one under publicRoute() gets none and must establish for itself who is calling,
// as login() does.
void addUserRoutes(Router& router, SocialCore& core) {
  const std::string p = kSocialPrefix;
  router.add("POST", p + "login", publicRoute(core, login));
  router.add("GET", p + "logout", signedInRoute(core, logout));
  router.add("POST", p + "register", publicRoute(core, registerUser));
  router.add("POST", p + "user/modify", signedInRoute(core, modify));
  router.add("POST", p + "user/delete", signedInRoute(core, deleteOwnAccount));
  // Both paths run the same handler, so they share one "guest_name" limit.
  router.add("GET", p + "getname", publicRoute(core, freeName));
  router.add("GET", p + "getguestname", publicRoute(core, freeName));
  router.add("GET", p + "user/view/:name", signedInRoute(core, viewByName));
  router.add("GET", p + "user/view_id/:id", signedInRoute(core, viewById));
  router.add("GET", p + "user/device/:device", publicRoute(core, usersOfDevice));
  router.add("GET", p + "user/random_users", signedInRoute(core, randomUsers));
}

}  // namespace quarrimo::server
