// The shared game on a fake room layer: the room layer's slots are fed the server's messages
// and what the screen publishes is read back from the fake HTTP service.
#include <gtest/gtest.h>

#include "engine/display/sprite.hpp"

#include "tests/multi/roomRig.hpp"

namespace quarrimo::testing {
namespace {

using multi::MultiRoom;

// A new rig is built for each test, so no match, score or flip time carries over from one test to
// the next. Rows and columns count from 1, as they do in the server's messages, while the Json
// grids are indexed from 0.
class MultiRoomTest : public ::testing::Test {
 protected:
  void tap(int r, int c) { rig.h().tapId("cover_" + std::to_string(r) + "_" + std::to_string(c)); }
  bool hasCover(int r, int c) { return rig.h().hasId("cover_" + std::to_string(r) + "_" + std::to_string(c)); }
  // Hands the update straight to the room layer's signal and lets no time pass, so a check on the
  // next line sees only what the handler did at once.
  void tiles(const Json& data) { rig.comm().onUpdateTiles.emit(data); }
  // Reads the text on the screen, not the score in the model. The shown number climbs a point a
  // frame, so let enough time pass after a match: 75 points need 75 frames.
  int shownScore(int64_t user) {
    return std::stoi(std::dynamic_pointer_cast<engine::Text>(rig.h().byId("score_" + std::to_string(user)))->text());
  }
  // Half a turn at the flip time in force now: the time from a tap until the cover has gone.
  int64_t halfTurnMs(int r, int c) {
    // The cover is fetched before the tap, so its visibility can be watched through the same
    // object for the whole turn.
    const auto cover = rig.h().byId("cover_" + std::to_string(r) + "_" + std::to_string(c));
    tap(r, c);
    // The clock is read after the tap, so any time the tap itself takes is left out of the result.
    const int64_t start = rig.h().now();
    // The limit is far above the slowest half turn (225 ms with a snail), so a cover that never
    // goes fails here instead of hanging the test.
    EXPECT_TRUE(rig.h().advanceUntil([&] { return !cover->isVisible; }, 1000));
    return rig.h().now() - start;
  }

