/*
 * Estimates text size from the number of characters alone, and lets the metrics behind a slot be
 * replaced.
 */
#include "engine/display/font_metrics.hpp"

#include <algorithm>

namespace engine {

namespace {
size_t codePoints(const std::string& s) {
  size_t n = 0;
  // UTF-8 continuation bytes look like 10xxxxxx, so skipping them counts a two-byte character
  // once.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

TextMetrics FallbackFontMetrics::measure(const std::string&, double size, const std::string& text,
                                         double wrapWidth) const {
  auto width = [size](const std::string& line) { return static_cast<double>(codePoints(line)) * kCharWidthEm * size; };
  TextMetrics m;
  m.lineHeight = kLineHeightEm * size;
  m.lines = breakLines(text, wrapWidth, width);
  // At size 20, a line of five characters is 5 * 0.5 * 20 = 50 wide.
  for (const auto& line : m.lines) m.width = std::max(m.width, width(line));
  m.height = m.lineHeight * static_cast<double>(m.lines.size());
  return m;
}

std::shared_ptr<const FontMetrics> fallbackFontMetrics() {
  // Immutable and stateless, so one shared instance is no global state.
  static const auto instance = std::make_shared<const FallbackFontMetrics>();
  return instance;
}

void FontMetricsSlot::set(std::shared_ptr<const FontMetrics> metrics) {
  metrics_ = std::move(metrics);
  // Counting each swap changes revision() even when the old and new metrics report the same one.
  ++generation_;
}

}  // namespace engine
