#pragma once
// What the lobby tells a player whom the room took out while its connection was gone: the
// game screen hands the flag over, the lobby shows the line.

namespace quarrimo {

inline constexpr const char* kLeftBehindParam = "leftBehind";
// Two lines, to fit the narrow screen at a size a child can read.
inline constexpr const char* kLeftBehindLines[2] = {"The game went on without you.", "Let's start a new one!"};

}  // namespace quarrimo
