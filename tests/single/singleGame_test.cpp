// The practice game's rules and timings, stepped one millisecond at a time.
#include <gtest/gtest.h>

#include <set>

#include "src/game/singleRules.hpp"
#include "tests/single/gameRig.hpp"

namespace quarrimo::testing {
namespace {

// Follows one start from begin() to the first accepted tap, with the limits of each phase: the
// peek up to 4000 ms, the count-down up to 8000 ms.
TEST(SingleGameStart, RefusesTapsDuringPeekAndCountDownThenPlays) {
  GameRig rig(4);
  rig.game->begin();
  ASSERT_EQ(rig.view.named("peek").size(), 1u);
  EXPECT_EQ(rig.view.named("peek")[0].arg, 3500);
  EXPECT_EQ(rig.host.musicStarts, 1);

  // The times rise because runTo cannot go back. 3999 and 4000 lie on both sides of the change
  // from peek to count-down, and 7999 is the last millisecond before play.
  for (int64_t t : {0, 1000, 3999, 4000, 6000, 7999}) {
    rig.runTo(t);
    EXPECT_FALSE(rig.game->tap({1, 1})) << "tap at " << t << " ms";
  }
  // A refused tap must leave no trace in the view either, not just return false.
  EXPECT_TRUE(rig.view.named("turnFaceUp").empty());

  // The count-down: the sound once at 4000, then 3, 2, 1 and "go" a second apart.
  const auto counts = rig.view.named("popCount");
  ASSERT_EQ(counts.size(), 4u);
  // Gives 3 at 4000 ms, 2 at 5000, 1 at 6000 and 0 at 7000; the 0 is the "go".
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(counts[i].arg, 3 - i);
    EXPECT_EQ(counts[i].atMs, 4000 + 1000 * i);
  }
  EXPECT_EQ(rig.host.count(SoundEffect::countSound), 1);

  rig.runTo(PLAY_STARTS_MS);
  EXPECT_TRUE(rig.game->active());
  EXPECT_TRUE(rig.game->tap({1, 1}));
  EXPECT_EQ(rig.host.count(SoundEffect::tapTileSound), 1);
  // The face-up first tile does not answer a second tap.
  EXPECT_FALSE(rig.game->tap({1, 1}));
}

// Seconds are cut off, not rounded: 999 ms after play began still shows 0:00, 1250 ms shows 0:01
// and 71 250 ms shows 1:11.
TEST(SingleGameClock, ShowsWholeSecondsSinceTheStart) {
  GameRig rig(4);
  rig.game->begin();
  rig.runTo(PLAY_STARTS_MS);
  rig.runFor(999);
  EXPECT_EQ(rig.view.time, "0:00");
  rig.runFor(251);
  EXPECT_EQ(rig.view.time, "0:01");
  rig.runFor(70'000);
  EXPECT_EQ(rig.view.time, "1:11");
  EXPECT_EQ(rig.game->numSeconds(), 71);
}

// The wait after a match is f + 751, where f is the flip time: 125 + 751 = 876 ms from the second
// tap.
TEST(SingleGameTurns, MatchTakesTheNextTapFrom876Ms) {
  GameRig rig(4);
  rig.game->begin();
  rig.runTo(PLAY_STARTS_MS);
  const auto pairs = pairsOf(rig.game->grid());
  const auto [a, b] = pairs[0];
  const auto [c, d] = pairs[1];
  // A copy taken before the match, so the later question about lamps does not depend on what the
  // game does to the cell.
  const TileContent content = rig.game->grid().at(a.row, a.col).obj;

  ASSERT_TRUE(rig.game->tap(a));
  const int64_t t0 = rig.clock.nowMs();
  ASSERT_TRUE(rig.game->tap(b));
  // The cells count as matched as soon as the second tap returns, long before the view has
  // finished with them: 16 - 2 = 14 tiles are left.
  EXPECT_TRUE(rig.game->grid().at(a.row, a.col).matched);
  EXPECT_TRUE(rig.game->grid().at(b.row, b.col).matched);
  EXPECT_EQ(rig.game->tilesLeft(), 14);

  const auto markers = rig.view.named("markMatch");
  ASSERT_EQ(markers.size(), 1u);
  const bool lamp = content.kind == std::optional<std::string>("light");
  // An ordinary pair is marked after 675 ms. Lamps wait for 1750 ms, the length of their peek.
  EXPECT_EQ(markers[0].arg, lamp ? 1750 : 125 + 550);

  // One millisecond short of the limit. This refusal holds for lamps as well, since they only wait
  // longer.
  rig.runTo(t0 + 875);
  EXPECT_FALSE(rig.game->tap(c));
  rig.runTo(t0 + 876);
  if (lamp) rig.runTo(t0 + 2250);  // the lamp's peek holds taps longer
  EXPECT_TRUE(rig.game->tap(c));
  EXPECT_TRUE(rig.game->tap(d));
}

// The order after a mismatch: the sound and the turning back at 750 ms, covers down at 1000 ms,
// taps taken again at 1001 ms.
TEST(SingleGameTurns, MismatchTurnsBackAndTakesTapsFrom1001Ms) {
  GameRig rig(4);
  rig.game->begin();
  rig.runTo(PLAY_STARTS_MS);
  const auto [a, b] = mismatchOf(rig.game->grid());
  TileAddress third{0, 0};
  // Finds the first tile in row order that is neither a nor b. Rows start at 1, so row 0 means
  // none found yet; the outer loop tests it because the break leaves only the inner one.
  for (int r = 1; r <= 4 && third.row == 0; ++r)
    for (int c = 1; c <= 4; ++c)
      if (!(TileAddress{r, c} == a) && !(TileAddress{r, c} == b)) {
        third = {r, c};
        break;
      }

  ASSERT_TRUE(rig.game->tap(a));
  const int64_t t0 = rig.clock.nowMs();
  ASSERT_TRUE(rig.game->tap(b));
  // Unlike a match, a mismatch leaves the grid unchanged.
  EXPECT_FALSE(rig.game->grid().at(a.row, a.col).matched);

  rig.runTo(t0 + 749);
  EXPECT_EQ(rig.host.count(SoundEffect::mismatchSound), 0);
  rig.runTo(t0 + 750);
  EXPECT_EQ(rig.host.count(SoundEffect::mismatchSound), 1);
  const auto down = rig.view.named("turnFaceDown");
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].atMs, t0 + 750);
  // The turn takes this time twice, so 750 + 2 x 125 = 1000 ms.
  EXPECT_EQ(down[0].arg, 125);  // narrow over f, widen over f: face down at 1000 ms