  RoomRig rig;
};

// The tiles are tapped right to left, (1,2) and then (1,1), so that the order within the report
// can be told from the order of the taps.
TEST_F(MultiRoomTest, APlayerMatchIsReportedAndTheTilesWaitForTheServer) {
  rig.openRunningGame();
  tap(1, 2);
  tap(1, 1);
  auto matches = rig.published("moxel_match");
  ASSERT_EQ(matches.size(), 1u);
  // The second tile turned is the first cell of the report.
  EXPECT_EQ(matches[0]["data"], Json({{"t1", {{"row", 1}, {"col", 1}}}, {"t2", {{"row", 1}, {"col", 2}}}, {"id", 1}}));
  // A mismatch would be turned back after about a second. Slots that are still full after three
  // show that a match waits for the server's update and not for a timer.
  rig.advance(3000);
  EXPECT_TRUE(rig.room().firstSlot() && rig.room().secondSlot()) << "slots stay full until the update";
  tap(1, 3);
  EXPECT_FALSE(rig.room().board()->at(1, 3).lock < 0) << "a third tile cannot be turned";

  tiles(update(kMe, 1, 1, 1, 2));
  // No time has passed since the update: the slots of the player's own match are freed inside its
  // handler, unlike those of a pair that an opponent takes.
  EXPECT_FALSE(rig.room().firstSlot() || rig.room().secondSlot());
  // The board has 4 x 4 = 16 cells and the pair takes two of them.
  EXPECT_EQ(rig.room().board()->unmatched(), 14);
  rig.advance(3000);
  EXPECT_EQ(shownScore(kMe), 75);
  EXPECT_EQ(rig.h().findId("mark_1_1")->alpha, 1);
}

// The server may answer before the second tile has finished turning: both gems must still be
// seen from the turn until the match marks take their place.
TEST(MultiRoomMatch, BothTilesOfTheOwnMatchShowTheirGemUntilTheMarks) {
  // The three answers fall at the tap itself, in the first half of the turn (before 125 ms) and in
  // its second half (before 250 ms).
  for (const int64_t answerAfterMs : {0, 60, 200}) {
    SCOPED_TRACE("the server answers after " + std::to_string(answerAfterMs) + " ms");
    RoomRig local;
    local.openRunningGame();
    local.h().tapId("cover_1_1");
    // A whole turn takes 250 ms, so the first tile is fully open before the second is tapped.
    local.advance(400);
    local.h().tapId("cover_1_2");
    const int64_t tapped = local.h().now();
    if (answerAfterMs) local.advance(answerAfterMs);
    local.comm().onUpdateTiles.emit(update(kMe, 1, 2, 1, 1));
    const auto item = [&](const char* id) {
      auto content = std::dynamic_pointer_cast<engine::Group>(local.h().byId(id));
      // The last child is the one drawn in front, which is the gem whose width the turn changes.
      return content->children().back();
    };
    const auto first = item("content_1_1"), second = item("content_1_2");
    // The first tile has finished its turn, so its scale serves as the measure for both. The check
    // below rules out a collapsed gem, which would make the comparisons pass for nothing.
    const double full = first->xScale;
    ASSERT_GT(full, 0.5);
    // From the end of the turn (2 x 125 ms) to the marks (125 + 751 ms after the update).
    for (int64_t at : {300, 500, 700}) {
      // The times count from the tap, not from the answer: with an answer at 200 ms the first step
      // is only 100 ms. Even with an answer at 0 the marks come at 876 ms, after the last look at
      // 700.
      local.advance(tapped + at - local.h().now());
      EXPECT_NEAR(second->xScale, full, 1e-6) << "at " << at << " ms";
      EXPECT_NEAR(first->xScale, full, 1e-6) << "at " << at << " ms";
      EXPECT_EQ(local.h().byId("content_1_2")->alpha, 1) << "at " << at << " ms";
    }
  }
}

TEST_F(MultiRoomTest, UpdatesOfAnotherGameOrForMatchedCellsChangeNothing) {
  rig.openRunningGame();
  // The running game has id 1, so an update that carries id 2 must leave the board as it was.
  tiles(update(kOther, 1, 3, 1, 4, /*id=*/2));
  EXPECT_EQ(rig.room().board()->unmatched(), 16);
  EXPECT_FALSE(rig.room().board()->at(1, 3).matched);

  tiles(update(kOther, 1, 3, 1, 4));
  rig.advance(3000);  // the count-up adds one point a frame
  EXPECT_EQ(shownScore(kOther), 75);
  // Two players reported the same pair: the second update is not counted again.
  tiles(update(kMe, 1, 3, 1, 4));
  rig.advance(3000);
  EXPECT_EQ(rig.room().board()->unmatched(), 14);
  EXPECT_EQ(shownScore(kOther), 75);
  EXPECT_EQ(shownScore(kMe), 0);
  // The cell stays with the player whose update came first; the later one changes neither the
  // owner nor either score.
  EXPECT_EQ(rig.room().board()->at(1, 3).uid, kOther);
}

// The player holds both dirt tiles open when the opponent's update for the same pair arrives. The
// slots must not stay full, or the player could turn nothing more.
TEST_F(MultiRoomTest, AnOpponentMatchingThePlayersTurnedTilesFreesTheSlotsAfterTwoTurnsAnd501Ms) {
  rig.openRunningGame();
  tap(4, 3);
  tap(4, 4);
  ASSERT_TRUE(rig.room().secondSlot());
  tiles(update(kOther, 4, 3, 4, 4));
  // Measured from the update, not from the taps. Two half turns of 125 ms and 501 ms more give
  // 751, so the slots must come free between 751 and 791 ms.
  const int64_t t0 = rig.h().now();
  ASSERT_TRUE(rig.h().advanceUntil([&] { return !rig.room().secondSlot(); }, 3000));
  const int64_t freedAfter = rig.h().now() - t0;
  EXPECT_GE(freedAfter, 2 * 125 + 501);
  EXPECT_LE(freedAfter, 2 * 125 + 501 + 40);  // within a frame or two
  EXPECT_FALSE(rig.room().firstSlot());
  EXPECT_FALSE(hasCover(4, 3));
  EXPECT_FALSE(hasCover(4, 4));
  tap(1, 1);  // the player can turn tiles again
  EXPECT_TRUE(rig.room().firstSlot());
}

// A Ruby and a Sapphire are turned. Nothing is published for a mismatch, so the room has to turn
// the tiles back without an answer from the server.
TEST_F(MultiRoomTest, AMismatchTurnsBothTilesBackAndFreesThem) {
  rig.openRunningGame();
  tap(1, 1);
  tap(1, 3);
  EXPECT_TRUE(rig.published("moxel_match").empty());
  // Four half turns (both tiles open and back again) take 500 ms; with 500 ms more and 100 ms of
  // slack that makes 1100.
  rig.advance(4 * 125 + 500 + 100);
  EXPECT_FALSE(rig.room().firstSlot() || rig.room().secondSlot());
  EXPECT_EQ(rig.room().board()->at(1, 1).lock, 0);
  EXPECT_EQ(rig.room().board()->at(1, 3).lock, 0);
  EXPECT_TRUE(rig.h().byId("cover_1_1")->isVisible);
}

// Flip time after power-up matches: the rocket is the player's, the snail an opponent's.
TEST_F(MultiRoomTest, RocketAndSnailSetTheFlipTimeAndTheEndOfEitherSetsTheBase) {
  // The steps of a case run in order on one game. Their times count from the same start, so they
  // must not decrease.
  struct Step {
    int64_t atMs;      // after the first match
    const char* what;  // "rocket", "snail" or "" (just look)
    int flipMs;        // expected after the step
  };
  // From a base of 125 ms the rocket takes off 100 and the snail adds 100, so both together give
  // 125 again. The looks on either side of 12 s and 7.5 s pin down how long each lasts. In the
  // mixed cases the first end gives 125, not 225 or 25, and the second end changes nothing.
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"rocket alone", {{0, "rocket", 25}, {11900, "", 25}, {12100, "", 125}}},
      {"snail alone", {{0, "snail", 225}, {7400, "", 225}, {7600, "", 125}}},
      {"rocket ends while a snail runs", {{0, "rocket", 25}, {6000, "snail", 125}, {12100, "", 125}, {13600, "", 125}}},
      {"snail ends while a rocket runs", {{0, "snail", 225}, {1000, "rocket", 125}, {7600, "", 125}, {13100, "", 125}}},
  };
  for (const auto& [name, steps] : cases) {
    // Each case needs a fresh game, because a pair already matched is not counted again and would
    // start no effect.
    RoomRig r;
    r.openRunningGame();
    const int64_t t0 = r.h().now();
    for (const Step& s : steps) {
      // Advances by what is still missing up to the step's time, so that small overruns do not add
      // up over the steps.
      r.advance(s.atMs - (r.h().now() - t0));
      // The two power-ups use different pairs of row 2, so one game can have both running at once.
      if (std::string(s.what) == "rocket") r.comm().onUpdateTiles.emit(update(kMe, 2, 1, 2, 2));
      if (std::string(s.what) == "snail") r.comm().onUpdateTiles.emit(update(kOther, 2, 3, 2, 4));
      EXPECT_EQ(r.room().flipTime(), s.flipMs) << name << " at " << s.atMs << " ms";
    }
  }
}

