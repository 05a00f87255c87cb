#pragma once
// The events that reach the game: touches and taps on display objects, hardware keys and
// the application's system events.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/ref.hpp"

namespace engine {

class DisplayObject;

enum class TouchPhase { Began, Moved, Ended, Cancelled };
const char* touchPhaseName(TouchPhase phase);  // "began", "moved", "ended", "cancelled"

// Coordinates are logical (the 320 x 480 stage), whatever the window's size.
struct TouchEvent {
  TouchPhase phase = TouchPhase::Began;
  double x = 0;
  double y = 0;
  double xStart = 0;  // where this touch began
  double yStart = 0;
  int64_t id = 0;  // one finger; the desktop has only touch 0
  int64_t timeMs = 0;
  Ref<DisplayObject> target;  // the object whose listener is called
};

struct TapEvent {
  double x = 0;
  double y = 0;
  int numTaps = 1;  // 2 for a double tap
  Ref<DisplayObject> target;
};

enum class KeyPhase { Down, Up };
const char* keyPhaseName(KeyPhase phase);  // "down", "up"

// Key names: "back", "volumeUp", "volumeDown", and others by their name ("a", "enter", ...).
struct KeyEvent {
  std::string keyName;
  KeyPhase phase = KeyPhase::Down;
};

// "applicationStart", "applicationExit", "applicationSuspend", "applicationResume".
struct SystemEvent {
  std::string type;
};

using ListenerId = uint64_t;  // 0 is never a valid id
// Return true to consume the event: it then goes to no other object.
using TouchListener = std::function<bool(const TouchEvent&)>;
using TapListener = std::function<bool(const TapEvent&)>;
using KeyListener = std::function<bool(const KeyEvent&)>;
using SystemListener = std::function<void(const SystemEvent&)>;

}  // namespace engine
