#pragma once

namespace quarrimo {

class App;

// Registers "multi", "multiRoom" and "friendList".
void registerMultiScenes(App& app);

}  // namespace quarrimo
