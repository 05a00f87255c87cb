#include "engine/runtime/runtime.hpp"

#include <stdexcept>

#include "engine/display/sprite.hpp"

namespace engine {

Runtime::Runtime(Services services, RuntimeConfig config) : services_(std::move(services)), config_(config) {
  if (!services_.clock) throw std::invalid_argument("Runtime: services.clock is required");
  if (!services_.timers) services_.timers = std::make_unique<Timers>(*services_.clock);

  root_ = Group::make();
  root_->id = "root";
  stage_ = Group::make();
  stage_->id = "stage";
  native_ = Group::make();
  native_->id = "native";
  root_->insert(stage_);
  root_->insert(native_);

  tweens_ = std::make_unique<Tweens>(*services_.clock);
  input_ = std::make_unique<Input>(*services_.clock, root_);
  alerts_ = std::make_unique<Alerts>(native_, config_.width, config_.height, metrics_);
  scenes_ = std::make_unique<SceneManager>(*services_.timers, *tweens_, *alerts_, config_.width, config_.height);

  FrameSteps steps;
  // The steps reach the runtime's own members, which live as long as the loop does.
  steps.input = [this] { input_->processQueued(); };
  steps.timers = [this] { services_.timers->update(); };
  steps.http = [this] {
    if (services_.http) services_.http->poll();
  };
  steps.tweens = [this] { tweens_->update(); };
  steps.sprites = [this] { advanceSprites(*root_, services_.clock->nowMs()); };
  loop_ = std::make_unique<Loop>(*services_.clock, config_.fps, std::move(steps));
}

Runtime::~Runtime() {
  // Scenes and callbacks may hold on to the tree; take it down before the facilities go.
  loop_.reset();
  // The stage and the native layer are members too: empty them here, or the current scene
  // (and its tween and timer sets) would outlive the tweens and input it cancels into.
  for (const Ref<Group>& layer : {stage_, native_, root_})
    if (layer) layer->removeAll();
  scenes_.reset();
  alerts_.reset();
  input_.reset();
  tweens_.reset();
}

void Runtime::setFontMetrics(std::shared_ptr<const FontMetrics> metrics) { metrics_->set(std::move(metrics)); }

void Runtime::setRenderer(std::function<void()> draw) { loop_->setDraw(std::move(draw)); }

}  // namespace engine