  rig.runTo(t0 + 1000);
  // At 1000 ms the covers are down but this timer is still waiting. Until it has fired a tap on a
  // third tile is refused too, so the whole board is held and not just the two tiles.
  EXPECT_TRUE(rig.game->timerArmed("addCurTimer"));
  EXPECT_FALSE(rig.game->tap(third));
  rig.runTo(t0 + 1001);
  // Both places of the turn have to be empty before a new first tile can be taken.
  EXPECT_FALSE(rig.game->firstTile().has_value());
  EXPECT_FALSE(rig.game->pendingTile().has_value());
  // Both turned-back covers answer taps again.
  EXPECT_TRUE(rig.game->listening(a));
  EXPECT_TRUE(rig.game->listening(b));
  EXPECT_TRUE(rig.game->tap(a));
}

// Covers what sets the rockets apart: they blast off where other pairs shrink, and they cut the
// flip time from 125 to 25 ms for a limited time.
TEST(SingleGamePowerUps, RocketsFlipFastFor7500Ms) {
  GameRig rig(6);  // every power-up is on a 6 x 6 board
  rig.game->begin();
  rig.runTo(PLAY_STARTS_MS);
  const auto rockets = pairOfKind(rig.game->grid(), "speed_up");
  ASSERT_TRUE(rockets);
  ASSERT_TRUE(rig.game->tap(rockets->first));
  const int64_t t0 = rig.clock.nowMs();
  ASSERT_TRUE(rig.game->tap(rockets->second));
  EXPECT_EQ(rig.host.count(SoundEffect::rocketSound), 1);
  EXPECT_EQ(rig.view.named("blastOff").size(), 1u);
  EXPECT_TRUE(rig.view.named("shrinkAway").empty());
  // The shorter flip time is in force as soon as the second tap returns.
  EXPECT_EQ(rig.game->flipTime(), 25);
  // No points for power-ups.
  EXPECT_EQ(rig.game->score(), 0);
  EXPECT_TRUE(rig.view.named("risePoints").empty());

  // The speed-up's match settles sooner: f + 751 with f = 125 at the second tap.
  rig.runTo(t0 + 876);
  // The first tile is (1, 1), which may be one of the rockets just matched and would refuse a tap.
  // In that case the first tile of a pair still on the board is used.
  const auto [a, b] = mismatchOf(rig.game->grid());
  (void)b;
  TileAddress tile = a;
  if (rig.game->grid().at(a.row, a.col).matched) {
    for (const auto& p : pairsOf(rig.game->grid())) {
      tile = p.first;
      break;
    }
  }
  ASSERT_TRUE(rig.game->tap(tile));
  // The last turn recorded is the one just tapped, so this shows that the view is given the short
  // flip time as well.
  EXPECT_EQ(rig.view.named("turnFaceUp").back().arg, 25);

  // The 7500 ms count from the second rocket's tap, not from the end of its match.
  rig.runTo(t0 + 7499);
  EXPECT_EQ(rig.game->flipTime(), 25);
  rig.runTo(t0 + 7500);
  EXPECT_EQ(rig.game->flipTime(), 125);
}

