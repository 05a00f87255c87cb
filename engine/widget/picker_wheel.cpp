/*
 * Builds a clipped strip of texts per column and places it by one number, the column's offset: the
 * index of the row under the band, fractional during a drag. onTouch picks a column when the touch
 * begins, shifts its offset as the finger moves, and at the end rounds to a row for setSelected.
 * layout turns the offset into text positions and has to run after each change to it. selected
 * keeps the last settled row during a drag, so getValues reports that row until the touch ends.
 */
#include "engine/widget/picker_wheel.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

Ref<PickerWheel> PickerWheel::make(Input& input, Options options, std::shared_ptr<const FontMetrics> metrics) {
  Ref<PickerWheel> p(new PickerWheel(input, std::move(options)));
  p->build(std::move(metrics));
  return p;
}

void PickerWheel::build(std::shared_ptr<const FontMetrics> metrics) {
  id = options_.id;
  x = options_.left;
  y = options_.top;
  if (options_.visibleRows < 1) options_.visibleRows = 1;
  const double h = viewHeight();

  auto bg = Rect::make(options_.width, h);
  bg->fill = options_.background;
  insert(bg);

  double fixed = 0;
  int flexible = 0;
  for (const Column& c : options_.columns) {
    if (c.width > 0)
      fixed += c.width;
    else
      ++flexible;
  }
  // With a width of 320, one column of 120 and two of 0, the two get 100 each. If the fixed widths
  // already fill the wheel, the share is 0 rather than negative.
  const double share = flexible ? std::max(0.0, options_.width - fixed) / flexible : 0;
  double left = 0;
  for (const Column& spec : options_.columns) {
    ColumnState c;
    c.spec = spec;
    c.left = left;
    c.width = spec.width > 0 ? spec.width : share;
    left += c.width;
    c.clip = Group::make();
    c.clip->x = c.left;
    c.clip->setClip({0, 0, c.width, h});
    c.rows = Group::make();
    c.clip->insert(c.rows);
    for (const std::string& label : spec.labels) {
      auto t = Text::make(label, options_.font, options_.fontSize, metrics);
      t->color = options_.textColor;
      c.rows->insert(t);
      c.texts.push_back(t);
    }
    insert(c.clip);
    // An empty column is handled apart because clamp needs an upper bound no lower than 0. With 5
    // labels, a startIndex of 9 becomes 4.
    c.selected = spec.labels.empty() ? 0 : std::clamp(spec.startIndex, 0, static_cast<int>(spec.labels.size()) - 1);
    c.offset = c.selected;
    columns_.push_back(std::move(c));
  }
  for (auto& c : columns_) layout(c);

  // Integer division finds the middle row: 5 rows of 40 points put the band's top at 80.
  const double bandTop = options_.rowHeight * (options_.visibleRows / 2);
  auto band = Rect::make(options_.width, options_.rowHeight);
  band->y = bandTop;
  band->fill = options_.bandColor;
  band->stroke = Color::rgb255(120, 130, 150);
  band->strokeWidth = 1;
  // Inserted after the columns, so the band lies over the texts and needs a translucent colour to
  // let the selected row show.
  insert(band);

  // The listener lives in this object, so `this` is alive whenever it runs.
  addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

void PickerWheel::layout(ColumnState& c) {
  const double rh = options_.rowHeight;
  const double middle = rh * (options_.visibleRows / 2) + rh / 2;
  const double pad = 8;
  for (size_t i = 0; i < c.texts.size(); ++i) {
    auto& t = c.texts[i];
    // With 5 rows of 40 the middle is 100; at offset 2.5, row 2 is centred at 80 and row 3 at 120.
    const double cy = middle + (static_cast<double>(i) - c.offset) * rh;
    switch (c.spec.align) {
      case TextAlign::Left:
        t->setReferencePoint(ReferencePoint::CenterLeft);
        t->x = pad;
        break;
      case TextAlign::Right:
        t->setReferencePoint(ReferencePoint::CenterRight);
        t->x = c.width - pad;
        break;
      case TextAlign::Center:
        t->setReferencePoint(ReferencePoint::Center);
        t->x = c.width / 2;
        break;
    }
    t->y = cy;
    // Rows far outside the window are not drawn at all.
    t->isVisible = cy > -rh && cy < viewHeight() + rh;
  }
}

int PickerWheel::columnAt(double localX) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (localX >= columns_[i].left && localX < columns_[i].left + columns_[i].width) return static_cast<int>(i);
  // A touch beside the columns goes to the nearest end column; -1 comes back only when there are
  // none.
  return columns_.empty() ? -1 : (localX < 0 ? 0 : static_cast<int>(columns_.size()) - 1);
}

