// The practice screens on the scene-test harness: real taps on the drawn tiles, the clock
// stepped frame by frame.
#include <gtest/gtest.h>

#include "engine/display/find.hpp"
#include "src/game/singleRules.hpp"
#include "tests/single/gameRig.hpp"
#include "tests/single/sceneRig.hpp"

namespace quarrimo::testing {
namespace {

// Taps one of the two buttons and follows the change into the game, once for each board size.
// Events, sounds and the dimmed arrow are checked straight after the tap, before the clock is
// moved on; the scene and its board are checked 500 ms later.
TEST(SingleSetupScene, ChoosingABoardDimsTheButtonsAndOpensTheGame) {
  struct Case {
    const char* button;
    const char* event;
    int size;
  };
  for (const Case& c : {Case{"easyBtn", "SinglePlayerEasyClicked", 4}, Case{"hardBtn", "SinglePlayerHardClicked", 6}}) {
    SCOPED_TRACE(c.button);
    SceneRig rig;
    rig.open("single");
    EXPECT_TRUE(rig.harness.hasText("SINGLE PLAYER"));
    EXPECT_EQ(rig.services.music.back(), "QM_MUS_Menu.mp3");
    EXPECT_EQ(rig.services.bounced.size(), 2u);
    auto easy = rig.harness.byId("easyBtn");
    auto hard = rig.harness.byId("hardBtn");
    // "HARD" 50 points below "EASY", the pair centred on (W/2, 5H/8).
    EXPECT_NEAR(hard->contentBounds().center().y - easy->contentBounds().center().y, 50, 1e-6);
    // On a screen of 320 by 480, 5H/8 is 300, so with 50 points between them the centres lie at
    // 275 and 325.
    EXPECT_NEAR((hard->contentBounds().center().y + easy->contentBounds().center().y) / 2, 300, 1e-6);
    EXPECT_NEAR(easy->contentBounds().center().x, 160, 1e-6);

    rig.harness.tapId(c.button);
    EXPECT_EQ(rig.services.events, std::vector<std::string>{c.event});
    // The menu music ends before the game screen (built at once) starts its own.
    EXPECT_EQ(rig.services.music, (std::vector<std::string>{"QM_MUS_Menu.mp3", "", "ingame1.mp3"}));
    EXPECT_EQ(rig.services.played, std::vector<std::string>{"tapSound"});
    EXPECT_DOUBLE_EQ(rig.harness.byId("backArrow")->alpha, 0.6);
    rig.harness.advance(500);
    EXPECT_EQ(rig.scene(), "singleRoom");
    EXPECT_EQ(rig.room().game().size(), c.size);
    EXPECT_TRUE(rig.harness.hasText(c.size == 4 ? "SINGLE PLAYER (EASY)" : "SINGLE PLAYER (HARD)"));
  }
}

TEST(SingleSetupScene, BackArrowAndBackKeyLeaveForTheMenu) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key ? "back key" : "back arrow");
    SceneRig rig;
    rig.open("single");
    if (key) {
      // The key has no drawn object to tap, so the test calls the handler held by the services.
      // The assertion ends the test if no handler is set.
      ASSERT_TRUE(rig.services.backButton);
      rig.services.backButton();
    } else {
      rig.harness.tapId("backArrow");
      EXPECT_EQ(rig.services.played, std::vector<std::string>{"tapSound"});
    }
    rig.harness.advance(500);
    EXPECT_EQ(rig.scene(), "menu");
  }
}

// The game screen opened with no fade: the scene is built at 0 ms and its clock starts there.
struct RoomRig : SceneRig {
  // At the default 1000 fps a frame lasts 1 ms, which lets tests probe both sides of a border such
  // as 875 and 876 ms. Tests that need no such precision pass 30. The start time is read after
  // gotoScene, so at() counts from the moment the scene is built.
  explicit RoomRig(int size, int fps = 1000, std::uint64_t seed = 7) : SceneRig(fps, seed) {
    harness.runtime().scenes().gotoScene(engine::Json{{"size", size}}, "singleRoom", "");
    start = harness.now();
  }
  // Moves to an absolute time since the scene was built by advancing the difference: at(60)
  // followed by at(800) advances 740 ms. The present time is allowed and advances 0; an earlier
  // one throws, so a wrongly ordered test fails instead of checking at the wrong moment.
  void at(int64_t t) {
    if (start + t < harness.now()) throw std::logic_error("time runs forwards only");
    harness.advance(start + t - harness.now());
  }
  SingleGame& game() { return room().game(); }
  // A turned tile is recognised by its sound. The count covers the whole run, so tests expect
  // totals: 2 after a pair, still 2 after a refused touch, 3 after the next accepted tap.
  int tileTurns() { return count("flip2.mp3"); }
  int64_t start = 0;
};

