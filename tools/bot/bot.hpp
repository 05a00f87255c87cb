#pragma once
// A bot player: signs in as a guest, enters a room and plays real games over the protocol,
// exactly as the game's clients do (poll, test, join, heartbeats, matches, next boards).

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "src/game/board.hpp"
#include "src/game/roomProtocol.hpp"
#include "tools/bot/http_client.hpp"

namespace quarrimo::bot {

// Publish-to-delivery times, shared by all bots of a run (any thread).
class LatencyRecorder {
 public:
  void sent(const std::string& key);
  void delivered(const std::string& key);
  std::vector<double> samplesMs();  // and clears them (and the untimed count)
  std::uint64_t count();
  // Deliveries of matches published by nobody of this recorder (a bot of another process of
  // a load run shares the room): counted, not timed.
  std::uint64_t untimed();

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> sent_;
  std::vector<double> samples_;
  std::uint64_t untimed_ = 0;
};

struct BotOptions {
  std::string host = "127.0.0.1";
  std::string localAddress;  // where connections go out from (empty: any)
  std::uint16_t port = 0;
  std::string secret;  // the deployment's signing secret
  std::string game = "moxel";
  int size = 4;                  // board size asked of auto_join
  std::string deviceId;          // made up when empty
  std::string room;              // join this room instead of auto_join
  bool makePrivateRoom = false;  // open a private room instead
  int thinkMs = 400;             // between the bot's own match attempts
  int jitterMs = 200;
  // Wait before asking for the next board; one seated in the break waits what is left of the
  // room's break, at most this.
  int breakMs = 0;
  int heartbeatMs = 5000;
  bool play = true;  // false: sit in the room and only listen
  bool heartbeat = true;
  LatencyRecorder* latency = nullptr;
};

class Bot : public std::enable_shared_from_this<Bot> {
 public:
  enum class Phase { SigningIn, FindingRoom, Listening, Joining, InRoom, Refused, Left, Failed };

  Bot(boost::asio::io_context& io, BotOptions options, std::uint64_t seed);
  void start();
  // Sends the leave command and stops polling.
  void leave();
  // Stops everything without a word (as a client that lost its network).
  void vanish();
  // A new time between the bot's own match attempts, from its next attempt on.
  void setPace(int thinkMs, int jitterMs);

  // Test hooks: every message the bot handles, and the join reply.
  std::function<void(const nlohmann::json& message)> onMessage;
  std::function<void(const nlohmann::json& reply)> onJoinReply;

  Phase phase() const { return phase_; }
  std::int64_t uid() const { return uid_; }
  const std::string& sid() const { return sid_; }
  const std::string& room() const { return room_; }
  const std::string& error() const { return error_; }
  std::int64_t gameId() const { return gameId_; }
  const std::optional<Grid>& board() const { return board_; }
  int gamesEnded() const { return gamesEnded_; }
  int matchesAccepted() const { return matchesAccepted_; }  // own matches the server took
  int matchesSent() const { return matchesSent_; }
  // Tile updates of this bot's games heard twice, and never heard (seen from a later one).
  std::uint64_t updatesRepeated() const { return updatesRepeated_; }
  std::uint64_t updatesMissed() const { return updatesMissed_; }
  std::uint64_t requestsSent() const;

  // Publishes a message on the room channel (signed, with this bot's credentials).
  void publish(nlohmann::json message, std::function<void(const nlohmann::json& reply)> done = {});
  nlohmann::json adminMessage(const std::string& cmd) const;

 private:
  void fail(const std::string& why);
  void signIn();
  void registerGuest();
  void login(const std::string& name);
  void findRoom();
  void listen();
  void poll();
  void handle(const nlohmann::json& message);
  struct Tiles {
    std::int64_t id = -1, user = 0;
    int numTiles = -1, r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  };
  void tilesUpdated(const Tiles& update);
  bool quickPoll(std::string_view body);
  bool quickTiles(std::string_view message);
  void join();
  void heartbeat();
  void takeBoard(const nlohmann::json& data, int waitMs = 0);
  void takeNextBoard(const nlohmann::json& next);
  void schedulePlay(int delayMs);
  void testListening(std::chrono::milliseconds after);
  void playOnce();
  const std::string& auth() const;
  void setRoom(std::string room);
  void getJson(const std::string& target, std::function<void(const nlohmann::json&)> done);
  void postJson(const std::string& target, const nlohmann::json& body, std::function<void(const nlohmann::json&)> done);

  boost::asio::io_context& io_;
  BotOptions options_;
  std::mt19937_64 random_;
  std::shared_ptr<HttpClient> commands_;
  std::shared_ptr<HttpClient> polls_;
  boost::asio::steady_timer playTimer_;
  boost::asio::steady_timer heartbeatTimer_;
  boost::asio::steady_timer testTimer_;
  Phase phase_ = Phase::SigningIn;
  std::string error_;
  std::string deviceId_;
  std::int64_t uid_ = 0;
  std::string sid_;
  std::string room_;
  std::string updateTilesCmd_;
  std::string roomPath_;  // room_, percent-encoded for a request's path
  std::string auth_;      // "?uid=..&sid=..", once signed in
  std::string token_ = "0";
  bool listening_ = false;
  bool polling_ = false;
  std::optional<Grid> board_;
  std::int64_t gameId_ = 0;
  int gamesEnded_ = 0;
  int matchesAccepted_ = 0;
  int matchesSent_ = 0;
  std::uint64_t updatesRepeated_ = 0;
  std::uint64_t updatesMissed_ = 0;
  bool awaitingGrid_ = false;
};

}  // namespace quarrimo::bot