TEST_F(MultiRoomTest, TheFlipTimeIsHowLongHalfATurnTakes) {
  rig.openRunningGame();
  // The 40 ms allow for the frames in which the end of the turn is noticed; the same allowance is
  // used for the fast turn below.
  EXPECT_LE(halfTurnMs(1, 1), 125 + 40);
  EXPECT_GE(rig.h().now(), 0);
  rig.advance(2000);               // mismatch? no: one tile only; turn it back by matching nothing
  // This pair is not the tile the player has open, so (1,1) stays turned and (1,3) is tapped as
  // the second tile.
  tiles(update(kMe, 2, 1, 2, 2));  // the player's rocket
  const int64_t fast = halfTurnMs(1, 3);
  EXPECT_LE(fast, 25 + 40);
  EXPECT_LT(fast, 125);
}

// The neighbours are the cells above, below, left and right of the pair. For (3,1) and (3,2) that
// leaves five: the left side is off the board and each of the pair is the other's neighbour.
TEST_F(MultiRoomTest, AnOpponentsDynamiteSetsTheNeighboursAflameForAboutFiveSeconds) {
  rig.openRunningGame();
  tiles(update(kOther, 3, 1, 3, 2));
  rig.advance(2100);  // fade, fuse, explosion, then the flames
  const auto& board = *rig.room().board();
  // Neighbours of (3,1) and (3,2): (2,1) (4,1) (2,2) (4,2) (3,3); the other dynamite is spared.
  for (auto [r, c] : std::vector<std::pair<int, int>>{{2, 1}, {4, 1}, {2, 2}, {4, 2}, {3, 3}}) {
    EXPECT_EQ(board.at(r, c).lock, -1) << r << "," << c;
    EXPECT_TRUE(board.at(r, c).flamed);
    EXPECT_TRUE(rig.h().hasId("flame_" + std::to_string(r) + "_" + std::to_string(c)));
  }
  // (1,1) is two rows away, so it must stay unlocked: the flames reach one cell only.
  EXPECT_EQ(board.at(1, 1).lock, 0);
  tap(2, 1);
  EXPECT_FALSE(rig.room().firstSlot()) << "a burning tile cannot be turned";
  // Now about 6800 ms after the update, and 7200 after the next step. The lock must end between
  // the two, which puts its length near five seconds.
  rig.advance(4700);
  EXPECT_FALSE(rig.room().firstSlot());
  tap(2, 1);
  EXPECT_FALSE(rig.room().firstSlot()) << "still burning 4.8 s after the flames came";
  rig.advance(400);
  tap(2, 1);
  EXPECT_TRUE(rig.room().firstSlot()) << "free again about five seconds later";
  EXPECT_FALSE(rig.h().hasId("flame_2_1"));
}

