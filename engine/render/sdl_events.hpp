#pragma once
// SDL's events turned into the engine's: mouse and fingers become touches in logical points
// (mapped back through the letterbox), keys become named key events, closing the window
// becomes the "applicationExit" system event.
#include <functional>
#include <string>

#include "engine/input/input.hpp"
#include "engine/render/video.hpp"

union SDL_Event;

namespace engine {

// "Escape" and "Backspace" are "back"; volume keys are "volumeUp" and "volumeDown"; other
// keys are SDL's key name in lower camel case ("a", "enter", "leftShift", "f5").
std::string keyNameOf(int sdlKeycode);

class SdlEvents {
 public:
  SdlEvents(const Video& video, Input& input) : video_(video), input_(input) {}

  // While this answers true (a text field has the focus), Backspace is the "backspace" key
  // of the field rather than "back". Typed text itself reaches the field through its
  // keyboard's own SDL event watch.
  void setTextFocus(std::function<bool()> focused) { textFocus_ = std::move(focused); }

  // Takes every pending SDL event and posts it to the input queue.
  void pump();
  void handle(const SDL_Event& event);
  // The window was closed (SDL_QUIT); "applicationExit" has been posted.
  bool quitRequested() const { return quit_; }

 private:
  Point toLogical(double windowX, double windowY) const;
  bool textActive() const { return textFocus_ && textFocus_(); }

  const Video& video_;
  Input& input_;
  std::function<bool()> textFocus_;
  bool quit_ = false;
  bool mouseDown_ = false;
};

}  // namespace engine