// Checks the one match that opens the board again. Its peek outlasts the usual 876 ms, so it
// decides when the next tap is taken.
TEST(SingleGamePowerUps, LampsPeekShortlyAndShine) {
  GameRig rig(6);
  rig.game->begin();
  rig.runTo(PLAY_STARTS_MS);
  const auto lamps = pairOfKind(rig.game->grid(), "light");
  ASSERT_TRUE(lamps);
  ASSERT_TRUE(rig.game->tap(lamps->first));
  const int64_t t0 = rig.clock.nowMs();
  ASSERT_TRUE(rig.game->tap(lamps->second));

  const auto peeks = rig.view.named("peek");
  // The first is the peek at the start of the game; the second belongs to the lamps and begins
  // with the second tap.
  ASSERT_EQ(peeks.size(), 2u);
  EXPECT_EQ(peeks[1].arg, 1750);
  EXPECT_EQ(peeks[1].atMs, t0);
  EXPECT_TRUE(rig.game->peeking());
  EXPECT_EQ(rig.view.named("markMatch")[0].arg, 1750);

  // Asked for after the lamps have matched, so the tile found is one still in play.
  const auto other = pairsOf(rig.game->grid()).front().first;
  rig.runTo(t0 + 2249);
  EXPECT_FALSE(rig.game->tap(other));
  // The peek ends 500 ms after the time given to the view, 1750 + 500 = 2250, just as the 3500 ms
  // peek at the start ends at 4000.
  rig.runTo(t0 + 2250);
  EXPECT_FALSE(rig.game->peeking());
  EXPECT_TRUE(rig.game->tap(other));

  // Beams at 2f + 500, out 1000 ms later; the lamps go 1500 ms after the beams came.
  ASSERT_EQ(rig.view.named("beamsOn").size(), 1u);
  // With f = 125 this is 2 x 125 + 500 = 750. The beams then go at 750 + 1000 = 1750 and the lamps
  // at 750 + 1500 = 2250.
  EXPECT_EQ(rig.view.named("beamsOn")[0].atMs, t0 + 750);
  EXPECT_EQ(rig.view.named("beamsOff")[0].atMs, t0 + 1750);
  EXPECT_EQ(rig.view.named("removeContents")[0].atMs, t0 + 2250);
  EXPECT_EQ(rig.host.count(SoundEffect::flashlightSound), 1);
}

// These two kinds share one course: their own animation starts, then they shrink away like an
// ordinary pair, with the ordinary match sound and no points.
TEST(SingleGamePowerUps, DynamiteAndSnailsAnimateThenShrink) {
  GameRig rig(6);
  rig.game->begin();
  rig.runTo(PLAY_STARTS_MS);
  for (const char* kind : {"dynamite", "slow_down"}) {
    const auto pair = pairOfKind(rig.game->grid(), kind);
    ASSERT_TRUE(pair) << kind;
    // Cleared for each kind, so the counts below belong to this pair alone. The host is not
    // cleared, which is why the match sound is counted as 2 after both rounds.
    rig.view.events.clear();
    ASSERT_TRUE(rig.game->tap(pair->first));
    ASSERT_TRUE(rig.game->tap(pair->second));
    EXPECT_EQ(rig.view.named("startAnimations").size(), 1u) << kind;
    ASSERT_EQ(rig.view.named("shrinkAway").size(), 1u) << kind;
    EXPECT_EQ(rig.view.named("shrinkAway")[0].arg, 625) << kind;
    // Lets the match settle; any sooner and the first tap of the next kind would be refused.
    rig.runFor(876);
  }
  EXPECT_EQ(rig.host.count(SoundEffect::myMatchSound), 2);
  EXPECT_EQ(rig.game->score(), 0);
}

