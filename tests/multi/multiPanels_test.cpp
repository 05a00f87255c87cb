// The shared game's panels in every phase, looked at as a picture would be: no text, line or
// avatar reaches into a panel's wooden rim, and the status panel hides the board beneath it.
// A later change to a panel's layout is checked against these.
#include <gtest/gtest.h>

#include <functional>

#include "src/ui/textOverArt.hpp"
#include "tests/multi/roomRig.hpp"

namespace quarrimo::testing {
namespace {

// The rims are drawn 7 points wide at the panels' sizes (6.6 on the status panel).
constexpr double kRim = 6.5;

engine::Bounds inset(engine::Bounds b, double d) { return {b.xMin + d, b.yMin + d, b.xMax - d, b.yMax - d}; }

bool inside(const engine::Bounds& inner, const engine::Bounds& outer) {
  constexpr double e = 0.01;
  return inner.xMin >= outer.xMin - e && inner.yMin >= outer.yMin - e && inner.xMax <= outer.xMax + e &&
         inner.yMax <= outer.yMax + e;
}

std::string describe(const engine::Bounds& b) {
  return "(" + std::to_string(b.xMin) + ", " + std::to_string(b.yMin) + ") to (" + std::to_string(b.xMax) + ", " +
         std::to_string(b.yMax) + ")";
}

// Every shown text, line and rounded square under the group, but the panel picture itself.
void eachShown(const engine::Ref<engine::DisplayObject>& o,
               const std::function<void(const engine::DisplayObject&)>& f) {
  if (!o->isVisible || o->alpha <= 0) return;
  if (o->kind() == engine::DisplayKind::Text || o->kind() == engine::DisplayKind::Line ||
      o->kind() == engine::DisplayKind::RoundedRect)
    f(*o);
  if (auto g = std::dynamic_pointer_cast<engine::Group>(o))
    for (const auto& child : g->children()) eachShown(child, f);
}

std::string label(const engine::DisplayObject& o) {
  if (o.kind() == engine::DisplayKind::Text) return "\"" + static_cast<const engine::Text&>(o).text() + "\"";
  return o.id.empty() ? "a shape" : o.id;
}

// The panel picture is the group's first child.
void expectWithinRim(RoomRig& rig, const std::string& groupId, const std::string& phase) {
  auto group = std::dynamic_pointer_cast<engine::Group>(rig.h().byId(groupId));
  ASSERT_TRUE(group) << phase;
  const engine::Bounds frame = inset(group->children().front()->contentBounds(), kRim);
  eachShown(group, [&](const engine::DisplayObject& o) {
    EXPECT_TRUE(inside(o.contentBounds(), frame))
        << phase << ": " << label(o) << " at " << describe(o.contentBounds()) << " crosses the rim " << describe(frame);
  });
}

Json players(int n) {
  Json list = Json::array();
  for (int i = 0; i < n; ++i) {
    Json p = player(kMe + i, i + 1);
    // Names as long as the guest names get.
    p["user"]["avatar_name"] = std::vector<std::string>{
        "happy fox", "grumpy penguin", "blue owl", "sleepy rabbit", "red panda", "tiny lion"}[static_cast<size_t>(i)];
    list.push_back(p);
  }
  return list;
}

TEST(MultiPanels, TheStatusPanelKeepsEveryStateAndEveryTipInsideItsRim) {
  {
    RoomRig rig;
    rig.open({{"size", 4}, {"players", players(1)}, {"start", false}});
    // Four tips a cycle, 5 s apart; the dots grow to five.
    for (int tip = 0; tip < 8; ++tip) {
      expectWithinRim(rig, "statusPanel", "waiting, tip " + std::to_string(tip));
      rig.advance(5000);
    }
  }
  {
    RoomRig rig;
    rig.open({{"size", 6}, {"players", players(2)}, {"start", true}});
    expectWithinRim(rig, "statusPanel", "game in progress");
  }
}

TEST(MultiPanels, TheStatusPanelHidesTheWholeBoardWhileItStands) {
  for (int n : {4, 6}) {
    RoomRig rig;
    SeededRandom random(3);
    auto gems = gemCatalogue();
    auto powerUps = powerUpCatalogue();
    rig.open({{"size", n},
              {"players", players(2)},
              {"start", true},
              {"grid", deal(n, n, gems, powerUps, random).toJson()},
              {"id", 1}});
    const auto panel = std::dynamic_pointer_cast<engine::Group>(rig.h().byId("statusPanel"));
    // A few points in from the picture's edge: its corners are round.
    const engine::Bounds cover = inset(panel->children().front()->contentBounds(), 3);
    const engine::Bounds board = rig.h().byId("multiBoard")->contentBounds();
    EXPECT_TRUE(inside(board, cover)) << n << " x " << n << " board " << describe(board) << " under "
                                      << describe(cover);
    expectWithinRim(rig, "statusPanel", "starting, " + std::to_string(n) + " x " + std::to_string(n));
  }
}

TEST(MultiPanels, ScoreRowsForOneToSixPlayersStayOnTheScoreBoard) {
  for (int n = 1; n <= 6; ++n) {
    RoomRig rig;
    rig.open({{"size", 4}, {"players", players(n)}, {"start", false}});
    const engine::Bounds frame = inset(rig.h().byId("leaderboard")->contentBounds(), kRim);
    eachShown(rig.h().byId("scoreRows"), [&](const engine::DisplayObject& o) {
      EXPECT_TRUE(inside(o.contentBounds(), frame))
          << n << " players: " << label(o) << " at " << describe(o.contentBounds()) << " crosses the rim "
          << describe(frame);
    });
    // Rows do not run into each other.
    std::vector<engine::Bounds> squares;
    eachShown(rig.h().byId("scoreRows"), [&](const engine::DisplayObject& o) {
      if (o.id.rfind("scoreAvatar_", 0) == 0) squares.push_back(o.contentBounds());
    });
    ASSERT_EQ(squares.size(), static_cast<size_t>(n));
    for (size_t a = 0; a < squares.size(); ++a)
      for (size_t b = a + 1; b < squares.size(); ++b)
        EXPECT_TRUE(squares[a].intersected(squares[b]).width() <= 0 || squares[a].intersected(squares[b]).height() <= 0)
            << n << " players: avatars " << a + 1 << " and " << b + 1 << " overlap";
  }
}

TEST(MultiPanels, TheResultsOfSixPlayersAndTheNextGamesCountStayInsideTheResultsPanel) {
  RoomRig rig;
  rig.openRunningGame(players(6));
  const std::vector<std::array<int, 4>> pairs = {{1, 1, 1, 2}, {1, 3, 1, 4}, {2, 1, 2, 2}, {2, 3, 2, 4},
                                                 {3, 1, 3, 2}, {3, 3, 3, 4}, {4, 1, 4, 2}, {4, 3, 4, 4}};
  int left = 16, k = 0;
  for (const auto& p : pairs)
    rig.comm().onUpdateTiles.emit(update(kMe + (k++ % 6), p[0], p[1], p[2], p[3], 1, left -= 2));
  rig.advance(2500);  // slid into place
  rig.deliver({RoomRig::message("moxel_set_grid", kMe, {{"grid", testGrid()}, {"id", 2}})});
  ASSERT_TRUE(rig.h().hasText("New game starting in:"));
  expectWithinRim(rig, "resultsPanel", "results of six");
  // The rows and the count do not run into each other.
  const auto count = rig.h().byText("New game starting in:")->contentBounds();
  for (int i = 1; i <= 6; ++i) {
    const auto row = rig.h().byId("resultsName_" + std::to_string(i))->contentBounds();
    EXPECT_LE(row.yMax, count.yMin) << "row " << i;
  }
  // The score board would only show cut off below the panel.
  EXPECT_FALSE(rig.h().hasId("leaderboard"));
  rig.advance(10000 + 1200);
  EXPECT_TRUE(rig.h().hasId("leaderboard")) << "back with the next board";
}

}  // namespace
}  // namespace quarrimo::testing

namespace quarrimo::testing {
namespace {

// The title stands on the sky and the rising points on gems: both carry their outline.
TEST(MultiPanels, TextsOverTheArtAreOutlined) {
  RoomRig rig;
  rig.openRunningGame();
  rig.h().tapId("cover_1_1");
  rig.h().tapId("cover_1_2");
  rig.comm().onUpdateTiles.emit(update(kMe, 1, 2, 1, 1));
  rig.advance(100);
  for (const char* id : {"multiRoomTitle", "risingPoints"}) {
    auto text = std::dynamic_pointer_cast<engine::Text>(rig.h().byId(id));
    ASSERT_TRUE(text) << id;
    EXPECT_GT(text->outlineWidth, 0) << id;
    EXPECT_GE(contrastRatio(text->color, text->outlineColor), kBodyContrast) << id;
  }
}

}  // namespace
}  // namespace quarrimo::testing