TEST(SingleRoomScene, DrawsTheBoardWhereTheTilesAreTapped) {
  for (int size : {4, 6}) {
    SCOPED_TRACE(size);
    RoomRig rig(size, 30);
    rig.at(100);
    const auto g = BoardGeometry::forSize(size);
    for (int r = 1; r <= size; ++r)
      for (int c = 1; c <= size; ++c) {
        // Rows and columns in the ids count from 1, as in tileTopLeft, so the last cover is
        // cover_4_4 on the small board and cover_6_6 on the large one.
        auto cover = rig.harness.findId("cover_" + std::to_string(r) + "_" + std::to_string(c));
        ASSERT_TRUE(cover);
        const auto box = cover->contentBounds();
        EXPECT_NEAR(box.xMin, g.tileTopLeft(r, c).x, 1e-6);
        EXPECT_NEAR(box.yMin, g.tileTopLeft(r, c).y, 1e-6);
        EXPECT_NEAR(box.width(), g.tile, 1e-6);
      }
    EXPECT_TRUE(rig.harness.hasText("Score"));
    EXPECT_EQ(rig.harness.byId("score")->id, "score");
    EXPECT_TRUE(rig.harness.hasText("0:00"));
    EXPECT_TRUE(rig.harness.hasText("My Avatar"));
    EXPECT_EQ(rig.services.keepAwake, std::vector<bool>{true});
    EXPECT_EQ(rig.services.music.back(), "ingame1.mp3");
    // A touch at a tile's centre reaches that tile's cover: the last tile once play has begun.
    rig.at(PLAY_STARTS_MS);
    rig.touch({size, size});
    EXPECT_EQ(rig.game().firstTile(), (std::optional<TileAddress>(TileAddress{size, size})));
  }
}

TEST(SingleRoomScene, TapsAreRefusedDuringThePeekAndTheCountDown) {
  RoomRig rig(4);
  rig.at(60);
  // Both objects are looked up once and kept, so the alphas at 1300 and 4100 ms are read from the
  // same two objects. The size checks prove that the id is unique and that [0] exists.
  const auto content = engine::findAllById(rig.harness.runtime().root(), "content_2_3");
  const auto cover = engine::findAllById(rig.harness.runtime().root(), "cover_2_3");
  ASSERT_EQ(content.size(), 1u);
  ASSERT_EQ(cover.size(), 1u);
  // The times run upwards, as at() demands, and sit close to the borders: 3999 and 4000 around one
  // of them, 7999 as the last refused moment before play starts. As the count of turns is a
  // running total, 0 at each step also proves that no earlier touch was taken late.
  for (int64_t t : {60, 800, 1300, 2000, 3999, 4000, 4100, 4500, 6000, 7999}) {
    rig.at(t);
    rig.touch({2, 3});
    EXPECT_EQ(rig.tileTurns(), 0) << t << " ms";
    // The peek shows every content from 750 ms on, and hides it again from 3500 ms.
    if (t == 1300) {
      EXPECT_DOUBLE_EQ(content[0]->alpha, 1);
      EXPECT_DOUBLE_EQ(cover[0]->alpha, 0);
    }
    if (t == 4100) {
      EXPECT_DOUBLE_EQ(content[0]->alpha, 0);
      EXPECT_DOUBLE_EQ(cover[0]->alpha, 1);
    }
  }
  EXPECT_EQ(rig.count("count.mp3"), 1);
  rig.at(PLAY_STARTS_MS);
  rig.touch({2, 3});
  EXPECT_EQ(rig.tileTurns(), 1);
}

