#pragma once
// "Calm effects": for children who are sensitive to motion and flashes. With it on, the
// power-ups' bursts (the explosion, the flames, the lamp's beams) become gentle fades, nothing
// shakes, and the practice game may be played without a clock. Saved per account with the
// sound switches.
namespace quarrimo {

inline constexpr const char* kCalmEffectsKey = "calmEffects";
// The practice game's "no clock" choice, offered with calm effects on.
inline constexpr const char* kNoClockKey = "practiceNoClock";

}  // namespace quarrimo