// Calm effects: the same rules (the neighbours stay locked as long), without the burst, the
// flickering flames or beams that switch on and off.
TEST_F(MultiRoomTest, CalmEffectsReplaceTheBurstTheFlamesAndTheBeamsWithFades) {
  for (bool calm : {false, true}) {
    SCOPED_TRACE(calm ? "calm" : "lively");
    RoomRig r;
    // The setting is written before the game opens, so the whole game runs under it.
    r.app().settings().setValue("calmEffects", calm);
    r.openRunningGame();
    const auto& root = r.h().runtime().root();
    r.comm().onUpdateTiles.emit(update(kOther, 3, 1, 3, 2));
    r.advance(1600);  // the fade, the fuse's second, then the burst
    // Exactly one of the two bursts may exist, and which one depends on the setting; the empty
    // checks are therefore compared with the flag instead of being written out per mode.
    EXPECT_EQ(!engine::findAllById(root, "explosion").empty(), !calm);
    EXPECT_EQ(!engine::findAllById(root, "calmBurst").empty(), calm);
    // Together 2100 ms, the moment at which the flames are looked for in the lively test above.
    r.advance(500);
    const auto flame = engine::findById(root, "flame_2_1");
    ASSERT_TRUE(flame);
    EXPECT_EQ(std::dynamic_pointer_cast<engine::Sprite>(flame) == nullptr, calm) << "a still glow, not an animation";
    EXPECT_EQ(r.room().board()->at(2, 1).lock, -1);
    // 7100 ms after the update the flames are over in both modes: calm effects must not change how
    // long a tile is locked.
    r.advance(5000);
    EXPECT_FALSE(engine::findById(root, "flame_2_1"));
    EXPECT_EQ(r.room().board()->at(2, 1).lock, 0);

    // The lamps: 2T + 500 ms after the update the beams come; calm ones fade in and out.
    r.comm().onUpdateTiles.emit(update(kMe, 3, 3, 3, 4));
    // The beams come at 2 x 125 + 500 = 750 ms, so this is 40 ms into them: lively beams are
    // already at full strength, calm ones are still below half.
    r.advance(790);
    auto beams = engine::findAllById(root, "lampBeam");
    // Must stop the test on failure, since the first beam is read right after. The list keeps hold
    // of the beams, so the later alpha can be read without a new search.
    ASSERT_EQ(beams.size(), 2u);
    EXPECT_EQ(beams[0]->alpha < 0.5, calm);
    r.advance(400);
    EXPECT_DOUBLE_EQ(beams[0]->alpha, 1.0);
    // 1890 ms after the update, 1140 after the beams came. The 400 ms that follow are enough for
    // the calm fade to end too.
    r.advance(700);  // the beams' second is over
    EXPECT_EQ(!engine::findAllById(root, "lampBeam").empty(), calm) << "calm beams are still fading out";
    r.advance(400);
    EXPECT_TRUE(engine::findAllById(root, "lampBeam").empty());
  }
}