TEST(SingleRoomScene, AMatchTakesTheNextTapFrom876Ms) {
  RoomRig rig(4);
  rig.at(PLAY_STARTS_MS);
  const auto pairs = pairsOf(rig.game().grid());
  // Power-up pairs hold the board for other lengths of time, so the 876 ms border is tested on a
  // gem pair. The loop has no break: the last gem pair found is the one used.
  std::optional<std::pair<TileAddress, TileAddress>> gems;
  for (const auto& p : pairs)
    if (rig.game().grid().at(p.first.row, p.first.col).obj.type == TYPE_GEM) gems = p;
  ASSERT_TRUE(gems);
  // A pair other than the matched one, chosen before any tap. If the gems are pairs[0], pairs[1]
  // serves; otherwise pairs[0] does.
  const auto next = pairs[0] == *gems ? pairs[1] : pairs[0];
  rig.tap(gems->first);
  rig.tap(gems->second);
  const int64_t t0 = rig.harness.now();
  EXPECT_EQ(rig.count("myMatch.mp3"), 1);
  // The match markers fade in after f + 550 ms.
  const auto markers = engine::findAllById(rig.harness.runtime().root(), "matchMarker");
  ASSERT_EQ(markers.size(), 2u);
  // Both rising texts show the pair's value.
  const int value = *pairValue(rig.game().grid().at(gems->first.row, gems->first.col).obj, rig.game().gems());
  rig.harness.advance(100);
  EXPECT_EQ(engine::findAllByText(rig.harness.runtime().root(), "+" + std::to_string(value)).size(), 2u);
  // 100 + 575 brings the clock to t0 + 675 ms, where the markers exist but are still fully clear.
  rig.harness.advance(575);
  EXPECT_DOUBLE_EQ(markers[0]->alpha, 0);
  // The remaining wait is worked out from now(), so the probe lands on t0 + 875 whatever the
  // earlier steps took. That touch must leave the total at 2; one frame later the same tile is
  // accepted and makes it 3.
  rig.harness.advance(t0 + 875 - rig.harness.now());
  rig.touch(next.first);
  EXPECT_EQ(rig.tileTurns(), 2);
  rig.harness.advance(1);  // 876
  rig.tap(next.first);
  EXPECT_EQ(rig.tileTurns(), 3);
  rig.harness.advance(t0 + 1300 - rig.harness.now());
  EXPECT_GT(markers[0]->alpha, 0.5);
  EXPECT_TRUE(engine::findAllByText(rig.harness.runtime().root(), "+" + std::to_string(value)).empty());
}

TEST(SingleRoomScene, AMismatchIsFaceDownAt1000MsAndTakesTapsFrom1001Ms) {
  RoomRig rig(4);
  rig.at(PLAY_STARTS_MS);
  const auto [a, b] = mismatchOf(rig.game().grid());
  // A third tile that is neither a nor b. With a in row 1, (4,4) is free unless b lies in row 4,
  // and in that case (3,3) is free.
  TileAddress third = a.row == 1 && b.row != 4 ? TileAddress{4, 4} : TileAddress{3, 3};
  rig.tap(a);
  rig.tap(b);
  const int64_t t0 = rig.harness.now();
  // Looks the cover up afresh at each call, so the checks read whatever object carries the id at
  // that moment.
  const auto coverOf = [&](TileAddress t) {
    return engine::findAllById(rig.harness.runtime().root(),
                               "cover_" + std::to_string(t.row) + "_" + std::to_string(t.col))[0];
  };
  rig.harness.advance(400);
  EXPECT_FALSE(coverOf(a)->isVisible);  // face up
  rig.harness.advance(t0 + 750 - rig.harness.now());
  EXPECT_EQ(rig.count("mismatch.mp3"), 1);
  rig.harness.advance(t0 + 1000 - rig.harness.now());
  // A visible cover alone could still be in the middle of its turn; an xScale of 1 shows that the
  // turn back has finished.
  for (TileAddress t : {a, b}) {
    EXPECT_TRUE(coverOf(t)->isVisible);
    EXPECT_NEAR(coverOf(t)->xScale, 1, 1e-9);
  }
  // The tiles already look ready at 1000 ms, yet this touch must be refused. The border lies one
  // frame after the picture is complete.
  rig.touch(third);
  EXPECT_EQ(rig.tileTurns(), 2);
  rig.harness.advance(1);  // 1001
  rig.tap(third);
  EXPECT_EQ(rig.tileTurns(), 3);
}

