#pragma once
// The sound effects by name, apart from the player (sounds.hpp) so that tables of the game
// that the server shares can name them without the mixer.
namespace quarrimo {

enum class SoundEffect {
  tapSound,
  toggleSound,
  tapTileSound,
  mismatchSound,
  myMatchSound,
  otherMatchSound,
  countSound,
  readySound,
  blastSound,
  rocketSound,
  snailSound,
  fishBonesSound,
  appleSound,
  flashlightSound,
  themeSound,  // opened as a stream, played once as an effect
};

}  // namespace quarrimo
