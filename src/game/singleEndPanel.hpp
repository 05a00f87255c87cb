#pragma once
// The panel that slides up when a practice board is won: the title, the score, the time, the
// best time and "PLAY AGAIN".

#include <functional>
#include <memory>
#include <string>

#include "engine/core/scope.hpp"
#include "engine/display/font_metrics.hpp"
#include "engine/display/group.hpp"
#include "engine/tween/tweens.hpp"
#include "src/game/singleGame.hpp"

namespace quarrimo {

class SingleEndPanel {
 public:
  // Makes the "PLAY AGAIN" button (200 wide, label size 18) calling onRelease; the screen
  // knows the button look of the device.
  using ButtonMaker = std::function<engine::Ref<engine::DisplayObject>(const std::string& label, double width,
                                                                       std::function<void()> onRelease)>;

  SingleEndPanel(engine::Ref<engine::Group> layer, engine::TweenSet& tweens,
                 std::shared_ptr<const engine::FontMetrics> metrics, std::string font, double screenWidth,
                 double screenHeight, ButtonMaker makeButton);
  ~SingleEndPanel();

  // Builds the panel below the screen and slides it up after delayMs; arrived() runs once it
  // is in place.
  void show(const EndPanelInfo& info, int delayMs, std::function<void()> onPlayAgain, std::function<void()> arrived);
  void hide(std::function<void()> done);
  void remove();
  bool isShown() const { return group_ != nullptr; }
  const engine::Ref<engine::Group>& group() const { return group_; }

 private:
  engine::Ref<engine::Group> layer_;
  engine::TweenSet& tweens_;
  std::shared_ptr<const engine::FontMetrics> metrics_;
  std::string font_;
  double w_;
  double h_;
  ButtonMaker makeButton_;
  engine::Ref<engine::Group> group_;
  engine::Scope scope_;
};

}  // namespace quarrimo
