#pragma once
// How big a text is. The renderer supplies metrics from the real fonts; without one, a
// deterministic approximation stands in (tests, tools that do not draw).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct TextMetrics {
  double width = 0;   // the widest line
  double height = 0;  // lines.size() * lineHeight (one line for an empty text)
  double lineHeight = 0;
  std::vector<std::string> lines;  // the text broken into lines (one when not wrapping)
};

class FontMetrics {
 public:
  virtual ~FontMetrics() = default;
  // wrapWidth > 0 breaks the text into lines no wider than that (a single word wider than
  // the width gets a line of its own); "\n" always breaks.
  virtual TextMetrics measure(const std::string& fontName, double size, const std::string& text,
                              double wrapWidth = 0) const = 0;
  // Changes whenever the same question could get another answer (a font was loaded, the
  // metrics behind a slot were swapped), so that texts know to measure again.
  virtual uint64_t revision() const { return 0; }
};

// Every character (UTF-8 code point) is 0.5 em wide, a line is 1.2 em high; wrapping breaks
// at spaces. The font name is ignored.
class FallbackFontMetrics final : public FontMetrics {
 public:
  TextMetrics measure(const std::string& fontName, double size, const std::string& text,
                      double wrapWidth = 0) const override;
  static constexpr double kCharWidthEm = 0.5;
  static constexpr double kLineHeightEm = 1.2;
};
// A shared immutable instance.
std::shared_ptr<const FontMetrics> fallbackFontMetrics();

// A stable handle whose metrics can be replaced later (the runtime hands this to every text;
// the renderer sets the real metrics when it starts).
class FontMetricsSlot final : public FontMetrics {
 public:
  void set(std::shared_ptr<const FontMetrics> metrics);  // null: the fallback
  const FontMetrics& current() const { return metrics_ ? *metrics_ : *fallback_; }
  TextMetrics measure(const std::string& fontName, double size, const std::string& text,
                      double wrapWidth = 0) const override {
    return current().measure(fontName, size, text, wrapWidth);
  }
  uint64_t revision() const override { return generation_ * 1000003u + current().revision(); }

 private:
  std::shared_ptr<const FontMetrics> metrics_;
  std::shared_ptr<const FontMetrics> fallback_ = fallbackFontMetrics();
  uint64_t generation_ = 0;
};

// Line breaking shared by metrics implementations: breaks at spaces (and "\n") so that
// measureWidth(line) <= wrapWidth where possible; a single word wider than wrapWidth gets a
// line of its own.
template <class MeasureWidth>
std::vector<std::string> breakLines(const std::string& text, double wrapWidth, MeasureWidth measureWidth);

}  // namespace engine

#include "engine/display/font_metrics_impl.hpp"
