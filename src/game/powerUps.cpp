/*
 * Holds the fixed table of power-ups and finds a row in it by its text kind or by its enum value.
 */
#include "src/game/powerUps.hpp"

namespace quarrimo {

const std::vector<PowerUpInfo>& powerUpTable() {
  // The lamp's effect is its glimpse of the grid; the flames of the dynamite last 4500 ms.
  static const std::vector<PowerUpInfo> table = {
      {PowerUp::dynamite, "dynamite", "Match the dynamite for an explosive surprise for your opponents!",
       "images/sprites/dynamite-fuse.png", 150, 10, SoundEffect::blastSound, 0, 4500},
      {PowerUp::speedUp, "speed_up", "Match the rockets for super fast flipping!", "images/speed_up.png", 0, 0,
       SoundEffect::rocketSound, 7500, 12000},
      {PowerUp::slowDown, "slow_down", "Match the snails to bog down your opponents' efforts!",
       "images/sprites/snail.png", 102, 8, SoundEffect::snailSound, 0, 7500},
      {PowerUp::light, "light", "Match the lamps to catch a glimpse of the entire grid!", "images/light.png", 0, 0,
       SoundEffect::flashlightSound, 1750, 1750},
  };
  // A function static, built on the first call, so pointers and references to its rows stay good
  // for the rest of the run.
  return table;
}

// Compares the whole text, case included; null means no row has that kind.
const PowerUpInfo* powerUpInfo(std::string_view kind) {
  for (const auto& p : powerUpTable())
    if (kind == p.kind) return &p;
  return nullptr;
}

const PowerUpInfo& powerUpInfo(PowerUp id) {
  for (const auto& p : powerUpTable())
    if (p.id == id) return p;
  // A value without a row gets the first one, the dynamite's, so the reference is valid.
  return powerUpTable().front();
}

}  // namespace quarrimo
