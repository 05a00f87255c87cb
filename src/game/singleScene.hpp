#pragma once
// The scene "single": the practice set-up screen, where the player picks "EASY" (4 x 4) or
// "HARD" (6 x 6). With calm effects on it also offers the "no clock" practice, where no time is
// shown and no best time kept.

#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "src/game/singleServices.hpp"
#include "src/ui/backArrow.hpp"

namespace quarrimo {

class SingleScene final : public engine::Group {
 public:
  static engine::Ref<engine::Group> create(SingleServices& services);

 private:
  explicit SingleScene(SingleServices& services) : services_(services) {}
  void build();
  void choose(int size, const char* event);
  void drawClockSwitch();
  void leave(const engine::Json& params, const std::string& scene);
  void onExit() override;

  SingleServices& services_;
  engine::Ref<engine::Button> backArrow_;
  engine::Ref<engine::Button> easyBtn_;
  engine::Ref<engine::Button> hardBtn_;
  engine::Ref<engine::Button> clockBtn_;  // only with calm effects
  bool calm_ = false;
  bool noClock_ = false;
  bool left_ = false;
  engine::Scope scope_;
};

}  // namespace quarrimo
