#pragma once
#include <memory>
#include <string>

#include "engine/display/display_object.hpp"
#include "engine/display/font_metrics.hpp"

namespace engine {

enum class TextAlign { Left, Center, Right };

// A text in a named font. Its box is its measured size: one line, or with a wrap width the
// lines broken to that width (the box is then wrapWidth wide). Lines are aligned within the
// box by `align`.
class Text final : public DisplayObject {
 public:
  // metrics: the runtime's (Runtime::fontMetrics()); null uses the fallback approximation.
  static Ref<Text> make(std::string text, std::string font, double size,
                        std::shared_ptr<const FontMetrics> metrics = nullptr) {
    return Ref<Text>(new Text(std::move(text), std::move(font), size, std::move(metrics)));
  }
  DisplayKind kind() const override { return DisplayKind::Text; }

  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  const std::string& font() const { return font_; }
  void setFont(std::string font) { font_ = std::move(font); }
  double size() const { return size_; }
  void setSize(double size) { size_ = size; }
  double wrapWidth() const { return wrapWidth_; }
  void setWrapWidth(double width) { wrapWidth_ = width; }  // 0 = one line
  TextAlign align = TextAlign::Left;
  Color color = Color::black();
  // An outline round every glyph, outlineWidth points wide (0: none), so that the text reads
  // over pictures of any colour. It lies outside the text's box.
  double outlineWidth = 0;
  Color outlineColor = Color::black();

  void setMetrics(std::shared_ptr<const FontMetrics> metrics) { metrics_ = std::move(metrics); }
  const FontMetrics& metrics() const;

  // Measured now (cached until text, font, size, wrap width or metrics change).
  const TextMetrics& measured() const;
  const std::vector<std::string>& lines() const { return measured().lines; }
  Bounds localBounds() const override;

 private:
  Text(std::string text, std::string font, double size, std::shared_ptr<const FontMetrics> metrics)
      : text_(std::move(text)), font_(std::move(font)), size_(size), metrics_(std::move(metrics)) {}
  std::string text_;
  std::string font_;
  double size_;
  double wrapWidth_ = 0;
  std::shared_ptr<const FontMetrics> metrics_;

  struct Cache {
    bool valid = false;
    std::string text, font;
    double size = 0, wrap = 0;
    const FontMetrics* metrics = nullptr;
    uint64_t revision = 0;
    TextMetrics result;
  };
  mutable Cache cache_;
};

}  // namespace engine
