#pragma once
// What matches look like on the shared board beyond the tiles themselves: rockets blasting
// off, lamp beams, the dynamite's fuse and explosion, flames, rising points, the count-in.
#include <memory>
#include <string>
#include <vector>

#include "engine/display/font_metrics.hpp"
#include "engine/display/group.hpp"
#include "engine/display/sprite.hpp"
#include "engine/tween/tweens.hpp"
#include "src/multi/multiBoardView.hpp"

namespace quarrimo::multi {

class MultiEffects {
 public:
  MultiEffects(MultiBoardView& board, engine::TweenSet& tweens, std::shared_ptr<const engine::FontMetrics> metrics,
               std::string font, double width, double height);

  // Calm effects: the explosion and the flames become soft glows that fade, the lamp beams fade
  // in and out, the fuse does not flicker.
  void setCalm(bool calm) { calm_ = calm; }
  void rocketLaunch(int row, int col);
  void lampBeam(int row, int col);
  void removeBeams();
  void removeItem(int row, int col);
  void startItemAnimation(int row, int col);
  void lightFuse(int row, int col);
  void explode(int row, int col);
  // A flame on the cell, in front of everything on the board; fades out after 4500 ms.
  engine::Ref<engine::DisplayObject> flame(int row, int col);
  void risePoints(int row, int col, int value);
  // 3, 2, 1, or 0 for "go", on the count-in group.
  void popCount(const engine::Ref<engine::Group>& layer, int number);

 private:
  MultiBoardView& board_;
  engine::TweenSet& tweens_;
  std::shared_ptr<const engine::FontMetrics> metrics_;
  std::string font_;
  double width_, height_;
  std::vector<std::weak_ptr<engine::DisplayObject>> beams_;
  bool calm_ = false;
};

}  // namespace quarrimo::multi
