// The soak run: rooms of players against one gameserver process for a set time, while a tenth
// of their polls are cut off mid-flight and the server is restarted at random (SIGTERM or
// SIGKILL). It checks that every player hears every message of its room once and in order
// (no gap, no duplicate, no reordering), that every account change the server acknowledged
// survives the restarts, and that the server's memory comes back to its level.
//
// At the end the players fall quiet and the run waits until every player has heard the last
// acknowledged message of every other in its room; then, one player of each room at a time,
// each says one more and the run waits again (`tail_turns`; `tail_wait_ms` is the longest
// wait). Polls are held far longer than a wait may last, so only a wake-up can bring a tail in
// time. Whoever still misses some at the deadline asks again from its poll's place on a
// connection of its own: when that brings the messages, the held poll was never woken
// (`missed_wakeups`); when not even that brings them, they are lost (`tail_missing`). A slow
// machine only makes the waits longer.
//
//   soak [--seconds N] [--rooms R] [--players P] [--restart-every-s S] [--gameserver PATH]
//
// Exit status 0 when every check held; a failed run says what it missed and keeps the
// server's log (every request) and database in its folder.
#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/bounded_json.hpp"
#include "server/crypto/digest.hpp"
#include "server/http/request.hpp"
#include "tools/bot/http_client.hpp"

// Starts the gameserver as a child process and drives all simulated players against it from one
// thread and one io_context, so they update the shared Figures and Ledger without locks. Each
// player runs a chain of callbacks: sign in, get a room, poll, join, then talk or change its
// avatar on a timer. Any failure sends it back to the beginning after a short wait. Between 20 ms
// slices of that work the main loop samples memory and restarts the server. Afterwards the players
// fall quiet, the last messages are compared, accounts are read back and a JSON report is printed.
extern char** environ;

namespace {

namespace asio = boost::asio;
using nlohmann::json;
using quarrimo::bot::HttpClient;
using quarrimo::server::percentEncode;
using Clock = std::chrono::steady_clock;

// Written to the server's configuration as secret_key and used in publish() to sign messages, so
// both sides must use this same constant.
const char* kSecret = "soak_secret_not_for_deployment";

// The tail may take this long on a starved machine; asking again may take kProbeWait more.
// A held poll outlasts both (and stays within the bot client's 60 s for a request), and no
// player goes quiet long enough for the rooms to take it out meanwhile.
constexpr auto kTailDeadline = std::chrono::seconds(25);
constexpr auto kProbeWait = std::chrono::seconds(10);
constexpr auto kPollTimeout = std::chrono::seconds(45);
constexpr auto kHeartbeatExpiry = std::chrono::seconds(120);
static_assert(kPollTimeout > kTailDeadline + kProbeWait + std::chrono::seconds(5));

struct Options {
  int seconds = 60;
  int rooms = 4;
  int players = 3;
  int restartEveryS = 40;  // on average
  std::string gameserver = GAMESERVER_PATH;
};

struct Figures {
  std::uint64_t published = 0, acknowledged = 0, received = 0;
  std::uint64_t gaps = 0, duplicates = 0, reorders = 0, tailMissing = 0, missedWakeups = 0;
  std::uint64_t tailPairs = 0, tailTurns = 0;
  long long tailWaitMs = 0;  // the longest wait for a tail
  std::uint64_t pollsCut = 0, polls = 0;
  std::uint64_t changesAcknowledged = 0, changesChecked = 0, changesLost = 0;
  int terms = 0, kills = 0;
  // One entry per server process at most: the first is taken once its warm-up has passed, the
  // second just before it is stopped. A process restarted before its warm-up ends has no first
  // entry.
  std::vector<long> rssAfterWarmupKb, rssAtEndKb;
};

// The gameserver as a child process on one port across restarts.
class Server {
 public:
  Server(std::string binary, std::filesystem::path dir) : binary_(std::move(binary)), dir_(std::move(dir)) {}
  ~Server() { stop(SIGKILL); }

