/*
 * Runs a practice game without a screen, a mixer or real time. GameRig owns a manual clock, the
 * timers on it, a seeded random source and the game, and moves time on only when a test calls
 * runTo or runFor. What the game asks of its view and host goes into RecordingView and
 * RecordingHost, stamped with the same clock, so a test can compare the order and the millisecond
 * of each event. A test calls begin() itself and then runs to PLAY_STARTS_MS before its taps
 * count. The helpers at the end read the dealt grid to find tiles that match or do not.
 */
#pragma once
// A practice game on a manual clock with a view and a host that only record, so that the rules
// can be stepped one millisecond at a time.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/timers.hpp"
#include "src/game/singleGame.hpp"

namespace quarrimo::testing {

// One call from the game to its view. The tiles stand in the order of the call's arguments, and
// arg stays 0 for calls that carry no number.
struct ViewEvent {
  std::string what;
  int64_t atMs = 0;
  std::vector<TileAddress> tiles;
  int arg = 0;  // flip time, delay, value or count number
};

class RecordingView final : public SingleGameView {
 public:
  explicit RecordingView(const engine::Clock& clock) : clock_(clock) {}
  std::vector<ViewEvent> events;
  std::vector<EndPanelInfo> panels;
  // Empty until the game calls hideEndPanel; the test then runs it to play the part of the panel
  // having left.
  std::function<void()> hideDone;

  // Returns copies in the order of the calls, so a result kept by a test does not change when the
  // game goes on.
  std::vector<ViewEvent> named(const std::string& what) const {
    std::vector<ViewEvent> out;
    for (const auto& e : events)
      if (e.what == what) out.push_back(e);
    return out;
  }

  // The grid is not recorded; arg takes the overlay of the board's look.
  void drawBoard(const Grid&, const BoardLook& look) override { add("drawBoard", {}, look.overlay); }
  void cleanGrid() override { add("cleanGrid", {}); }
  void turnFaceUp(TileAddress t, int f) override { add("turnFaceUp", {t}, f); }
  void turnFaceDown(TileAddress a, TileAddress b, int f) override { add("turnFaceDown", {a, b}, f); }
  void peek(int d) override { add("peek", {}, d); }
  void markMatch(TileAddress a, TileAddress b, int d) override { add("markMatch", {a, b}, d); }
  void startAnimations(TileAddress a, TileAddress b) override { add("startAnimations", {a, b}); }
  void shrinkAway(TileAddress a, TileAddress b, int d) override { add("shrinkAway", {a, b}, d); }
  void blastOff(TileAddress a, TileAddress b) override { add("blastOff", {a, b}); }
  void beamsOn(TileAddress a, TileAddress b) override { add("beamsOn", {a, b}); }
  void beamsOff(TileAddress a, TileAddress b) override { add("beamsOff", {a, b}); }
  void removeContents(TileAddress a, TileAddress b) override { add("removeContents", {a, b}); }
  void risePoints(TileAddress t, int v) override { add("risePoints", {t}, v); }
  void showScore(int s) override { add("showScore", {}, s); }
  // The event holds only the moment. The text goes into time, where each call replaces the one
  // before.
  void showTime(const std::string& text) override {
    add("showTime", {});
    time = text;
  }
  void popCount(int n) override { add("popCount", {}, n); }
  void showEndPanel(const EndPanelInfo& info, int d) override {
    add("showEndPanel", {}, d);
    panels.push_back(info);
  }
  // Keeps the callback without running it, so what the game does after the panel has gone waits
  // until the test calls hideDone.
  void hideEndPanel(std::function<void()> done) override {
    add("hideEndPanel", {});
    hideDone = std::move(done);
  }
  void removeEndPanel() override { add("removeEndPanel", {}); }

  std::string time = "0:00";

 private:
  void add(std::string what, std::vector<TileAddress> tiles, int arg = 0) {
    events.push_back({std::move(what), clock_.nowMs(), std::move(tiles), arg});
  }
  const engine::Clock& clock_;
};

class RecordingHost final : public SingleGameHost {
 public:
  std::vector<std::pair<SoundEffect, int64_t>> sounds;
  std::vector<int> stopped;
  std::map<std::string, engine::Json> settings;
  int saves = 0;
  int musicStarts = 0;
  // Channels are numbered from 1 in the order of the sounds, so the first sound of a game is the
  // one that stopChannel(1) refers to.
  int nextChannel = 1;