TEST(SingleGameScore, DirtSoundsLikeTheBoardsJunkAndScoresFive) {
  std::set<int> looks;
  // The look of the junk depends on the seed, so seeds are tried from 1 until both pictures have
  // turned up, up to 39 at the most. The last assertion fails if one of them never came.
  for (std::uint64_t seed = 1; looks.size() < 2 && seed < 40; ++seed) {
    GameRig rig(6, seed);
    rig.game->begin();
    rig.runTo(PLAY_STARTS_MS);
    // Dirt has no kind, so it is asked for with an empty one. The type is then checked, because
    // the search itself looks only at the kind.
    const auto dirt = pairOfKind(rig.game->grid(), "");
    ASSERT_TRUE(dirt);
    ASSERT_EQ(rig.game->grid().at(dirt->first.row, dirt->first.col).obj.type, TYPE_DIRT);
    ASSERT_TRUE(rig.game->tap(dirt->first));
    ASSERT_TRUE(rig.game->tap(dirt->second));
    const int look = rig.game->look().junkPicture;
    looks.insert(look);
    // Picture 2 goes with the apple sound and picture 1 with the fish bones. The sound replaces
    // the usual match sound and is not added to it.
    EXPECT_EQ(rig.host.count(look == 2 ? SoundEffect::appleSound : SoundEffect::fishBonesSound), 1) << seed;
    EXPECT_EQ(rig.host.count(SoundEffect::myMatchSound), 0);
    EXPECT_EQ(rig.game->score(), 5);
  }
  EXPECT_EQ(looks, (std::set<int>{1, 2}));
}

// The score is right at once, while the shown score climbs to it; the end of the game must read
// the first, not the second.
TEST(SingleGameScore, CountsUpOnePointPerTick) {
  GameRig rig(4);
  rig.game->begin();
  rig.runTo(PLAY_STARTS_MS);
  std::optional<std::pair<TileAddress, TileAddress>> gemPair;
  // Runs to the end of the list, so the last gem pair is the one used.
  for (const auto& p : pairsOf(rig.game->grid()))
    if (rig.game->grid().at(p.first.row, p.first.col).obj.type == TYPE_GEM) gemPair = p;
  ASSERT_TRUE(gemPair);
  const int value = *pairValue(rig.game->grid().at(gemPair->first.row, gemPair->first.col).obj, rig.game->gems());
  rig.game->tap(gemPair->first);
  rig.game->tap(gemPair->second);
  EXPECT_EQ(rig.game->score(), value);
  EXPECT_EQ(rig.game->shownScore(), 0);
  const auto rises = rig.view.named("risePoints");
  // One rise for each of the two tiles; the value checked is that of the whole pair.
  ASSERT_EQ(rises.size(), 2u);
  EXPECT_EQ(rises[0].arg, value);
  // For a pair worth 75 this stops after 37 ms, with the climb under way. The next run ends at 112
  // ms, past its end, and the last one shows that it does not go beyond the value.
  rig.runFor(value / 2);
  EXPECT_GT(rig.game->shownScore(), 0);
  EXPECT_LT(rig.game->shownScore(), value);
  rig.runFor(value);
  EXPECT_EQ(rig.game->shownScore(), value);
  rig.runFor(100);
  EXPECT_EQ(rig.game->shownScore(), value);
}

