#pragma once
// What a match looks like on the practice board: the match markers, pairs shrinking away, the
// rockets blasting off, the lamps' beams, the rising points, and the count-down's numbers.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scope.hpp"
#include "engine/display/font_metrics.hpp"
#include "engine/display/group.hpp"
#include "engine/tween/tweens.hpp"
#include "src/game/singleBoardView.hpp"

namespace quarrimo {

class SingleEffects {
 public:
  SingleEffects(SingleBoardView& board, engine::TweenSet& tweens, std::shared_ptr<const engine::FontMetrics> metrics,
                std::string font, double screenWidth, double screenHeight);

  void markMatch(TileAddress a, TileAddress b, int delayMs);
  void startAnimations(TileAddress a, TileAddress b);
  void shrinkAway(TileAddress a, TileAddress b, int delayMs);
  void blastOff(TileAddress a, TileAddress b);
  // Calm effects: beams fade in and out instead of switching on and off.
  void setCalm(bool calm) { calm_ = calm; }
  void beamsOn(TileAddress a, TileAddress b);
  void beamsOff();
  void removeContents(TileAddress a, TileAddress b);
  void risePoints(TileAddress t, int value);
  // On `layer`: 3, 2 and 1, or 0 for "go".
  void popCount(const engine::Ref<engine::Group>& layer, int number);

 private:
  void blastOne(TileAddress t);

  SingleBoardView& board_;
  engine::TweenSet& tweens_;
  std::shared_ptr<const engine::FontMetrics> metrics_;
  std::string font_;
  double screenWidth_;
  double screenHeight_;
  std::vector<std::weak_ptr<engine::DisplayObject>> beams_;
  bool calm_ = false;
  engine::Scope scope_;
};

}  // namespace quarrimo
