#pragma once

namespace quarrimo {

class App;

// Registers the practice scenes "single" and "singleRoom" with the App.
void registerSingleScenes(App& app);

}  // namespace quarrimo