  bool start() {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, because the port it listens on is read from
    // its first line. Standard error goes to a log opened for appending, so a restart keeps the
    // earlier output.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string log = (dir_ / "server.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The same database path is passed at each start. That is what lets a restarted server find
    // the accounts the previous process stored.
    std::string c = (dir_ / "server.json").string(), db = (dir_ / "social.db").string();
    // Port 0 on the first start lets the system choose a free port. Later starts pass the port
    // learned then, so the players' stored port stays valid across restarts.
    std::string port = std::to_string(port_);
    const char* argv[] = {binary_.c_str(), "--port", port.c_str(), "--config", c.c_str(), "--db", db.c_str(), nullptr};
    int rc = posix_spawn(&pid_, binary_.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end, or the read loop below would never see end
    // of file if the child died before printing a line.
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return false;
    }
    // Reads one byte at a time and blocks until a newline or end of file. Returning from start()
    // with true therefore means the server has announced its port.
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(out[0]);
    // The port follows the last colon: a line ending in ":41234" gives 41234. Any other opening
    // text means a failed start; pid_ stays set then, so the destructor still kills and reaps the
    // child.
    auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) return false;
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
    return true;
  }

  // SIGTERM waits for a clean exit; SIGKILL does not let it write anything more.
  void stop(int sig) {
    // Makes a second stop() harmless, and matters for more than tidiness: kill() with a pid of -1
    // would signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int status = 0;
    // Blocks until the child is gone and reaps it. No player callback runs meanwhile, and the port
    // and database are no longer held by the old process when start() follows.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // Resident memory in kB from the process status file, or 0 when the file or its VmRSS line
  // cannot be read.
  long rssKb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }
  std::uint16_t port() const { return port_; }

 private:
  std::string binary_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// What the run knows for sure: the changes the server acknowledged, and what was heard.
struct Ledger {
  // uid -> the avatar id of its last acknowledged change (and whether one is in flight).
  std::map<std::int64_t, int> acknowledgedAvatar;
  // Set before a change is sent and cleared when it is acknowledged. A value left here marks a
  // change whose outcome is unknown, which checkAccounts accepts as either kept or lost.
  std::map<std::int64_t, std::optional<int>> inFlightAvatar;
  std::map<std::int64_t, std::string> passwords;
};

class Player : public std::enable_shared_from_this<Player> {
 public:
  Player(asio::io_context& io, Figures& figures, Ledger& ledger, int index, std::uint64_t seed)
      : io_(io), figures_(figures), ledger_(ledger), index_(index), random_(seed), timer_(io), pollCut_(io) {
    // The last byte runs from 2 to 201 and wraps: index 0 and index 200 both get 2. checkAccounts
    // uses 250, outside this range.
    address_ = "127.0.0." + std::to_string(2 + index % 200);
  }

  void setPort(std::uint16_t port) { port_ = port; }

  // From the beginning: sign in (registering the first time), find a room, listen, join.
  void begin() {
    ++generation_;
    inRoom_ = false;
    talking_ = false;
    pollSince_.reset();
    room_.clear();
    token_ = "0";
    lastHeard_.clear();
    if (commands_) commands_->close();
    commands_ = std::make_shared<HttpClient>(io_, "127.0.0.1", port_, address_);
    if (uid_ == 0) return registerGuest();
    login();
  }

  // Publishes nothing more but goes on listening (a message on its way still goes).
  void stopTalkingSoon() { quiet_ = true; }
  // One message more, when quiet.
  void sayOnce() {
    if (inRoom_ && !talking_ && !stopped_) talk();
  }

  void stopPlaying() {
    stopped_ = true;
    ++generation_;
    timer_.cancel();
    pollCut_.cancel();
    if (polls_) polls_->close();
    if (commands_) commands_->close();
    if (probe_) probe_->close();
  }

  const std::string& room() const { return room_; }
  std::int64_t uid() const { return uid_; }
  std::uint64_t lastAcknowledged() const { return lastAcked_; }
  // The last message heard from `sender` in the current room, 0 if none.
  std::uint64_t lastHeardFrom(std::int64_t sender) const {
    auto it = lastHeard_.find(sender);
    return it == lastHeard_.end() ? 0 : it->second;
  }
  bool inRoom() const { return inRoom_; }
  // A message of this player's not yet acknowledged: the tail is not known before it is.
  bool talking() const { return talking_; }
  // When the poll now waiting for an answer was sent, if one is.
  std::optional<Clock::time_point> pollSince() const { return pollSince_; }

