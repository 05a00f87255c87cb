#include "src/ui/textOverArt.hpp"

#include <algorithm>
#include <cmath>

namespace quarrimo {

namespace {
double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
engine::Color mix(engine::Color a, engine::Color b, double t) {
  const auto m = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), 1};
}
}  // namespace

double relativeLuminance(engine::Color c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

double contrastRatio(engine::Color a, engine::Color b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

engine::Color textOutlineFor(engine::Color fill) {
  fill.a = 1;
  // Light texts get their own hue darkened, as the art outlines its shapes; dark texts a pale
  // halo. Each goes as far as it must for body contrast, and no further.
  const bool light = relativeLuminance(fill) >= 0.18;
  const engine::Color target = light ? engine::Color::black() : engine::Color::white();
  engine::Color out = mix(fill, target, light ? 0.55 : 0.7);
  for (double t = light ? 0.55 : 0.7; t <= 1.0 && contrastRatio(fill, out) < kBodyContrast; t += 0.05)
    out = mix(fill, target, t);
  return out;
}

void outlineOverArt(engine::Text& text) {
  text.outlineColor = textOutlineFor(text.color);
  // Thinner on small texts, whose strokes are thin themselves.
  text.outlineWidth = text.size() >= 18 ? 2 : text.size() >= 14 ? 1.5 : 1;
}

}  // namespace quarrimo