// Stopping the game must end the sound that is playing and leave no timer behind that could still
// reach the view.
TEST(SingleGameLeave, LeavingDuringTheCountDownSilencesItForGood) {
  GameRig rig(4);
  rig.game->begin();
  // Between the pops at 5000 and 6000 ms, so the count sound has begun and more of the count-down
  // is still to come.
  rig.runTo(5500);
  ASSERT_EQ(rig.host.count(SoundEffect::countSound), 1);
  // The number of view events before stop(); it must be the same 20 s later.
  const std::size_t events = rig.view.events.size();
  rig.game->stop();
  ASSERT_EQ(rig.host.stopped.size(), 1u);
  EXPECT_EQ(rig.host.stopped[0], 1);  // the count sound's channel
  rig.runFor(20'000);
  EXPECT_EQ(rig.view.events.size(), events);
  EXPECT_FALSE(rig.game->active());
  EXPECT_FALSE(rig.game->tap({1, 1}));
  // Each timer of the game is gone from the shared set, not just waiting without effect.
  EXPECT_EQ(rig.timers.size(), 0u);
}

TEST(SingleGameLeave, LeavingAfterTheCountDownStopsNoSound) {
  GameRig rig(4);
  rig.game->begin();
  // The count-down is over at 8000 ms, so its channel may by now carry another sound and must not
  // be stopped.
  rig.runTo(PLAY_STARTS_MS + 10);
  rig.game->stop();
  EXPECT_TRUE(rig.host.stopped.empty());
}

// Plays every pair of the board, each as soon as the last match has settled.
void winBoard(GameRig& rig) {
  // A failed assertion here returns from this helper only; the calling test goes on and reports
  // its own failures after it.
  while (!rig.game->ended()) {
    // Worked out again each round, since the two tiles just matched drop out of the list.
    const auto pairs = pairsOf(rig.game->grid());
    ASSERT_FALSE(pairs.empty());
    ASSERT_TRUE(rig.game->tap(pairs[0].first));
    ASSERT_TRUE(rig.game->tap(pairs[0].second));
    rig.runFor(2300);  // past the longest hold, a lamp's peek
  }
}

// Works the score out from the board alone, independently of the game. Each tile adds the value of
// its whole pair, so the sum is halved: two Rubies give 75 + 75 = 150, halved to 75. Power-ups
// have no value and add 0.
int expectedScore(const Grid& grid, const std::vector<GemEntry>& gems) {
  int score = 0;
  for (int r = 1; r <= grid.rows(); ++r)
    for (int c = 1; c <= grid.columns(); ++c) score += pairValue(grid.at(r, c).obj, gems).value_or(0);
  return score / 2;
}

// Plays both board sizes to the end and then restarts in the same game object, to show that
// nothing of the first round carries over.
TEST(SingleGameEnd, WinningShowsTheEndPanelAndPlayAgainDealsAfresh) {
  for (int size : {4, 6}) {
    SCOPED_TRACE(size);
    GameRig rig(size);
    rig.game->begin();
    rig.runTo(PLAY_STARTS_MS);
    // A copy of the board as dealt, kept because play changes the game's own grid.
    const Grid dealt = rig.game->grid();
    winBoard(rig);
    EXPECT_EQ(rig.game->tilesLeft(), 0);
    EXPECT_FALSE(rig.game->active());
    ASSERT_EQ(rig.view.panels.size(), 1u);
    const EndPanelInfo& panel = rig.view.panels[0];
    EXPECT_EQ(panel.title, "You Win!");
    EXPECT_EQ(panel.score, expectedScore(dealt, rig.game->gems()));
    EXPECT_EQ(panel.time, formatClock(rig.game->numSeconds()));
    // The host starts with nothing stored, so any finished time is a new best and is saved once.
    EXPECT_TRUE(panel.newBest);
    EXPECT_EQ(rig.host.settings[bestTimeKey(size)], rig.game->numSeconds());
    EXPECT_EQ(rig.host.saves, 1);

    // The clock stopped with the board.
    const std::string shown = rig.view.time;
    rig.runFor(5000);
    EXPECT_EQ(rig.view.time, shown);

    rig.game->playAgain();
    rig.game->playAgain();  // a second press while the panel leaves does nothing
    // The first press has asked the view to hide the panel and the second was ignored. Nothing is
    // dealt until the view reports that the panel has gone.
    EXPECT_EQ(rig.view.named("hideEndPanel").size(), 1u);
    ASSERT_TRUE(rig.view.hideDone);
    // Plays the view's part and reports the panel gone; the old grid is cleaned and the new one
    // drawn within this call.
    rig.view.hideDone();
    EXPECT_EQ(rig.view.named("cleanGrid").size(), 1u);
    // Once for begin() and once for the new round.
    EXPECT_EQ(rig.view.named("drawBoard").size(), 2u);
    EXPECT_EQ(rig.game->score(), 0);
    EXPECT_EQ(rig.view.time, "0:00");
    EXPECT_EQ(rig.game->tilesLeft(), size * size);
    EXPECT_EQ(rig.game->grid().unmatchedCount(), size * size);
    EXPECT_TRUE(rig.game->peeking());
    // The usual flip time again, even if rockets were matched in the round before.
    EXPECT_EQ(rig.game->flipTime(), 125);
    // The new round has a peek and count-down of its own, so play begins 8000 ms after the panel
    // has gone.
    const int64_t t0 = rig.clock.nowMs();
    rig.runTo(t0 + PLAY_STARTS_MS - 1);
    EXPECT_FALSE(rig.game->active());
    rig.runTo(t0 + PLAY_STARTS_MS);
    EXPECT_TRUE(rig.game->active());
  }
}

TEST(SingleGameEnd, BestTimesAreKeptPerBoardSize) {
  struct Case {
    const char* name;
    engine::Json stored;  // seconds relative to the time the board takes, or a fixed value
    bool relative;
    int offset;
    bool newBest;
  };
  // A missing value, -1, 0 and a text all count as no best time yet. A tie is not a new best: the
  // time has to be lower than the stored one, as it is when the stored value is 5 s slower.
  const Case cases[] = {
      {"none stored", engine::Json(), false, 0, true},
      {"the default -1", -1, false, 0, true},
      {"zero", 0, false, 0, true},
      {"not a number", "fast", false, 0, true},
      {"a tie", nullptr, true, 0, false},
      {"a slower best", nullptr, true, 5, true},
      {"a faster best", nullptr, true, -3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig(4);
    rig.game->begin();
    rig.runTo(PLAY_STARTS_MS);
    // Take 20 s before the first tap so that the time is well above zero.
    rig.runFor(20'000);
    // Play, then look at the time it took and rig the stored value against that.
    GameRig probe(4);
    // The probe has the same seed, waits as long and is played by the same winBoard, so its time
    // is known before the rig under test is played.
    probe.game->begin();
    probe.runTo(PLAY_STARTS_MS);
    probe.runFor(20'000);
    winBoard(probe);
    const int elapsed = probe.game->numSeconds();
    ASSERT_GT(elapsed, 0);

    const int other = 3;
    // The other board size's best must come through untouched, whatever happens to this one.
    rig.host.settings["bestTime6x6"] = other;
    // With offset 5 and a game of 40 s, 45 is stored. A case with neither an offset nor a value
    // leaves the key out altogether.
    if (c.relative)
      rig.host.settings["bestTime4x4"] = elapsed + c.offset;
    else if (!c.stored.is_null())
      rig.host.settings["bestTime4x4"] = c.stored;
    // Read through storedValue, because settings[...] would create the missing key and so spoil
    // the case with none stored.
    const engine::Json before = rig.host.storedValue("bestTime4x4");
    winBoard(rig);
    // The stored value was set against the probe's time, so the cases mean something only if both
    // games took equally long.
    ASSERT_EQ(rig.game->numSeconds(), elapsed);  // same seed, same play, same time
    ASSERT_EQ(rig.view.panels.size(), 1u);
    EXPECT_EQ(rig.view.panels[0].newBest, c.newBest);
    if (c.newBest) {
      EXPECT_EQ(rig.host.settings["bestTime4x4"], elapsed);
      EXPECT_EQ(rig.host.saves, 1);
    } else {
      EXPECT_EQ(rig.host.storedValue("bestTime4x4"), before);
      // Only the tie and the faster best get here, and both stored a whole number, so reading it
      // as an int works. The panel then shows the old best.
      EXPECT_EQ(rig.view.panels[0].bestTime, formatClock(before.get<int>()));
      EXPECT_EQ(rig.host.saves, 0);
    }
    EXPECT_EQ(rig.host.settings["bestTime6x6"], other);
  }
}

// Minutes are not padded but seconds are, and 750 is 12 x 60 + 30. A negative time shows as 0:00.
TEST(SingleRules, FormatsTheClock) {
  EXPECT_EQ(formatClock(0), "0:00");
  EXPECT_EQ(formatClock(7), "0:07");
  EXPECT_EQ(formatClock(750), "12:30");
  EXPECT_EQ(formatClock(-4), "0:00");
}

// The values are for a pair, not for one tile. A power-up gives no value at all, which callers
// must tell apart from a number or replace, as expectedScore does with 0.
TEST(SingleRules, PairValues) {
  const auto gems = gemCatalogue();
  EXPECT_EQ(pairValue({TYPE_GEM, "Ruby", {}}, gems), 75);
  EXPECT_EQ(pairValue({TYPE_GEM, "Super", 2}, gems), 150);
  EXPECT_EQ(pairValue({TYPE_GEM, "Crystal-Blue", {}}, gems), 50);
  EXPECT_EQ(pairValue({TYPE_DIRT, {}, {}}, gems), 5);
  EXPECT_EQ(pairValue({TYPE_PWRUP, "light", {}}, gems), std::nullopt);
}

}  // namespace
}  // namespace quarrimo::testing
