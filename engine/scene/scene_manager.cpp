#include "engine/scene/scene_manager.hpp"

#include <exception>

namespace engine {

namespace {
const char* kErrorTitle = "Error";
}

SceneManager::SceneManager(Timers& timers, Tweens& tweens, Alerts& alerts, double screenWidth, double screenHeight)
    : timers_(timers), tweens_(tweens), alerts_(alerts), w_(screenWidth), h_(screenHeight) {
  view_->id = "sceneManager";
  // Bigger than the screen, so the letterbox bars are covered as well.
  blocker_ = Rect::make(w_ * 3, h_ * 3);
  blocker_->placeAt(ReferencePoint::Center, w_ / 2, h_ / 2);
  blocker_->isVisible = false;
  blocker_->isHitTestable = true;
  blocker_->id = "sceneManager_blocker";
  blocker_->addTouchListener([](const TouchEvent&) { return true; });
  blocker_->addTapListener([](const TapEvent&) { return true; });
}

void SceneManager::registerScene(const std::string& name, Factory factory) { factories_[name] = std::move(factory); }

Ref<DisplayObject> SceneManager::blocker() const { return blocker_->parent() ? blocker_ : nullptr; }

void SceneManager::showError(const std::string& message) { alerts_.show(kErrorTitle, message, {"OK"}); }

Ref<Group> SceneManager::build(const std::string& name, const Json& params, const char* what) {
  auto it = factories_.find(name);
  if (it == factories_.end()) {
    showError(std::string("The ") + what + " \"" + name + "\" does not exist.");
    return nullptr;
  }
  // Copy the factory: it may register scenes itself.
  Factory factory = it->second;
  Ref<Group> view;
  try {
    view = factory(params);
  } catch (const std::exception& e) {
    showError(std::string("The ") + what + " \"" + name + "\" could not be opened: " + e.what());
    return nullptr;
  } catch (...) {
    showError(std::string("The ") + what + " \"" + name + "\" could not be opened.");
    return nullptr;
  }
  if (!view) {
    showError(std::string("The ") + what + " \"" + name + "\" could not be opened.");
    return nullptr;
  }
  return view;
}

bool SceneManager::gotoScene(const Json& params, const std::string& name, const std::string& effect,
                             std::optional<Color> fadeColor) {
  if (changing_) return false;
  // Marked before the factory runs: a scene that asks for a change while it is being built
  // is ignored like any other change during a change.
  changing_ = true;
  pending_ = name;
  // An unknown name changes nothing, not even the scene on screen (build says so).
  // Otherwise the old scene leaves before the next is built, so that what the new one sets
  // up as it is made (a back-key hook, listeners) is never undone by the old one's leaving.
  if (currentView_ && hasScene(name)) currentView_->onExit();
  Ref<Group> next = build(name, params, "scene");
  if (!next) {
    changing_ = false;
    pending_.clear();
    return false;
  }
  pendingView_ = next;
  placeBlocker();

  if (effect == "fade") {
    fade_ = Rect::make(w_ * 3, h_ * 3);
    fade_->placeAt(ReferencePoint::Center, w_ / 2, h_ / 2);
    fade_->fill = fadeColor.value_or(Color::black());
    fade_->fill.a = 1;
    fade_->alpha = 0;
    fade_->id = "sceneManager_fade";
    view_->insert(fade_);
    TweenParams in;
    in.alpha = 1;
    in.time = kFadeMs;
    in.onComplete = scope_.bind([this] {
      swap();
      TweenParams out;
      out.alpha = 0;
      out.time = kFadeMs;
      out.onComplete = scope_.bind([this] {
        if (fade_) fade_->removeSelf();
        fade_.reset();
        finishChange();
      });
      tweens_.to(fade_, std::move(out));
    });
    tweens_.to(fade_, std::move(in));
  } else if (!currentView_) {
    // The first scene of a run: nothing to swap out, and waiting would only show an empty
    // black frame before it.
    swap();
    finishChange();
  } else {
    timers_.after(kSwapDelayMs, scope_.bind([this] {
      swap();
      finishChange();
    }));
  }
  return true;
}

void SceneManager::swap() {
  if (currentView_) currentView_->removeSelf();
  current_ = pending_;
  currentView_ = pendingView_;
  pendingView_.reset();
  pending_.clear();
  // The scene goes to the bottom: a popup, the blocker and the fade stay above it.
  view_->insert(0, currentView_);
}

void SceneManager::finishChange() {
  changing_ = false;
  placeBlocker();
}

void SceneManager::placeBlocker() {
  if (changing_) {
    // Over everything, under the fade rectangle only (which takes no touches itself).
    view_->insert(blocker_);
    if (fade_ && fade_->parent()) fade_->toFront();
  } else if (popupView_) {
    int at = view_->indexOf(*popupView_);
    int mine = view_->indexOf(*blocker_);
    if (mine >= 0 && mine < at) at -= 1;  // it moves out first
    view_->insert(static_cast<size_t>(at < 0 ? 0 : at), blocker_);
  } else {
    blocker_->removeSelf();
  }
}

bool SceneManager::showPopup(const Json& params, const std::string& name, OnClose onClose) {
  if (popupView_) {
    showError("Only one popup can be open; \"" + name + "\" was not opened.");
    return false;
  }
  if (name == current_) return false;
  Ref<Group> popup = build(name, params, "popup");
  if (!popup) return false;
  if (popupView_) {
    // The popup's own factory opened another popup: keep the first, as the rule says.
    showError("Only one popup can be open; \"" + name + "\" was not opened.");
    return false;
  }
  popupName_ = name;
  popupView_ = popup;
  onClose_ = std::move(onClose);
  // Above the scene; under the blocker and fade while a change is going on.
  if (changing_) {
    int at = view_->indexOf(*blocker_);
    view_->insert(static_cast<size_t>(at < 0 ? view_->numChildren() : at), popupView_);
  } else {
    view_->insert(popupView_);
  }
  placeBlocker();
  return true;
}

bool SceneManager::hidePopup(const Json& result) {
  if (!popupView_) return false;
  // Taken off the record first: the popup's leaving may ask for another popup or close itself.
  Ref<Group> popup = std::move(popupView_);
  popupView_.reset();
  popupName_.clear();
  OnClose onClose = std::move(onClose_);
  onClose_ = nullptr;
  popup->onExit();
  popup->removeSelf();
  placeBlocker();
  if (onClose) onClose(result);
  return true;
}

}  // namespace engine