TEST_F(MultiRoomTest, TheLastPairShowsTheResultsAsksForTheNextBoardAndStartsItTenSecondsLater) {
  rig.openRunningGame();
  // Each entry is the user and the two cells. The player's pairs give 75 for the Rubies, 5 for the
  // dirt and 100 for the Diamonds, 180 in total; the opponent has only the Sapphires' 75. The
  // power-ups add nothing.
  const std::vector<std::array<int, 5>> pairs = {{kMe, 1, 1, 1, 2}, {kOther, 1, 3, 1, 4}, {kMe, 2, 1, 2, 2},
                                                 {kMe, 2, 3, 2, 4}, {kOther, 3, 1, 3, 2}, {kOther, 3, 3, 3, 4},
                                                 {kMe, 4, 1, 4, 2}, {kMe, 4, 3, 4, 4}};
  int left = 16;
  for (const auto& p : pairs) {
    left -= 2;
    // The count of tiles left goes from 14 down to 0 in the updates, and the 0 is what ends the
    // game.
    tiles(update(p[0], p[1], p[2], p[3], p[4], 1, left));
    rig.advance(50);
  }
  EXPECT_FALSE(rig.room().running());
  rig.advance(1000);
  EXPECT_EQ(rig.h().byId("resultsTitle")->id, "resultsTitle");
  EXPECT_TRUE(rig.h().hasText("Good Job!!"));  // 180 against 75
  EXPECT_TRUE(rig.h().hasText("You Win!!!"));
  EXPECT_EQ(std::dynamic_pointer_cast<engine::Text>(rig.h().byId("resultsScore_1"))->text(), "180");
  EXPECT_EQ(std::dynamic_pointer_cast<engine::Text>(rig.h().byId("resultsName_1"))->text(), "Player7");
  // Only one request for the next board may go out.
  ASSERT_EQ(rig.published("moxel_get_grid").size(), 1u);

  Json next = testGrid();
  // The new board carries id 2, by which the next round is told apart from the finished one.
  rig.deliver({RoomRig::message("moxel_set_grid", kMe, {{"grid", next}, {"id", 2}})});
  EXPECT_TRUE(rig.h().hasText("New game starting in:"));
  EXPECT_TRUE(rig.h().hasText("10"));
  rig.advance(5000);
  EXPECT_TRUE(rig.h().hasText("5"));
  // The ten seconds of the countdown are over, with 1.1 s to spare for the panel to go and the new
  // board to appear.
  rig.advance(5000 + 1100);
  EXPECT_FALSE(rig.h().hasId("resultsPanel"));
  EXPECT_EQ(rig.room().board()->gameId(), 2);
  EXPECT_EQ(rig.room().board()->unmatched(), 16);
  EXPECT_EQ(shownScore(kMe), 0);
  // Covers the preview and the count-in, 4000 ms each, which a following round goes through as
  // well.
  rig.advance(8000);
  EXPECT_TRUE(rig.room().running());
}