  // The poll again, from the same place, on a connection of its own; the held poll is left
  // waiting. The reply (nothing on a network failure) is what a poll there gets now.
  void probe(std::function<void(std::optional<json>)> done) {
    if (probe_) probe_->close();
    probe_ = std::make_shared<HttpClient>(io_, "127.0.0.1", port_, address_);
    probe_->get(pollTarget(), [done](std::optional<std::string> reply) {
      done(reply ? std::optional<json>(engine::parseBoundedJson(*reply)) : std::nullopt);
    });
  }

 private:
  using Step = std::function<void(const json&)>;

  // A request on the command connection; a failure or a refusal starts over a little later
  // (the server may be restarting).
  void call(const std::string& target, std::optional<json> body, Step next) {
    auto self = shared_from_this();
    auto gen = generation_;
    // Holds self as well as next, so the steps passed in may capture a bare this. A missing reply
    // becomes a null value and fails the object test; the status tested is the one inside the JSON
    // body.
    auto done = [self, gen, next](std::optional<std::string> reply) {
      if (gen != self->generation_ || self->stopped_) return;
      json r = reply ? engine::parseBoundedJson(*reply) : json();
      if (!r.is_object() || r.value("status", 0) != 200) return self->retryLater();
      next(r);
    };
    if (body)
      commands_->post(target, body->dump(), done);
    else
      commands_->get(target, done);
  }

  void retryLater() {
    ++generation_;
    talking_ = false;
    pollSince_.reset();
    auto self = shared_from_this();
    timer_.expires_after(std::chrono::milliseconds(300 + random_() % 700));
    timer_.async_wait([self](const boost::system::error_code& ec) {
      if (!ec && !self->stopped_) self->begin();
    });
  }

  std::string auth() const { return "?uid=" + std::to_string(uid_) + "&sid=" + percentEncode(sid_); }
  std::string pollTarget() const { return "/pubsub/subscribe/moxel/" + percentEncode(room_) + "/" + token_ + auth(); }

  void registerGuest() {
    call("/dezedoviror/getguestname", std::nullopt, [this](const json& r) {
      name_ = r.value("name", "");
      std::string password = "soak-" + std::to_string(index_) + "-" + std::to_string(random_());
      json data{{"avatar_name", name_},
                {"avatar_id", 1},
                {"background_id", 1},
                {"user_status", "GUEST"},
                {"device_id", "soak-device-" + std::to_string(index_)},
                {"password", password}};
      call("/dezedoviror/register", json{{"data", data}}, [this, password](const json& reg) {
        // From here on the account counts as an acknowledged change with avatar 1, the value just
        // registered. If the reply is lost, uid_ stays 0 and the next attempt registers a new
        // guest that the ledger can track.
        uid_ = reg.value("user_id", std::int64_t{0});
        ledger_.passwords[uid_] = password;
        ledger_.acknowledgedAvatar[uid_] = 1;
        ++figures_.changesAcknowledged;
        login();
      });
    });
  }

  void login() {
    json data{{"user_id", uid_}, {"password", ledger_.passwords[uid_]}};
    call("/dezedoviror/login", json{{"data", data}}, [this](const json& r) {
      sid_ = r.value("sid", "");
      call("/moxel/auto_join/4" + auth(), std::nullopt, [this](const json& j) {
        room_ = j.value("room", "");
        // Numbers heard in an earlier room must not be compared with this one: a sender may have
        // gone on counting while this player was not listening.
        lastHeard_.clear();
        poll();
        join();
      });
    });
  }

  // Listens before it joins, as the game does.
  void join() {
    publish(json{{"origin", uid_}, {"dest", "admin"}, {"cmd", "_join"}}, [this](const json& r) {
      if (r.value("code", "") != "ok") return retryLater();
      inRoom_ = true;
      scheduleTalk();
    });
  }