bool PickerWheel::onTouch(const TouchEvent& e) {
  auto self = shared_from_this();
  const Point local = contentToLocal({e.x, e.y});
  switch (e.phase) {
    case TouchPhase::Began:
      dragColumn_ = columnAt(local.x);
      // Without columns the touch is still taken, but no drag starts and its later phases are
      // declined.
      if (dragColumn_ < 0) return true;
      dragStartY_ = e.y;
      offsetAtStart_ = columns_[dragColumn_].offset;
      moved_ = false;
      input_->setFocus(self);
      return true;
    case TouchPhase::Moved: {
      if (dragColumn_ < 0) return false;
      ColumnState& c = columns_[dragColumn_];
      // Once set, moved_ stays set for the touch, so a finger that returns to its start does not
      // count as a tap.
      if (std::abs(e.y - dragStartY_) > kTapSlop) moved_ = true;
      if (!moved_) return true;
      const double last = std::max(0.0, static_cast<double>(c.texts.size()) - 1);
      // A drag down shows earlier rows; past either end it goes at half speed.
      double off = offsetAtStart_ - (e.y - dragStartY_) / options_.rowHeight;
      // With last at 4, an offset of 6 becomes 5 and one of -2 becomes -1.
      if (off < 0) off /= 2;
      if (off > last) off = last + (off - last) / 2;
      c.offset = off;
      layout(c);
      return true;
    }
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
      if (dragColumn_ < 0) return false;
      ColumnState& c = columns_[dragColumn_];
      int index;
      // A cancelled touch settles where the column stands and is never read as a tap.
      if (moved_ || e.phase == TouchPhase::Cancelled) {
        index = static_cast<int>(std::lround(c.offset));
      } else {
        const double middle = options_.rowHeight * (options_.visibleRows / 2) + options_.rowHeight / 2;
        // Counts rows from the band's centre: with 5 rows of 40 and offset 2, a tap at y 185 gives
        // 2 + 85 / 40, which rounds to row 4.
        index = static_cast<int>(std::lround(c.offset + (local.y - middle) / options_.rowHeight));
      }
      dragColumn_ = -1;
      // setSelected clamps the index, so a drag past an end or a tap beyond the last row settles
      // on an end row.
      setSelected(&c - columns_.data(), index);
      return true;
    }
  }
  return false;
}

std::vector<PickerWheel::Value> PickerWheel::getValues() const {
  std::vector<Value> out;
  for (const auto& c : columns_) {
    Value v;
    v.index = c.selected;
    // An empty column reports index 0 with an empty value.
    if (c.selected >= 0 && c.selected < static_cast<int>(c.spec.labels.size())) v.value = c.spec.labels[c.selected];
    out.push_back(v);
  }
  return out;
}

int PickerWheel::selected(size_t column) const { return column < columns_.size() ? columns_[column].selected : -1; }

// Snaps without animation and drops any fraction left in the offset. An unknown column is ignored.
void PickerWheel::setSelected(size_t column, int index) {
  if (column >= columns_.size()) return;
  ColumnState& c = columns_[column];
  const int last = static_cast<int>(c.spec.labels.size()) - 1;
  c.selected = last < 0 ? 0 : std::clamp(index, 0, last);
  c.offset = c.selected;
  layout(c);
}

}  // namespace engine