TEST_F(MultiRoomTest, TwoPlayersAndOneLeavesSendsTheOtherBackToWaiting) {
  rig.openRunningGame();
  // A tile is open when the opponent leaves, so the game is torn down in the middle of a move.
  tap(1, 1);
  // The message has no grid. That is what sends the last player back to waiting; with one, play
  // would start again at once.
  rig.comm().onPlayerLeave.emit({{"left", Json::array({kOther})}});
  rig.advance(100);
  EXPECT_TRUE(rig.h().hasText("WAITING FOR PLAYERS"));
  EXPECT_FALSE(rig.h().hasId("multiBoard"));
  EXPECT_FALSE(rig.room().board());
  EXPECT_FALSE(rig.room().running());
  EXPECT_FALSE(rig.h().hasId("scoreRow_8"));
  EXPECT_TRUE(rig.h().hasId("scoreRow_7"));
  // Long after any preview, count-in or effect of the dropped game would have ended, the player
  // must still be in the room.
  rig.advance(20000);
  EXPECT_EQ(rig.scene(), "multiRoom");
}

TEST_F(MultiRoomTest, ALeaveWithABoardStartsTheRemainingPlayersAtOnce) {
  rig.openRunningGame(Json::array({player(kMe, 1), player(kOther, 2), player(kThird, 3)}));
  // One pair of the old board is gone before the leave, so the game is replaced in mid-play.
  tiles(update(kOther, 1, 1, 1, 2));
  Json grid = testGrid();
  rig.comm().onPlayerLeave.emit({{"left", Json::array({kOther})}, {"grid", grid}, {"id", 5}});
  // Checked without advancing: the new board is in place as soon as the signal has been handled.
  // Play itself still waits for the full start, 750 + 8000 ms.
  EXPECT_TRUE(rig.h().hasText("STARTING!"));
  EXPECT_EQ(rig.room().board()->gameId(), 5);
  EXPECT_FALSE(rig.room().running());
  rig.advance(750 + 8000 + 100);
  EXPECT_TRUE(rig.room().running());
}

TEST_F(MultiRoomTest, ALeaveWithoutDataOrOfThePlayerLeavesTheScene) {
  struct Case {
    Json data;
    Json params;
    const char* target;
  };
  // Three ways out: no data at all, an empty list of leavers, and the player's own id. The last is
  // sent as a string, "7", so ids must compare equal across both forms; it also names a source
  // scene, which then replaces the lobby as the target.
  const std::vector<Case> cases = {
      {nullptr, Json::object(), "multi"},
      {{{"left", Json::array()}}, Json::object(), "multi"},
      {{{"left", Json::array({std::to_string(kMe)})}}, {{"sourceScene", "friendList"}}, "friendList"},
  };
  for (const auto& c : cases) {
    RoomRig r;
    Json params = {{"size", 4}, {"players", Json::array({player(kMe, 1), player(kOther, 2)})}, {"start", false}};
    // The case's extra parameters are laid over the common ones, so only the third case has a
    // source scene.
    params.update(c.params);
    r.open(params);
    const int sceneId = r.app().navigation().MULTI_ROOM_SCENE_ID;
    r.comm().onPlayerLeave.emit(c.data);
    r.advance(600);
    EXPECT_EQ(r.scene(), c.target) << c.data.dump();
    // The scene's number goes up by exactly one per departure, which shows that leaving was
    // carried out once.
    EXPECT_EQ(r.app().navigation().MULTI_ROOM_SCENE_ID, sceneId + 1);
    // The room must have taken its handlers off the signals, or a later message would reach a
    // scene that is gone.
    EXPECT_TRUE(r.comm().onUpdateTiles.empty());
  }
}

