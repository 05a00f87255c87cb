#pragma once
// What the screens share about moving between them, owned by the App: the back-key hook of
// the screen on top and the two scene counters. Kept apart from the device constants, which
// never change once worked out.
#include <functional>

namespace quarrimo {

struct Navigation {
  // Set by the scene on screen (or an overlay over it); run by the back key. Every scene's
  // leaving clears it, before the next scene is built.
  std::function<void()> ON_BACK_BUTTON;
  // Raised when their scene is left; a delayed callback that finds another value is stale.
  int MULTI_ROOM_SCENE_ID = 1;
  int FRIEND_SCENE_ID = 1;
};

}  // namespace quarrimo
