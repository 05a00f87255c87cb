#include "src/multi/multiGameState.hpp"

#include <gtest/gtest.h>

namespace quarrimo::multi {
namespace {

MultiPlayer p(int64_t id, const std::string& name, int score) {
  MultiPlayer m;
  m.userId = id;
  m.name = name;
  m.score = score;
  return m;
}

TEST(ResultsTitle, FollowsTheTable) {
  struct Case {
    std::vector<MultiPlayer> sorted;
    int64_t me;
    const char* title;
    const char* subtitle;
  };
  const std::vector<Case> cases = {
      {{p(1, "Ann", 300), p(2, "Bob", 300), p(3, "Cy", 10)}, 1, "Tie!!!", "Not Bad!"},
      {{p(1, "Ann", 300), p(2, "Bob", 300)}, 2, "Tie!!!", "Not Bad!"},
      {{p(1, "Ann", 301), p(2, "Bob", 100)}, 1, "Excellent!!", "You Win!!!"},
      {{p(1, "Ann", 300), p(2, "Bob", 100)}, 1, "Good Job!!", "You Win!!!"},
      {{p(1, "Ann", 301), p(2, "Bob", 100)}, 2, "Ann wins!", "You can do better!"},
      {{p(1, "Ann", 300), p(2, "Bob", 100)}, 2, "Ann wins!", "That was close!"},
      // Two leaders tie but the player is not one of them.
      {{p(1, "Ann", 300), p(2, "Bob", 300), p(3, "Cy", 200)}, 3, "Ann wins!", "That was close!"},
      {{p(1, "Ann", 5)}, 1, "Good Job!!", "You Win!!!"},
  };
  for (const auto& c : cases) {
    const ResultsTitle t = resultsTitle(c.sorted, c.me);
    EXPECT_EQ(t.title, c.title) << c.me;
    EXPECT_EQ(t.subtitle, c.subtitle) << c.me;
  }
}

TEST(PlayerList, FirstListWholeThenOneNewcomerAtTheEnd) {
  using engine::Json;
  const auto rec = [](int64_t id, Json color) {
    Json r = {{"user", {{"user_id", std::to_string(id)}, {"avatar_name", "P" + std::to_string(id)}}}};
    if (!color.is_null()) r["color"] = color;
    return r;
  };
  PlayerList list;
  EXPECT_EQ(list.update(Json::array({rec(5, 2), rec(6, nullptr)})), -1);
  ASSERT_EQ(list.players().size(), 2u);
  EXPECT_EQ(list.players()[0].userId, 5);
  EXPECT_EQ(list.players()[1].colorIndex, 2) << "no colour: its place in the list";
  // Two newcomers at once: only the first is added.
  EXPECT_EQ(list.update(Json::array({rec(7, 4), rec(5, 2), rec(8, 5), rec(6, 1)})), 2);
  ASSERT_EQ(list.players().size(), 3u);
  EXPECT_EQ(list.players()[2].userId, 7);
  EXPECT_EQ(list.remove({5, 99}), std::vector<std::string>{"P5"});
  EXPECT_EQ(list.players().size(), 2u);
}

TEST(MultiBoard, PairValuesAndTheUnmatchedCount) {
  using engine::Json;
  const Json grid = Json::array({Json::array({{{"matched", true}, {"uid", 3}, {"obj", {{"type", "dirt"}}}},
                                             {{"matched", true}, {"uid", 3}, {"obj", {{"type", "dirt"}}}}}),
                                 Json::array({{{"matched", false}, {"obj", {{"type", "gem"}, {"kind", "Super"}, {"number", 2}}}},
                                              {{"matched", false}, {"obj", {{"type", "pwrup"}, {"kind", "light"}}}}})});
  auto board = MultiBoard::fromServer(grid, 4);
  ASSERT_TRUE(board);
  EXPECT_EQ(board->unmatched(), 2);
  EXPECT_EQ(board->at(1, 1).lock, kLockedForGood);
  EXPECT_EQ(board->at(2, 1).value, 150);
  EXPECT_EQ(board->at(2, 2).value, 0);
  EXPECT_EQ(board->superNumber(), 2);
  std::vector<MultiPlayer> players = {p(3, "A", 0)};
  creditMatchedCells(*board, players);
  EXPECT_DOUBLE_EQ(players[0].initialScore, 5);
  EXPECT_FALSE(MultiBoard::fromServer(Json::array({Json::array({1}), Json::array()}), 1));
}

}  // namespace
}  // namespace quarrimo::multi
