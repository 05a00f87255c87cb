#pragma once

namespace quarrimo {

class App;

// Registers every scene of the game with the App. A new screen adds its registration here.
void registerScenes(App& app);

}  // namespace quarrimo