  void publish(const json& message, Step next) {
    // The signature covers the plain text, while the URL carries it percent-encoded. The message
    // is dumped once so that the signed and the sent bytes are the same.
    std::string text = message.dump();
    std::string sig = quarrimo::server::md5Hex(std::string(kSecret) + "/" + room_ + "/" + text);
    call("/pubsub/publish/moxel/" + percentEncode(room_) + "/" + percentEncode(text) + "/" + sig + auth(), std::nullopt,
         next);
  }

  // A numbered message now and then, and now and then a change to the account.
  void scheduleTalk() {
    if (quiet_) return;
    auto self = shared_from_this();
    auto gen = generation_;
    timer_.expires_after(std::chrono::milliseconds(250 + random_() % 500));
    timer_.async_wait([self, gen](const boost::system::error_code& ec) {
      if (ec || gen != self->generation_ || self->stopped_ || self->quiet_) return;
      if (self->random_() % 10 == 0) return self->changeAccount();
      self->talk();
    });
  }

  void talk() {
    std::uint64_t n = ++sent_;
    ++figures_.published;
    talking_ = true;
    publish(json{{"origin", uid_}, {"dest", "clients"}, {"soak", n}}, [this, n](const json&) {
      talking_ = false;
      ++figures_.acknowledged;
      lastAcked_ = std::max(lastAcked_, n);
      scheduleTalk();
    });
  }

  void changeAccount() {
    int avatar = 1 + static_cast<int>(random_() % 10);
    // Must be recorded before the request leaves: if the server is killed after storing the change
    // but before replying, this is the only trace that the new value is legitimate.
    ledger_.inFlightAvatar[uid_] = avatar;
    json data{{"old_password", ledger_.passwords[uid_]}, {"avatar_id", avatar}};
    call("/dezedoviror/user/modify" + auth(), json{{"data", data}}, [this, avatar](const json&) {
      ledger_.acknowledgedAvatar[uid_] = avatar;
      ledger_.inFlightAvatar[uid_].reset();
      ++figures_.changesAcknowledged;
      scheduleTalk();
    });
  }

  // One long poll at a time, on a connection of its own; a tenth of them are cut off before
  // the answer and asked again with the same token.
  void poll() {
    if (stopped_) return;
    auto self = shared_from_this();
    auto gen = generation_;
    if (polls_) polls_->close();
    polls_ = std::make_shared<HttpClient>(io_, "127.0.0.1", port_, address_);
    ++figures_.polls;
    bool cut = random_() % 10 == 0;
    auto client = polls_;
    pollSince_ = Clock::now();
    client->get(pollTarget(), [self, gen, client](std::optional<std::string> reply) {
      if (gen != self->generation_ || self->stopped_ || client != self->polls_) return;
      self->pollSince_.reset();
      if (!reply) return self->retryLater();
      self->heard(engine::parseBoundedJson(*reply));
    });
    if (cut) {
      pollCut_.expires_after(std::chrono::milliseconds(random_() % 400));
      pollCut_.async_wait([self, gen, client](const boost::system::error_code& ec) {
        if (ec || gen != self->generation_ || client != self->polls_) return;
        ++self->figures_.pollsCut;
        self->polls_.reset();
        client->close();
        self->poll();  // the same token again
      });
    }
  }

  void heard(const json& r) {
    pollCut_.cancel();
    if (!r.is_object() || r.value("status", 0) != 200) return retryLater();
    // The part before the first dash is the epoch: going from "a1-7" to "a1-9" continues, while
    // "b2-1" starts over. The initial "0" has no epoch to compare and accepts whatever comes.
    std::string token = r.value("timetoken", token_);
    // Another epoch: the server restarted, and this room is gone with it.
    if (token_ != "0" && token.substr(0, token.find('-')) != token_.substr(0, token_.find('-'))) return retryLater();
    token_ = token;
    for (const auto& m : r.value("mesg", json::array())) {
      if (m.value("cmd", "") == "moxel_leave" && !m.contains("data")) return retryLater();  // room gone
      // Messages without a number, such as joins, take no part in the delivery checks.
      if (!m.contains("soak")) continue;
      ++figures_.received;
      std::int64_t from = m.value("origin", std::int64_t{0});
      std::uint64_t n = m.value("soak", std::uint64_t{0});
      // The first number heard from a sender is taken as the starting point, since it may have
      // been talking before this player listened. After 5, a 6 is in order, another 5 is a
      // duplicate and 8 is one gap, however many are missing; a 7 arriving after that 8 is a
      // reorder.
      auto [it, first] = lastHeard_.try_emplace(from, n);
      if (first) continue;
      if (n == it->second + 1)
        it->second = n;
      else if (n == it->second)
        ++figures_.duplicates;
      else if (n < it->second)
        ++figures_.reorders;
      else {
        ++figures_.gaps;
        it->second = n;
      }
    }
    poll();
  }

