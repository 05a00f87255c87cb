#pragma once
// Texts that stand over pictures (sky, hills, gems, bands) carry an outline in the look of the
// art: a darker shade of their own colour, or a light one round a dark text, chosen so that
// the text stands out from it by the contrast that body text needs (4.5:1).
#include "engine/display/geometry.hpp"
#include "engine/display/text.hpp"

namespace quarrimo {

// Relative luminance (0 black to 1 white) of an sRGB colour.
double relativeLuminance(engine::Color c);
// (lighter + 0.05) / (darker + 0.05): 1 to 21.
double contrastRatio(engine::Color a, engine::Color b);

inline constexpr double kBodyContrast = 4.5;   // texts under 18 points
inline constexpr double kTitleContrast = 3.0;  // large titles

// The outline colour for a text of this fill.
engine::Color textOutlineFor(engine::Color fill);
// Gives the text its outline: 2 points from size 18 up, 1.5 from 14, 1 below.
void outlineOverArt(engine::Text& text);

}  // namespace quarrimo