TEST(SingleRoomScene, RocketsTurnTilesIn25MsForSevenAndAHalfSeconds) {
  RoomRig rig(6);
  rig.at(PLAY_STARTS_MS);
  const auto rockets = pairOfKind(rig.game().grid(), "speed_up");
  ASSERT_TRUE(rockets);
  rig.tap(rockets->first);
  rig.tap(rockets->second);
  const int64_t t0 = rig.harness.now();
  EXPECT_EQ(rig.count("TL_QM_Rocket1.mp3"), 1);
  // The rockets leave the board.
  rig.harness.advance(300);
  EXPECT_EQ(engine::findAllById(rig.harness.runtime().root(), "rocketBlast").size(), 2u);

  // Taken after the rockets have matched, so that the tiles timed below are still in play.
  const auto pairs = pairsOf(rig.game().grid());
  // Measures a turn from the tap until the cover disappears, in steps of 1 ms, which needs the
  // rig's 1000 fps. The limit of 1000 ms ends the loop if the cover stays visible.
  const auto turnTakes = [&](TileAddress t) {
    rig.tap(t);
    const int64_t tapped = rig.harness.now();
    auto cover = engine::findAllById(rig.harness.runtime().root(),
                                     "cover_" + std::to_string(t.row) + "_" + std::to_string(t.col))[0];
    while (cover->isVisible && rig.harness.now() < tapped + 1000) rig.harness.advance(1);
    return rig.harness.now() - tapped;
  };
  rig.harness.advance(t0 + 900 - rig.harness.now());
  // 25 ms for the fast turn plus one frame of 1 ms.
  EXPECT_LE(turnTakes(pairs[0].first), 26);
  // Closes the pair that the measurement opened, so that the later measured tap starts a new pair
  // instead of answering this one.
  rig.tap(pairs[0].second);
  // 7600 ms is just past the seven and a half seconds of rocket effect, so the next turn must take
  // at least 125 ms again, five times as long as the fast one.
  rig.harness.advance(t0 + 7600 - rig.harness.now());
  EXPECT_GE(turnTakes(pairs[1].first), 125);
  rig.harness.advance(3000);
  EXPECT_TRUE(engine::findAllById(rig.harness.runtime().root(), "rocketBlast").empty());
}

TEST(SingleRoomScene, LampsShowTheBoardShortlyAndHoldTapsFor2250Ms) {
  RoomRig rig(6);
  rig.at(PLAY_STARTS_MS);
  const auto lamps = pairOfKind(rig.game().grid(), "light");
  ASSERT_TRUE(lamps);
  rig.tap(lamps->first);
  rig.tap(lamps->second);
  const int64_t t0 = rig.harness.now();
  const auto other = pairsOf(rig.game().grid()).front().first;
  const std::string content = "content_" + std::to_string(other.row) + "_" + std::to_string(other.col);
  rig.harness.advance(1300);
  EXPECT_DOUBLE_EQ(rig.harness.findId(content)->alpha, 1);  // shown by the short peek
  EXPECT_EQ(engine::findAllById(rig.harness.runtime().root(), "lampBeam").size(), 2u);
  EXPECT_EQ(rig.count("TL_QM_Flashlight.mp3"), 1);
  // One frame before the hold ends: the beams have already gone, but the touch is still refused
  // and the total stays at the 2 turns of the lamps. At 2250 ms the same tile is taken.
  rig.harness.advance(t0 + 2249 - rig.harness.now());
  rig.touch(other);
  EXPECT_EQ(rig.tileTurns(), 2);
  EXPECT_TRUE(engine::findAllById(rig.harness.runtime().root(), "lampBeam").empty());
  rig.harness.advance(1);
  rig.tap(other);
  EXPECT_EQ(rig.tileTurns(), 3);
}

