/*
 * Turns SDL's events into touches, keys and system messages posted to input_. pump drains the
 * queue and handle sorts each event, converting positions to logical points through the current
 * letterbox. mouseDown_ and quit_ carry state between events, so the order in which they arrive
 * matters.
 */
#include "engine/render/sdl_events.hpp"

#include <SDL.h>

#include <cctype>

namespace engine {

// Keys not listed get SDL's own name in camel case: "Left Shift" becomes "leftShift" and "A"
// becomes "a". A key SDL has no name for gives "unknown".
std::string keyNameOf(int key) {
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
    case SDLK_AC_BACK:
      return "back";
    case SDLK_VOLUMEUP:
      return "volumeUp";
    case SDLK_VOLUMEDOWN:
      return "volumeDown";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "enter";
    default:
      break;
  }
  const char* sdlName = SDL_GetKeyName(static_cast<SDL_Keycode>(key));
  std::string out;
  bool upperNext = false;
  for (const char* p = sdlName; p && *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ') {
      upperNext = !out.empty();
      continue;
    }
    out += static_cast<char>(upperNext ? std::toupper(c) : std::tolower(c));
    upperNext = false;
  }
  return out.empty() ? "unknown" : out;
}

// Mouse positions arrive in window units, which may differ from pixels on dense screens, and the
// letterbox works in pixels.
Point SdlEvents::toLogical(double windowX, double windowY) const {
  const Point px = video_.windowToPixels(windowX, windowY);
  return video_.letterbox().toLogical(px.x, px.y);
}

void SdlEvents::pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
}

void SdlEvents::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      // quit_ is set after the first request, so a repeated one posts no second exit message.
      if (!quit_) input_.postSystem("applicationExit");
      quit_ = true;
      break;
    // Mobile platforms send these when the application goes to the background and comes back.
    case SDL_APP_DIDENTERBACKGROUND:
      input_.postSystem("applicationSuspend");
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      input_.postSystem("applicationResume");
      break;
    case SDL_MOUSEBUTTONDOWN:
      // Touches on a touch screen arrive as finger events; their mouse copies are dropped.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      mouseDown_ = true;
      {
        const Point p = toLogical(e.button.x, e.button.y);
        input_.postTouch(TouchPhase::Began, p.x, p.y, 0);
      }
      break;
    case SDL_MOUSEMOTION:
      // Without a held button there is no touch to move, so plain hovering posts nothing.
      if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
      {
        const Point p = toLogical(e.motion.x, e.motion.y);
        input_.postTouch(TouchPhase::Moved, p.x, p.y, 0);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      // A release whose press was never taken is dropped, so no touch ends without having begun.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
      mouseDown_ = false;
      {
        const Point p = toLogical(e.button.x, e.button.y);
        input_.postTouch(TouchPhase::Ended, p.x, p.y, 0);
      }
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      int w = 0, h = 0;
      video_.outputSize(w, h);
      // SDL gives finger positions as fractions of the window, so they are multiplied by the
      // output size: 0.5 of 1080 is pixel 540.
      const Point p = video_.letterbox().toLogical(e.tfinger.x * w, e.tfinger.y * h);
      const TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                               : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                        : TouchPhase::Moved;
      // Finger ids from 1, so they never meet the mouse's touch 0.
      input_.postTouch(phase, p.x, p.y, static_cast<int64_t>(e.tfinger.fingerId) + 1);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Keycode key = e.key.keysym.sym;
      // Held keys repeat only while editing text (a held Escape must not go back twice).
      const bool editing = key == SDLK_BACKSPACE || key == SDLK_DELETE || key == SDLK_LEFT || key == SDLK_RIGHT;
      if (e.key.repeat && !(editing && textActive())) break;
      // Backspace deletes while text is being edited, and otherwise acts as the back key through
      // keyNameOf.
      const std::string name = key == SDLK_BACKSPACE && textActive() ? "backspace" : keyNameOf(key);
      input_.postKey(name, e.type == SDL_KEYDOWN ? KeyPhase::Down : KeyPhase::Up);
      break;
    }
    default:
      break;
  }
}

}  // namespace engine
