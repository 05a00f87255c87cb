#pragma once
// The players' score list on the score board picture below the board: name in the player's
// colour, avatar on its coloured square, the player's own marker, and the score.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/font_metrics.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "src/multi/multiGameState.hpp"

namespace quarrimo::multi {

class MultiScoreList {
 public:
  MultiScoreList(engine::Ref<engine::Group> layer, std::shared_ptr<const engine::FontMetrics> metrics, std::string font,
                 double width, double height);

  // Lays every row out again from the top, in list order.
  void layout(const std::vector<MultiPlayer>& players, int64_t me);
  void showScore(int64_t userId, int shown);
  void setDimmed(int64_t userId, bool dimmed);
  void undimAll();
  // The board and its rows; hidden while the results panel lists the same players.
  void setVisible(bool visible);
  // The score text of a player's row (tests and tools); null when not listed.
  engine::Ref<engine::Text> scoreText(int64_t userId) const;

 private:
  struct Row {
    engine::Ref<engine::Group> group;
    engine::Ref<engine::Text> name;
    engine::Ref<engine::Text> score;
    double middle = 0;      // of the row's line
    double scoreRight = 0;  // where the score ends
  };
  engine::Ref<engine::Group> layer_;
  std::shared_ptr<const engine::FontMetrics> metrics_;
  std::string font_;
  double width_, height_;
  double left_ = 0, top_ = 0, right_ = 0;
  engine::Ref<engine::Image> picture_;
  engine::Ref<engine::Group> rows_;
  std::map<int64_t, Row> byUser_;
};

}  // namespace quarrimo::multi
