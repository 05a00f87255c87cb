#pragma once
// The power-ups, in one table: the kind the deal draws and the wire carries, the tip that
// describes it, its picture, the sound of its match and how long its effect lasts. Adding a
// power-up is a row here and its effect in the two games. No engine dependency: the server
// deals with it too.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/soundEffect.hpp"
#include "src/game/tileTimes.hpp"

namespace quarrimo {

enum class PowerUp { dynamite, speedUp, slowDown, light };

struct PowerUpInfo {
  PowerUp id;
  const char* kind;         // "dynamite", ... as dealt, sent and stored
  const char* description;  // the tip
  // The picture: a still image, or an animation sheet of square frames.
  const char* picture;
  int frameSize = 0;  // 0: a still image
  int frames = 0;
  SoundEffect sound;         // when its pair is matched (the dynamite's when it goes off)
  int practiceEffectMs = 0;  // how long it lasts in the practice game (0: no lasting effect)
  int sharedEffectMs = 0;    // and in the shared game
};

// The lamp's beams shine this long from their start; the lit pair's pictures go at LAMP_CLEAR_MS.
inline constexpr int LAMP_BEAMS_MS = 1000;
inline constexpr int LAMP_CLEAR_MS = 1500;

// In deal order.
const std::vector<PowerUpInfo>& powerUpTable();
const PowerUpInfo* powerUpInfo(std::string_view kind);
const PowerUpInfo& powerUpInfo(PowerUp id);

}  // namespace quarrimo
