#pragma once
// What a child reads when the server asks the game to wait a little (a 429 reply: too many
// tries, or too much too fast).

namespace quarrimo {

inline constexpr const char* kSlowDownText = "Slow down a little and try again.";

}  // namespace quarrimo