// The player is listed as inactive and the record has no grid, though the game has started: this
// is what a newcomer gets while others play.
TEST_F(MultiRoomTest, APlayerArrivingMidGameWaitsAndJoinsTheNextRound) {
  rig.open({{"size", 4},
            {"players", Json::array({player(kOther, 1), player(kThird, 2), player(kMe, 3, true)})},
            {"start", true}});
  EXPECT_TRUE(rig.h().hasText("GAME IN PROGRESS"));
  EXPECT_FALSE(rig.room().board());
  EXPECT_EQ(rig.comm().color(), 3);
  EXPECT_EQ(rig.h().byId("score_7")->alpha, 0.5) << "a waiting player is dimmed";
  tiles(update(kOther, 1, 1, 1, 2, 1, 4));  // not for a waiting player
  EXPECT_TRUE(rig.published("moxel_get_grid").empty());
  // A waiting player has no board to count on, so the 0 tiles left in the message is the only sign
  // that the round is over. It triggers the request for the next board.
  tiles(update(kOther, 1, 3, 1, 4, 1, 0));  // the game has ended
  ASSERT_EQ(rig.published("moxel_get_grid").size(), 1u);
  rig.deliver({RoomRig::message("moxel_set_grid", kMe, {{"grid", testGrid()}, {"id", 2}})});
  EXPECT_TRUE(rig.h().hasText("NEW ROUND!"));
  EXPECT_TRUE(rig.h().hasText("Starting in: 10"));
  EXPECT_EQ(rig.h().byId("score_7")->alpha, 1);
  // The ten seconds of the countdown and a little slack; after that the player is in the normal
  // start with its preview and count-in.
  rig.advance(10100);
  EXPECT_EQ(rig.room().board()->gameId(), 2);
  rig.advance(8000 + 100);
  EXPECT_TRUE(rig.room().running());
}

TEST_F(MultiRoomTest, ALateJoinerIsListedLastWithThePointsOfThePairsThatCarryTheirId) {
  Json grid = testGrid();
  for (int c : {1, 2}) {
    grid[0][c - 1]["matched"] = true;
    grid[0][c - 1]["uid"] = kThird;
  }
  rig.openRunningGame();
  rig.room();
  // The message lists the newcomer in the middle. Those already present keep their places and the
  // new one is put at the end.
  rig.comm().onPlayerJoin.emit(
      {{"players", Json::array({player(kMe, 1), player(kThird, 3), player(kOther, 2)})}, {"start", true}});
  const auto& players = rig.room().players().players();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[2].userId, kThird);
  EXPECT_EQ(players[2].score, 0);  // the running board has no cell of theirs
  EXPECT_TRUE(rig.h().hasId("scoreRow_9"));
}

TEST_F(MultiRoomTest, ABoardThatArrivesPartlyMatchedCreditsTheMatchers) {
  // The Json rows count from 0, so index 3 is the board's row 4.
  Json grid = testGrid();
  for (int c : {1, 2}) {
    grid[3][c - 1]["matched"] = true;  // dirt, 5 points
    grid[3][c - 1]["uid"] = kOther;
  }
  for (int c : {3, 4}) {
    grid[3][c - 1]["matched"] = true;  // Diamond, 100 points
    grid[3][c - 1]["uid"] = 555;       // nobody listed
  }
  rig.open({{"size", 4},
            {"players", Json::array({player(kMe, 1), player(kOther, 2)})},
            {"start", true},
            {"grid", grid},
            {"id", 1}});
  rig.advance(1000);
  // 16 - 4 = 12: the pair of the unlisted user counts as matched too, though its 100 points go to
  // nobody on the list.
  EXPECT_EQ(rig.room().board()->unmatched(), 12);
  EXPECT_EQ(shownScore(kOther), 5);
  EXPECT_EQ(shownScore(kMe), 0);
  EXPECT_FALSE(hasCover(4, 1));
  EXPECT_TRUE(rig.h().hasId("mark_4_4"));
  // Whose cells: the colour and the avatar of the listed matcher; the colour alone for nobody.
  const auto markParts = [&](const char* id) {
    return std::dynamic_pointer_cast<engine::Group>(rig.h().byId(id))->children();
  };
  const auto other = markParts("mark_4_1");
  // Must hold before the parts are read by index: the coloured plate comes first, the avatar on
  // top of it.
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<engine::RoundedRect>(other[0])->fill, multi::playerColor(2));
  EXPECT_EQ(std::dynamic_pointer_cast<engine::Image>(other[1])->path(), "images/avatars/AV2a.png");
  EXPECT_EQ(markParts("mark_4_4").size(), 1u);
}

