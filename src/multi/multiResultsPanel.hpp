#pragma once
// The results over the board at the end of a game: title, subtitle, one row per player in
// score order, and the count to the next game once its board has come.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/font_metrics.hpp"
#include "engine/display/group.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/tweens.hpp"
#include "src/multi/multiGameState.hpp"

namespace quarrimo::multi {

class MultiResultsPanel {
 public:
  // players: in score order.
  MultiResultsPanel(engine::Ref<engine::Group> layer, engine::TweenSet& tweens,
                    std::shared_ptr<const engine::FontMetrics> metrics, std::string font, double width, double height,
                    const ResultsTitle& title, const std::vector<MultiPlayer>& players, int64_t me);
  ~MultiResultsPanel();
  MultiResultsPanel(const MultiResultsPanel&) = delete;
  MultiResultsPanel& operator=(const MultiResultsPanel&) = delete;

  // "New game starting in:" and the seconds left.
  void showCount(int seconds);
  // Removes the count and slides the panel down; done once it is out of sight.
  void slideAway(std::function<void()> done);
  const engine::Ref<engine::Group>& group() const { return group_; }

 private:
  engine::Ref<engine::Group> layer_;
  engine::TweenSet& tweens_;
  std::shared_ptr<const engine::FontMetrics> metrics_;
  std::string font_;
  double width_, height_;
  double rowsBottom_ = 0;  // of the last player row
  double countY_ = 0;      // of the "New game starting in:" line
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::Group> count_;
  engine::Ref<engine::Text> seconds_;
};

}  // namespace quarrimo::multi
