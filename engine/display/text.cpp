/*
 * Measures a text on demand and keeps the result until one of its inputs differs from the copy
 * stored beside it.
 */
#include "engine/display/text.hpp"

namespace engine {

const FontMetrics& Text::metrics() const {
  static const auto fallback = fallbackFontMetrics();
  return metrics_ ? *metrics_ : *fallback;
}

const TextMetrics& Text::measured() const {
  const FontMetrics& m = metrics();
  uint64_t rev = m.revision();
  // Setters leave the cache alone, so anything new that measure() depends on must join this
  // comparison. The revision catches metrics that change at the same address.
  if (!cache_.valid || cache_.text != text_ || cache_.font != font_ || cache_.size != size_ ||
      cache_.wrap != wrapWidth_ || cache_.metrics != &m || cache_.revision != rev) {
    cache_.result = m.measure(font_, size_, text_, wrapWidth_);
    cache_.text = text_;
    cache_.font = font_;
    cache_.size = size_;
    cache_.wrap = wrapWidth_;
    cache_.metrics = &m;
    cache_.revision = rev;
    cache_.valid = true;
  }
  return cache_.result;
}

Bounds Text::localBounds() const {
  const TextMetrics& m = measured();
  return {0, 0, wrapWidth_ > 0 ? wrapWidth_ : m.width, m.height};
}

}  // namespace engine