  explicit RecordingHost(const engine::Clock& clock) : clock_(clock) {}
  int playSound(SoundEffect s) override {
    sounds.emplace_back(s, clock_.nowMs());
    return nextChannel++;
  }
  void stopChannel(int channel) override { stopped.push_back(channel); }
  void playGameMusic() override { ++musicStarts; }
  engine::Json storedValue(const std::string& key) override {
    // Looks the key up with find, because operator[] would add an entry for a key that was only
    // asked about. A missing key gives a null Json.
    auto it = settings.find(key);
    return it == settings.end() ? engine::Json() : it->second;
  }
  void storeBestTime(const std::string& key, int seconds) override {
    settings[key] = seconds;
    ++saves;
  }
  int count(SoundEffect s) const {
    int n = 0;
    for (const auto& [sound, at] : sounds)
      if (sound == s) ++n;
    return n;
  }

 private:
  const engine::Clock& clock_;
};

// Pairs of a dealt board: each gem and power-up pair, and the dirt taken two by two.
inline std::vector<std::pair<TileAddress, TileAddress>> pairsOf(const Grid& grid) {
  // The map is sorted by its key and the grid is read row by row, so the same board gives the same
  // pairs in the same order on each run.
  std::map<std::string, std::vector<TileAddress>> byKind;
  for (int r = 1; r <= grid.rows(); ++r)
    for (int c = 1; c <= grid.columns(); ++c) {
      const Cell& cell = grid.at(r, c);
      if (cell.matched) continue;
      // Dirt has no kind, so its key ends at the slash and all dirt falls into one group, while a
      // gem's key ends with its kind, as in "/Ruby".
      byKind[cell.obj.type + "/" + cell.obj.kind.value_or("")].push_back({r, c});
    }
  std::vector<std::pair<TileAddress, TileAddress>> pairs;
  // Takes tiles 0 and 1, then 2 and 3, and so on. A tile left over from an odd number is skipped:
  // three tiles give one pair.
  for (const auto& [kind, tiles] : byKind)
    for (std::size_t i = 0; i + 1 < tiles.size(); i += 2) pairs.emplace_back(tiles[i], tiles[i + 1]);
  return pairs;
}

// Finds the first unmatched pair of a kind, or nothing when none is left. An empty kind finds
// tiles without one, which is how the tests ask for dirt.
inline std::optional<std::pair<TileAddress, TileAddress>> pairOfKind(const Grid& grid, const std::string& kind) {
  for (const auto& p : pairsOf(grid))
    if (grid.at(p.first.row, p.first.col).obj.kind.value_or("") == kind) return p;
  return std::nullopt;
}

// Two tiles that do not match.
inline std::pair<TileAddress, TileAddress> mismatchOf(const Grid& grid) {
  // The first tile is fixed at (1, 1) and the second is the first one in row order that does not
  // match it. The matched flag is not looked at here, so a test that has already matched tiles
  // must check it before tapping.
  for (int r = 1; r <= grid.rows(); ++r)
    for (int c = 1; c <= grid.columns(); ++c)
      if (!cellsMatch(grid.at(1, 1), grid.at(r, c))) return {{1, 1}, {r, c}};
  return {{1, 1}, {1, 2}};
}

// Each rig deals from a fixed seed, so two rigs with the same size and seed play alike when they
// are tapped alike.
struct GameRig {
  explicit GameRig(int size, std::uint64_t seed = 7)
      : timers(clock),
        random(seed),
        simComm(random),
        view(clock),
        host(clock),
        game(std::make_unique<SingleGame>(size, timers, clock, random, simComm, view, host)) {}

  // Moves the clock to t, running the timers once for every millisecond on the way.
  void runTo(int64_t t) {
    // Single steps let each timer fire at its own millisecond, and one armed on the way still gets
    // its turn. A target that is not ahead of the clock does nothing, so tests must ask for times
    // in rising order.
    while (clock.nowMs() < t) {
      clock.advance(1);
      timers.update();
    }
  }
  void runFor(int64_t ms) { runTo(clock.nowMs() + ms); }

  // The order of these members matters: each is built from those above it, and the game, which is
  // given all of them, comes last and is destroyed first.
  engine::ManualClock clock;
  engine::Timers timers;
  SeededRandom random;
  SimComm simComm;
  RecordingView view;
  RecordingHost host;
  std::unique_ptr<SingleGame> game;
};

// Start peek (4000 ms) and count-down (4000 ms): play begins 8000 ms after begin().
inline constexpr int64_t PLAY_STARTS_MS = 8000;

}  // namespace quarrimo::testing