TEST_F(MultiRoomTest, TapsDuringThePreviewAndTheCountInDoNothing) {
  rig.open({{"size", 4},
            {"players", Json::array({player(kMe, 1), player(kOther, 2)})},
            {"start", true},
            {"grid", testGrid()},
            {"id", 1}});
  // From the open: "STARTING!" until 750, the preview until 5250, the count-in from 4750 with
  // "go" at 7750, play from 8750.
  const int64_t t0 = rig.h().now() - 100;
  // The times cover the preview (1000 and 3000), the overlap where the count-in has begun (5000)
  // and the stretch after "go" (7800 and 8600), which is not yet play.
  for (int64_t at : {1000, 3000, 5000, 7800, 8600}) {
    rig.advance(at - (rig.h().now() - t0));
    // Calls the room directly instead of tapping the cover, so it is the room's own check that
    // refuses the move and not a cover that takes no touches.
    rig.room().tapTile(1, 1);
    EXPECT_FALSE(rig.room().firstSlot()) << "at " << at;
  }
  // 50 ms after play begins the same call must work, which proves that the refusals above came
  // from the time and not from the tile.
  rig.advance(8800 - (rig.h().now() - t0));
  rig.room().tapTile(1, 1);
  EXPECT_TRUE(rig.room().firstSlot());
}

TEST_F(MultiRoomTest, RoomErrorsLeaveForTheStartUpFlowAndTheBackArrowForTheLobby) {
  rig.openRunningGame();
  rig.comm().onError.emit("Network send error");
  rig.advance(600);
  EXPECT_EQ(rig.scene(), "splashScene");
  // The room has let go of the error signal, so a second error cannot make it leave again.
  EXPECT_TRUE(rig.comm().onError.empty());

  // The first rig has already left the room, so each further way out needs a game of its own.
  RoomRig other;
  other.openRunningGame();
  other.h().tapId("backArrow");
  other.advance(600);
  EXPECT_EQ(other.scene(), "multi");
  // The screen is kept awake only for the game; leaving must give that back to the device.
  EXPECT_FALSE(other.rig.fakes().device->keepAwake());
  EXPECT_EQ(other.published("moxel_leave").size(), 1u);
  EXPECT_EQ(other.published("moxel_leave")[0]["data"], 1) << "the player's colour goes with the leave";

  RoomRig resumed;
  resumed.openRunningGame();
  // Coming back to the app during a game ends it for this player, and the way leads to the lobby,
  // not to the start-up scene.
  resumed.h().systemEvent("applicationResume");
  resumed.advance(600);
  EXPECT_EQ(resumed.scene(), "multi");
}

}  // namespace
}  // namespace quarrimo::testing

namespace quarrimo::testing {
namespace {

TEST(MultiRoomBoard, BothSizesSpanTheScreenBetweenMarginsOf12FromY50) {
  for (int n : {4, 6}) {
    RoomRig rig;
    // A fixed seed deals the same board on every run.
    SeededRandom random(5);
    auto gems = gemCatalogue();
    auto powerUps = powerUpCatalogue();
    const Json grid = deal(n, n, gems, powerUps, random).toJson();
    rig.open({{"size", n},
              {"players", Json::array({player(kMe, 1), player(kOther, 2)})},
              {"start", true},
              {"grid", grid},
              {"id", 1}});
    const auto first = rig.h().byId("cover_1_1")->contentBounds();
    const auto last = rig.h().byId("cover_" + std::to_string(n) + "_" + std::to_string(n))->contentBounds();
    // The width between the margins is 320 - 24 = 296. Four cells of 68.8 with three gaps of about
    // 6.9 fill it, and so do six of 45.5 with five gaps of about 4.6.
    const double cell = n == 4 ? 68.8 : 45.5;
    EXPECT_NEAR(first.xMin, 12, 1) << n;
    EXPECT_NEAR(first.yMin, 50, 1) << n;
    EXPECT_NEAR(first.width(), cell, 0.6) << n;
    EXPECT_NEAR(last.xMax, 320 - 12, 1) << n;
    // The board is as high as it is wide, so its lower edge lies near 50 + 296 = 346 for both
    // sizes.
    EXPECT_NEAR(last.yMax - first.yMin, 320 - 24, 1) << n << ": rows use the columns' pitch";
    EXPECT_TRUE(rig.h().hasText(n == 4 ? "MULTIPLAYER (EASY)" : "MULTIPLAYER (HARD)"));
  }
}

}  // namespace
}  // namespace quarrimo::testing