  asio::io_context& io_;
  Figures& figures_;
  Ledger& ledger_;
  int index_;
  std::mt19937_64 random_;
  asio::steady_timer timer_;
  asio::steady_timer pollCut_;
  std::string address_;
  std::uint16_t port_ = 0;
  std::shared_ptr<HttpClient> commands_, polls_, probe_;
  std::optional<Clock::time_point> pollSince_;
  std::uint64_t generation_ = 0;
  bool stopped_ = false;
  bool quiet_ = false;
  bool inRoom_ = false;
  bool talking_ = false;
  std::int64_t uid_ = 0;
  std::string name_, sid_, room_, token_ = "0";
  // Neither is reset by begin(), so a sender's numbers keep rising through restarts and changes of
  // room.
  std::uint64_t sent_ = 0, lastAcked_ = 0;
  std::map<std::int64_t, std::uint64_t> lastHeard_;
};

// Every acknowledged change, read back through the server.
void checkAccounts(asio::io_context& io, std::uint16_t port, Ledger& ledger, Figures& figures) {
  auto client = std::make_shared<HttpClient>(io, "127.0.0.1", port, "127.0.0.250");
  std::size_t pending = 0;
  for (const auto& [uid, avatar] : ledger.acknowledgedAvatar) {
    ++pending;
    json data{{"user_id", uid}, {"password", ledger.passwords[uid]}};
    // Copied into the callback, as is the avatar, so each reply is judged against the values of
    // its own account.
    auto inFlight = ledger.inFlightAvatar[uid];
    client->post("/dezedoviror/login", json{{"data", data}}.dump(),
                 [&, uid = uid, avatar = avatar, inFlight](std::optional<std::string> reply) {
                   --pending;
                   ++figures.changesChecked;
                   json r = reply ? engine::parseBoundedJson(*reply) : json();
                   // No usable reply gives -1, which matches no avatar and so counts as lost. With
                   // 3 acknowledged and 7 in flight, both 3 and 7 pass and anything else is a
                   // loss.
                   int got = r.is_object() && r.contains("data") ? r["data"].value("avatar_id", 0) : -1;
                   // A change in flight at a kill may or may not have been kept.
                   if (got != avatar && (!inFlight || got != *inFlight)) {
                     ++figures.changesLost;
                     std::fprintf(stderr, "soak: user %lld has avatar %d, acknowledged %d\n",
                                  static_cast<long long>(uid), got, avatar);
                   }
                 });
  }
  auto until = Clock::now() + std::chrono::seconds(60);
  while (pending > 0 && Clock::now() < until) {
    io.run_for(std::chrono::milliseconds(20));
    // An io_context that runs out of work stops, and later run_for calls would return without
    // doing anything until it is restarted.
    if (io.stopped()) io.restart();
  }
  client->close();
}

// A receiver that has not heard the last acknowledged message of a sender in its room.
struct TailGap {
  std::shared_ptr<Player> receiver, sender;
  std::uint64_t heard, acknowledged;
};

// Pairs of players seated in the same room where the receiver has heard the sender at all (one
// that came in later did not hear what was said before); `pairs` counts them.
std::vector<TailGap> tailGaps(const std::vector<std::shared_ptr<Player>>& players, std::uint64_t* pairs) {
  std::vector<TailGap> gaps;
  for (const auto& receiver : players) {
    if (!receiver->inRoom()) continue;
    for (const auto& sender : players) {
      if (sender == receiver || !sender->inRoom() || sender->room() != receiver->room()) continue;
      auto heard = receiver->lastHeardFrom(sender->uid());
      if (heard == 0) continue;
      if (pairs) ++*pairs;
      if (heard < sender->lastAcknowledged()) gaps.push_back({receiver, sender, heard, sender->lastAcknowledged()});
    }
  }
  return gaps;
}

bool anyTalking(const std::vector<std::shared_ptr<Player>>& players) {
  for (const auto& p : players)
    if (p->talking()) return true;
  return false;
}

// Runs until every pair has heard its tail, or the deadline; what is still missing then.
std::vector<TailGap> awaitTail(asio::io_context& io, const std::vector<std::shared_ptr<Player>>& players,
                               Figures& figures) {
  auto start = Clock::now();
  auto gaps = tailGaps(players, nullptr);
  while (Clock::now() < start + kTailDeadline && (!gaps.empty() || anyTalking(players))) {
    io.run_one_for(std::chrono::milliseconds(5));
    if (io.stopped()) io.restart();
    gaps = tailGaps(players, nullptr);
  }
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  figures.tailWaitMs = std::max<long long>(figures.tailWaitMs, waited);
  return gaps;
}

// The highest soak number of `sender` in a poll's reply, 0 if none.
std::uint64_t lastSoakFrom(const json& reply, std::int64_t sender) {
  std::uint64_t last = 0;
  if (!reply.is_object()) return last;
  for (const auto& m : reply.value("mesg", json::array()))
    if (m.is_object() && m.contains("soak") && m.value("origin", std::int64_t{0}) == sender)
      last = std::max(last, m.value("soak", std::uint64_t{0}));
  return last;
}

// What a tail still missing at the deadline was: a held poll never woken though the server had
// its messages, or messages the server no longer gives.
void judgeTail(asio::io_context& io, const std::vector<std::shared_ptr<Player>>& players, std::vector<TailGap> gaps,
               Figures& figures) {
  // Ask again from each held poll's place: the server's own answer says whether the
  // messages were there for the poll that was never answered. (Shared with the callbacks: a
  // reply that comes only when the players stop comes after this returns.)
  struct Asked {
    std::map<const Player*, std::optional<json>> replies;
    std::map<const Player*, long long> answeredInMs;
    std::size_t pending = 0;
  };
  auto asked = std::make_shared<Asked>();
  auto askedAt = Clock::now();
  for (const auto& gap : gaps) {
    if (asked->replies.count(gap.receiver.get())) continue;
    asked->replies[gap.receiver.get()];
    ++asked->pending;
    gap.receiver->probe([asked, askedAt, who = gap.receiver.get()](std::optional<json> reply) {
      asked->replies[who] = std::move(reply);
      asked->answeredInMs[who] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - askedAt).count();
      --asked->pending;
    });
  }
  auto until = Clock::now() + kProbeWait;
  while (asked->pending > 0 && Clock::now() < until) {
    io.run_for(std::chrono::milliseconds(10));
    if (io.stopped()) io.restart();
  }
  // A server that was only starved answers the held polls too, and their replies may come
  // just after the one asked for.
  until = Clock::now() + std::chrono::seconds(1);
  while (!(gaps = tailGaps(players, nullptr)).empty() && Clock::now() < until) {
    io.run_one_for(std::chrono::milliseconds(10));
    if (io.stopped()) io.restart();
  }
  for (const auto& gap : gaps) {
    auto since = gap.receiver->pollSince();
    auto it = asked->replies.find(gap.receiver.get());
    std::optional<json> reply = it == asked->replies.end() ? std::nullopt : it->second;
    bool wasAsked = it != asked->replies.end();
    auto brought = reply ? lastSoakFrom(*reply, gap.sender->uid()) : 0;
    auto room = gap.receiver->room();
    auto receiver = static_cast<long long>(gap.receiver->uid()), sender = static_cast<long long>(gap.sender->uid());
    auto heard = static_cast<unsigned long long>(gap.heard), acked = static_cast<unsigned long long>(gap.acknowledged);
    if (since && brought >= gap.acknowledged) {
      ++figures.missedWakeups;
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *since).count();
      std::fprintf(stderr,
                   "soak: missed wake-up: in room %s, user %lld's poll waited %lld ms unanswered, though a poll "
                   "from its place brought user %lld's messages up to %llu in %lld ms (heard %llu)\n",
                   room.c_str(), receiver, static_cast<long long>(waited), sender,
                   static_cast<unsigned long long>(brought), asked->answeredInMs[gap.receiver.get()], heard);
    } else {
      ++figures.tailMissing;
      std::fprintf(stderr, "soak: in room %s, user %lld heard %llu of user %lld, who had %llu acknowledged; %s\n",
                   room.c_str(), receiver, heard, sender, acked,
                   !since      ? "it had no poll waiting"
                   : !wasAsked ? "acknowledged after the deadline"
                   : reply     ? "a poll from its place did not bring them either"
                               : "a poll from its place was not answered either");
    }
  }
}