TEST(SingleRoomScene, LeavingDuringTheCountDownStopsTheCountSoundForGood) {
  RoomRig rig(4, 30);
  rig.at(5000);
  auto& mixer = *rig.harness.fakes().mixer;
  const auto counts = mixer.playsOf("count.mp3");
  ASSERT_EQ(counts.size(), 1u);
  const int channel = counts[0].channel;
  ASSERT_EQ(mixer.playingPath(channel), "count.mp3");

  rig.harness.tapId("backArrow");
  // Checked without advancing the clock: the tap itself must silence the channel, not the end of
  // the scene change. An empty path means that nothing plays there.
  EXPECT_EQ(mixer.playingPath(channel), "");
  EXPECT_EQ(rig.services.keepAwake.back(), false);
  // The game music ends before the set-up screen (built at once) asks for the menu music.
  EXPECT_EQ(rig.services.music, (std::vector<std::string>{"ingame1.mp3", "", "QM_MUS_Menu.mp3"}));
  // Remembers how many sounds have been started so far, so that the loop below looks only at those
  // started after leaving.
  const std::size_t plays = mixer.plays().size();
  rig.harness.advance(500);
  EXPECT_EQ(rig.scene(), "single");
  // The screen was left at about 5000 ms, so this runs well past the moment play would have
  // started. A leftover timer would have shown a count or played a sound by then.
  rig.harness.advance(10'000);
  // The set-up screen plays its menu music; nothing of the count-down happens.
  for (std::size_t i = plays; i < mixer.plays().size(); ++i) EXPECT_EQ(mixer.plays()[i].path, "QM_MUS_Menu.mp3");
  EXPECT_FALSE(rig.harness.hasId("count_1"));
  EXPECT_FALSE(rig.harness.hasId("count_go"));
  EXPECT_EQ(rig.harness.runtime().timers().size(), 0u);
}

// Taps every pair of the board through its covers, each once the last one has settled.
void winByTapping(RoomRig& rig) {
  // The pairs are read again in each round, since the board changes with each match; pairsOf has
  // to leave out matched tiles, or the loop would tap the same pair for ever.
  while (!rig.game().ended()) {
    const auto pairs = pairsOf(rig.game().grid());
    // ASSERT_FALSE needs a function that returns void, and on failure it leaves this helper only,
    // not the test that called it.
    ASSERT_FALSE(pairs.empty());
    rig.tap(pairs[0].first);
    rig.tap(pairs[0].second);
    // Longer than the longest hold tested here, the 2250 ms of the lamps, so the next pair is
    // accepted whatever kind was just matched.
    rig.harness.advance(2300);
  }
}

// Works out the score of a full board independently of the game. Both tiles of a pair carry the
// pair's value, so the sum counts it twice: pairs worth 10 and 20 add up to 60 and give 30. Tiles
// without a value add 0.
int boardScore(const Grid& grid, const std::vector<GemEntry>& gems) {
  int score = 0;
  for (int r = 1; r <= grid.rows(); ++r)
    for (int c = 1; c <= grid.columns(); ++c) score += pairValue(grid.at(r, c).obj, gems).value_or(0);
  return score / 2;
}

TEST(SingleRoomScene, AWholeGameWonByTappingEndsInTheEndPanelAndPlaysAgain) {
  for (int size : {4, 6}) {
    SCOPED_TRACE(size);
    RoomRig rig(size, 30);
    rig.at(PLAY_STARTS_MS);
    rig.harness.advance(3000);  // a few seconds before the first tap
    // A copy, because the game's own grid changes during play. It gives the expected score now and
    // is compared with the second deal later.
    const Grid dealt = rig.game().grid();
    const int expected = boardScore(dealt, rig.game().gems());
    winByTapping(rig);
    const std::string time = formatClock(rig.game().numSeconds());
    // The 3 s wait before the first tap and 2.3 s after each pair must show in the clock. The
    // second game below has to be slower than this time.
    ASSERT_GT(rig.game().numSeconds(), 3);

    rig.harness.advance(1500);  // the panel's delay and slide
    EXPECT_TRUE(rig.harness.hasText("You Win!"));
    EXPECT_EQ(rig.harness.byId("endScore")->id, "endScore");
    EXPECT_TRUE(rig.harness.findText(std::to_string(expected)));
    EXPECT_EQ(std::static_pointer_cast<engine::Text>(rig.harness.byId("endScore"))->text(), std::to_string(expected));
    EXPECT_EQ(std::static_pointer_cast<engine::Text>(rig.harness.byId("endTime"))->text(), time);
    EXPECT_TRUE(rig.harness.hasText("New Best Time!"));
    EXPECT_TRUE(rig.harness.byId("endTint")->isShown());
    EXPECT_EQ(rig.services.getValue(bestTimeKey(size)), rig.game().numSeconds());
    EXPECT_EQ(rig.services.saves, 1);
    EXPECT_TRUE(rig.harness.fakes().files->exists("settings.data"));
    // The shown score has caught up; the clock has stopped.
    rig.harness.advance(2000);
    EXPECT_EQ(std::static_pointer_cast<engine::Text>(rig.harness.byId("score"))->text(), std::to_string(expected));
    EXPECT_EQ(std::static_pointer_cast<engine::Text>(rig.harness.byId("time"))->text(), time);
    // The back arrow lies above the tint.
    EXPECT_EQ(rig.harness.whyNotTappable(rig.harness.byId("backArrow")), "");

    rig.harness.tapText("PLAY AGAIN");
    rig.harness.advance(1100);
    EXPECT_FALSE(rig.harness.hasText("You Win!"));
    EXPECT_FALSE(rig.harness.hasId("endTint"));
    EXPECT_EQ(std::static_pointer_cast<engine::Text>(rig.harness.byId("score"))->text(), "0");
    EXPECT_EQ(std::static_pointer_cast<engine::Text>(rig.harness.byId("time"))->text(), "0:00");
    EXPECT_EQ(rig.game().tilesLeft(), size * size);
    EXPECT_NE(rig.game().grid().toJson(), dealt.toJson());
    for (int r = 1; r <= size; ++r)
      for (int c = 1; c <= size; ++c) EXPECT_TRUE(rig.cover({r, c})) << r << "," << c;
    EXPECT_TRUE(rig.game().peeking());
    rig.harness.advance(PLAY_STARTS_MS);
    EXPECT_TRUE(rig.game().active());

    // The second board, played slower, keeps the first board's best time.
    rig.harness.advance(20'000);
    // The extra 20 s make this win slower than the first, with the same waits between pairs. The
    // panel therefore shows the old time, and the number of saves stays at 1.
    winByTapping(rig);
    rig.harness.advance(1500);
    EXPECT_TRUE(rig.harness.hasText("Best Time:"));
    EXPECT_TRUE(rig.harness.hasText(time));
    EXPECT_EQ(rig.services.saves, 1);
  }
}

TEST(SingleRoomScene, TheBackArrowLeavesFromTheEndPanel) {
  RoomRig rig(4, 30);
  rig.at(PLAY_STARTS_MS);
  winByTapping(rig);
  rig.harness.advance(2000);
  ASSERT_TRUE(rig.harness.hasText("You Win!"));
  rig.harness.tapId("backArrow");
  rig.harness.advance(500);
  EXPECT_EQ(rig.scene(), "single");
}

TEST(SingleRoomScene, ALongNameIsShownSmallerNeverCut) {
  SceneRig rig;
  // Name and avatar are set before the scene is opened, because the scene reads them while it is
  // built. This is why the test uses SceneRig and not RoomRig, whose constructor opens the scene
  // at once.
  rig.services.playerLook.name = "Bartholomew Montgomery";
  rig.services.playerLook.avatarId = 4;
  rig.open("singleRoom", engine::Json{{"size", 4}});
  auto name = std::static_pointer_cast<engine::Text>(rig.harness.byId("playerName"));
  EXPECT_EQ(name->text(), "Bartholomew Montgomery");
  // The full text is kept while the font goes below 20, until the name fits into 168 points.
  EXPECT_LT(name->size(), 20);
  EXPECT_LE(name->width(), 168);
  EXPECT_EQ(std::static_pointer_cast<engine::Image>(rig.harness.byId("playerAvatar"))->path(),
            "images/avatars/AV4a.png");
}

}  // namespace
}  // namespace quarrimo::testing
