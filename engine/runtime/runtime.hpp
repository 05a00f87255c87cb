#pragma once
// One running application's engine: its services, the drawn tree, the frame loop and the
// facilities on it. Knows nothing of any game.
//
// The drawn tree: root() holds stage() (everything the game draws; the scene manager's view
// goes in here) and above it nativeLayer() (alerts, text fields: what native controls would
// be on a phone). Coordinates are logical: width() x height() points.
#include <functional>
#include <memory>

#include "engine/core/loop.hpp"
#include "engine/core/ref.hpp"
#include "engine/display/font_metrics.hpp"
#include "engine/display/group.hpp"
#include "engine/input/input.hpp"
#include "engine/platform/services.hpp"
#include "engine/scene/scene_manager.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/widget/alert.hpp"

namespace engine {

struct RuntimeConfig {
  double width = 320;
  double height = 480;
  int fps = Loop::kDefaultFps;
};

class Runtime {
 public:
  // services.clock is required; a missing timers is made on that clock. Other services may be
  // null where a program does not need them (the loop skips HTTP polling without http).
  explicit Runtime(Services services, RuntimeConfig config = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const RuntimeConfig& config() const { return config_; }
  double width() const { return config_.width; }
  double height() const { return config_.height; }

  Services& services() { return services_; }
  Clock& clock() { return *services_.clock; }
  Timers& timers() { return *services_.timers; }

  const Ref<Group>& root() const { return root_; }
  const Ref<Group>& stage() const { return stage_; }
  const Ref<Group>& nativeLayer() const { return native_; }

  Tweens& tweens() { return *tweens_; }
  Input& input() { return *input_; }
  Alerts& alerts() { return *alerts_; }
  SceneManager& scenes() { return *scenes_; }
  Loop& loop() { return *loop_; }

  // Hand this to every Text (Text::make(..., runtime.fontMetrics())): the renderer can set
  // the real metrics later and every text follows.
  std::shared_ptr<const FontMetrics> fontMetrics() const { return metrics_; }
  void setFontMetrics(std::shared_ptr<const FontMetrics> metrics);  // null: the fallback

  // Drawing, the last step of every frame; none (headless) by default.
  void setRenderer(std::function<void()> draw);

 private:
  Services services_;
  RuntimeConfig config_;
  std::shared_ptr<FontMetricsSlot> metrics_ = std::make_shared<FontMetricsSlot>();
  Ref<Group> root_;
  Ref<Group> stage_;
  Ref<Group> native_;
  std::unique_ptr<Tweens> tweens_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<Alerts> alerts_;
  std::unique_ptr<SceneManager> scenes_;
  std::unique_ptr<Loop> loop_;
};

}  // namespace engine