void runFor(asio::io_context& io, std::chrono::milliseconds span) {
  auto until = Clock::now() + span;
  while (Clock::now() < until) {
    io.run_for(std::chrono::milliseconds(20));
    if (io.stopped()) io.restart();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--seconds")
      o.seconds = std::stoi(v);
    else if (k == "--rooms")
      o.rooms = std::stoi(v);
    else if (k == "--players")
      o.players = std::stoi(v);
    else if (k == "--restart-every-s")
      o.restartEveryS = std::stoi(v);
    else if (k == "--gameserver")
      o.gameserver = v;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  auto dir = std::filesystem::temp_directory_path() / ("soak_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Fast hashing and no rate limits: this run is about delivery and durability, not the limits.
  json rates = json::object();
  for (const char* name :
       {"login", "register", "guest_name", "install", "modify", "news_post", "friend_request", "publish"})
    rates[name] = {{"max", 1000000}};
  std::ofstream(dir / "server.json") << json{
      {"secret_key", kSecret},
      {"password_hash", "fast"},
      {"log_requests", true},
      {"poll_timeout_ms", std::chrono::milliseconds(kPollTimeout).count()},
      {"heartbeat_expiry_ms", std::chrono::milliseconds(kHeartbeatExpiry).count()},
      {"shutdown_grace_ms", 200},
      {"rate_limits", rates},
      {"login_caller_max_failures", 1000000},
      {"login_account_max_failures", 1000000},
      {"max_channels_per_player", 1000000},
      {"max_polls_per_player", 1000000}}.dump();

  Server server(o.gameserver, dir);
  if (!server.start()) {
    std::fprintf(stderr, "soak: cannot start %s\n", o.gameserver.c_str());
    return 1;
  }
  asio::io_context io(1);
  Figures figures;
  Ledger ledger;
  std::mt19937_64 random(std::random_device{}());
  std::vector<std::shared_ptr<Player>> players;
  for (int i = 0; i < o.rooms * o.players; ++i) {
    players.push_back(std::make_shared<Player>(io, figures, ledger, i, random()));
    players.back()->setPort(server.port());
    players.back()->begin();
  }

  auto start = Clock::now();
  auto end = start + std::chrono::seconds(o.seconds);
  auto nextRestart = [&] {
    std::uniform_int_distribution<int> ms(o.restartEveryS * 500, o.restartEveryS * 1500);
    return Clock::now() + std::chrono::milliseconds(ms(random));
  };
  auto restartAt = nextRestart();
  auto warm = Clock::now() + std::chrono::seconds(std::min(10, o.seconds / 4));
  bool sampled = false;
  while (Clock::now() < end) {
    io.run_for(std::chrono::milliseconds(20));
    if (io.stopped()) io.restart();
    if (!sampled && Clock::now() > warm) {
      figures.rssAfterWarmupKb.push_back(server.rssKb());
      sampled = true;
    }
    if (Clock::now() > restartAt && Clock::now() + std::chrono::seconds(8) < end) {
      figures.rssAtEndKb.push_back(server.rssKb());
      bool hard = random() % 2 == 0;
      server.stop(hard ? SIGKILL : SIGTERM);
      ++(hard ? figures.kills : figures.terms);
      if (!server.start()) {
        std::fprintf(stderr, "soak: the server did not come back\n");
        return 1;
      }
      restartAt = nextRestart();
      warm = Clock::now() + std::chrono::seconds(std::min(10, o.seconds / 4));
      sampled = false;
    }
  }

  // The tail: quiet, then every player in a room must hear the last acknowledged message of
  // every other player in the same room. Then each player in turn says one more while its room
  // is otherwise silent: a wake-up that no later message can stand in for.
  for (auto& p : players) p->stopTalkingSoon();
  auto gaps = awaitTail(io, players, figures);
  std::map<std::string, std::vector<std::shared_ptr<Player>>> seated;
  std::size_t turns = 0;
  for (const auto& p : players) {
    if (!p->inRoom()) continue;
    auto& seats = seated[p->room()];
    seats.push_back(p);
    turns = std::max(turns, seats.size());
  }
  for (std::size_t turn = 0; turn < turns && gaps.empty(); ++turn) {
    for (const auto& [room, seats] : seated)
      if (turn < seats.size()) seats[turn]->sayOnce();
    ++figures.tailTurns;
    gaps = awaitTail(io, players, figures);
  }
  if (!gaps.empty()) judgeTail(io, players, gaps, figures);
  tailGaps(players, &figures.tailPairs);
  figures.rssAtEndKb.push_back(server.rssKb());
  for (auto& p : players) p->stopPlaying();
  runFor(io, std::chrono::milliseconds(500));
  checkAccounts(io, server.port(), ledger, figures);
  server.stop(SIGTERM);

  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  long warmMax = 0, endMax = 0;
  for (long v : figures.rssAfterWarmupKb) warmMax = std::max(warmMax, v);
  for (long v : figures.rssAtEndKb) endMax = std::max(endMax, v);
  long firstWarm = figures.rssAfterWarmupKb.empty() ? 0 : figures.rssAfterWarmupKb.front();
  // Each server run ends near where runs begin: no run grows without bound.
  bool memoryOk = endMax <= 2 * std::max(firstWarm, warmMax) + 16 * 1024;
  json report{{"seconds", seconds},
              {"players", players.size()},
              {"restarts", {{"sigterm", figures.terms}, {"sigkill", figures.kills}}},
              {"messages",
               {{"published", figures.published},
                {"acknowledged", figures.acknowledged},
                {"received", figures.received},
                {"gaps", figures.gaps},
                {"duplicates", figures.duplicates},
                {"reorders", figures.reorders},
                {"tail_missing", figures.tailMissing},
                {"missed_wakeups", figures.missedWakeups},
                {"tail_pairs", figures.tailPairs},
                {"tail_turns", figures.tailTurns},
                {"tail_wait_ms", figures.tailWaitMs}}},
              {"polls", {{"sent", figures.polls}, {"cut_mid_flight", figures.pollsCut}}},
              {"account_changes",
               {{"acknowledged", figures.changesAcknowledged},
                {"accounts_checked", figures.changesChecked},
                {"lost", figures.changesLost}}},
              {"rss_kb",
               {{"after_warmup", figures.rssAfterWarmupKb}, {"at_end_of_run", figures.rssAtEndKb}, {"ok", memoryOk}}}};
  std::printf("%s\n", report.dump(2).c_str());
  bool ok = figures.gaps == 0 && figures.duplicates == 0 && figures.reorders == 0 && figures.tailMissing == 0 &&
            figures.missedWakeups == 0 && figures.tailPairs > 0 && figures.changesLost == 0 && memoryOk &&
            figures.received > 0 && figures.changesChecked > 0;
  // A failed run keeps the server's log and database to be looked into.
  if (!ok) {
    if (figures.missedWakeups > 0)
      std::fprintf(stderr,
                   "soak: %llu missed wake-ups: held polls were not answered though their messages were there\n",
                   static_cast<unsigned long long>(figures.missedWakeups));
    std::fprintf(stderr, "soak: the server's log and database are kept in %s\n", dir.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
