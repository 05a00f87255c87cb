/*
 * Checks the rules of the shared game that need no screen or network: player colours, the results
 * title, the player list and the board read from the server's JSON. Each test builds its input by
 * hand and calls the code directly, so nothing is shared between tests. The colour test carries
 * its own colour arithmetic, and the others compare with fixed answers. The board test ends by
 * passing the board on to the scoring of pairs that were already taken.
 */
#include "src/multi/multiGameState.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quarrimo::multi {
namespace {

MultiPlayer p(int64_t id, const std::string& name, int score) {
  MultiPlayer m;
  m.userId = id;
  m.name = name;
  m.score = score;
  return m;
}

// Colour-blind children must tell the six players apart too. Each colour is seen as with each
// common kind of colour blindness (the Machado, Oliveira and Fernandes simulation at full
// severity) and compared with every other in CIE Lab.
TEST(PlayerColors, StayApartUnderProtanopiaDeuteranopiaAndTritanopia) {
  using M = std::array<std::array<double, 3>, 3>;
  // Each matrix row gives one output channel from linear red, green and blue. Normal sight is the
  // identity, so the same loop also checks the plain colours.
  const struct {
    const char* name;
    M m;
  } kinds[] = {
      {"normal sight", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
      {"protanopia",
       {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}}},
      {"deuteranopia",
       {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}}},
      {"tritanopia",
       {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}}},
  };
  // Undoes the sRGB curve, since the matrices and the weights for x, y and z apply to linear
  // light.
  const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const auto lab = [&](const M& m, engine::Color c) {
    const double in[3] = {linear(c.r), linear(c.g), linear(c.b)};
    double rgb[3];
    // The matrices can leave the range: pure red under protanopia gives a blue of -0.003882, which
    // becomes 0.
    for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 0.0, 1.0);
    // Dividing x and z by those of the white point makes white come out as 1, 1, 1, so its a and b
    // are 0.
    const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
    const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
    // Cube root, with a straight line near black. Both parts meet at 216/24389, where each gives
    // 24/116.
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
  };
  // Six colours make 15 pairs, so four kinds of sight make 60 comparisons.
  for (const auto& kind : kinds)
    for (int a = 1; a <= 6; ++a)
      for (int b = a + 1; b <= 6; ++b) {
        const auto la = lab(kind.m, playerColor(a)), lb = lab(kind.m, playerColor(b));
        // The plain straight-line distance in Lab; 20 is the least this test accepts.
        const double de = std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
        EXPECT_GE(de, 20) << kind.name << ": colours " << a << " and " << b;
      }
}

TEST(ResultsTitle, FollowsTheTable) {
  struct Case {
    std::vector<MultiPlayer> sorted;
    int64_t me;
    const char* title;
    const char* subtitle;
  };
  // Every table is listed best score first. Scores of 301 and 300 against 100 stand on both sides
  // of a limit: a lead of 201 gives the stronger words to winner and loser, a lead of 200 the
  // milder ones. The last case is a player left alone at the table.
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
  // The user id is sent as a string and must come out as a number. A null colour leaves the field
  // out altogether.
  const auto rec = [](int64_t id, Json color) {
    Json r = {{"user", {{"user_id", std::to_string(id)}, {"avatar_name", "P" + std::to_string(id)}}}};
    if (!color.is_null()) r["color"] = color;
    return r;
  };
  PlayerList list;
  // The first list is taken whole, and -1 says that no single newcomer was added.
  EXPECT_EQ(list.update(Json::array({rec(5, 2), rec(6, nullptr)})), -1);
  ASSERT_EQ(list.players().size(), 2u);
  EXPECT_EQ(list.players()[0].userId, 5);
  EXPECT_EQ(list.players()[1].colorIndex, 2) << "no colour: its place in the list";
  // Two newcomers at once: only the first is added.
  EXPECT_EQ(list.update(Json::array({rec(7, 4), rec(5, 2), rec(8, 5), rec(6, 1)})), 2);
  ASSERT_EQ(list.players().size(), 3u);
  // User 7 came first in the server's list but goes to the end here, so the earlier players keep
  // their places. The 2 returned above is that new index, counted from 0.
  EXPECT_EQ(list.players()[2].userId, 7);
  // The names of those really removed come back; the unknown 99 is passed over.
  EXPECT_EQ(list.remove({5, 99}), std::vector<std::string>{"P5"});
  EXPECT_EQ(list.players().size(), 2u);
}

TEST(MultiBoard, PairValuesAndTheUnmatchedCount) {
  using engine::Json;
  // The top row is a pair already taken by user 3; the bottom row holds a gem and a power-up still
  // in play.
  const Json grid =
      Json::array({Json::array({{{"matched", true}, {"uid", 3}, {"obj", {{"type", "dirt"}}}},
                                {{"matched", true}, {"uid", 3}, {"obj", {{"type", "dirt"}}}}}),
                   Json::array({{{"matched", false}, {"obj", {{"type", "gem"}, {"kind", "Super"}, {"number", 2}}}},
                                {{"matched", false}, {"obj", {{"type", "pwrup"}, {"kind", "light"}}}}})});
  auto board = MultiBoard::fromServer(grid, 4);
  ASSERT_TRUE(board);
  // Counts cells, not pairs.
  EXPECT_EQ(board->unmatched(), 2);
  // A cell that arrives matched is locked from the start, without any move being made.
  EXPECT_EQ(board->at(1, 1).lock, kLockedForGood);
  EXPECT_EQ(board->at(2, 1).value, 150);
  EXPECT_EQ(board->at(2, 2).value, 0);
  EXPECT_EQ(board->superNumber(), 2);
  std::vector<MultiPlayer> players = {p(3, "A", 0)};
  creditMatchedCells(*board, players);
  // The two dirt cells bring 5 together, not 5 each.
  EXPECT_DOUBLE_EQ(players[0].initialScore, 5);
  // A cell that is not an object, in rows of unequal length, yields no board.
  EXPECT_FALSE(MultiBoard::fromServer(Json::array({Json::array({1}), Json::array()}), 1));
}

}  // namespace
}  // namespace quarrimo::multi
