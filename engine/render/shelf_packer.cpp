/*
 * Packs rectangles into a square by splitting shelves into used stretches and gaps. add() tries
 * ever less fitting places in turn, and put() cuts the rectangle from the left end of a gap;
 * remove() merges the space back. Both rely on shelves sorted by y without holes between them, and
 * on gaps sorted by x that never touch.
 */
#include "engine/render/shelf_packer.hpp"

#include <algorithm>

namespace engine {

ShelfPacker::Gap* ShelfPacker::gapFor(Shelf& s, int w) {
  for (Gap& g : s.gaps) {
    if (g.w >= w) return &g;
  }
  return nullptr;
}

bool ShelfPacker::put(Shelf& s, int w, Place& out) {
  Gap* g = gapFor(s, w);
  if (!g) return false;
  out = {g->x, s.y};
  // A gap at 0 of width 100 that takes 30 becomes one at 30 of width 70. A gap used up is erased,
  // so none has width 0.
  g->x += w;
  g->w -= w;
  if (g->w == 0) s.gaps.erase(s.gaps.begin() + (g - s.gaps.data()));
  ++s.live;
  return true;
}

bool ShelfPacker::add(int w, int h, Place& out) {
  if (w <= 0 || h <= 0 || w > size_ || h > size_) return false;
  // The lowest shelf of about this height with a gap for it.
  Shelf* best = nullptr;
  for (Shelf& s : shelves_) {
    // For h = 20 this accepts shelves 20 to 30 high; among equal heights the topmost wins.
    if (s.h >= h && s.h <= h + h / 2 && (!best || s.h < best->h) && gapFor(s, w)) best = &s;
  }
  if (best) return put(*best, w, out);
  if (bottom() + h <= size_) {
    shelves_.push_back(makeShelf(bottom(), h));
    return put(shelves_.back(), w, out);
  }
  // The square is covered by shelves: a free one, free ones joined, or any with a gap.
  for (Shelf& s : shelves_) {
    // A free shelf has one gap across the whole square, so only its height needs checking.
    if (s.live == 0 && s.h >= h && (!best || s.h < best->h)) best = &s;
  }
  if (best) return put(*best, w, out);
  if (joinFree(w, h, out)) return true;
  for (Shelf& s : shelves_) {
    if (s.h >= h && (!best || s.h < best->h) && gapFor(s, w)) best = &s;
  }
  return best && put(*best, w, out);
}

bool ShelfPacker::joinFree(int w, int h, Place& out) {
  for (size_t first = 0; first < shelves_.size(); ++first) {
    if (shelves_[first].live != 0) continue;
    int height = 0;
    // Takes no more shelves than needed: for h = 20, free shelves of 10, 12 and 8 give one of 22
    // and leave the last alone.
    size_t end = first;
    while (end < shelves_.size() && shelves_[end].live == 0 && height < h) height += shelves_[end++].h;
    if (height >= h) {
      shelves_[first] = makeShelf(shelves_[first].y, height);
      shelves_.erase(shelves_.begin() + static_cast<long>(first) + 1, shelves_.begin() + static_cast<long>(end));
      return put(shelves_[first], w, out);
    }
    first = end;  // the run was too low; the shelf at end is in use
  }
  return false;
}

void ShelfPacker::remove(const Place& at, int w, int h) {
  auto it = std::lower_bound(shelves_.begin(), shelves_.end(), at.y, [](const Shelf& s, int y) { return s.y < y; });
  if (it == shelves_.end() || it->y != at.y || it->h < h || w <= 0 || at.x < 0 || at.x + w > size_ || it->live == 0)
    return;
  auto& gaps = it->gaps;
  auto next = std::lower_bound(gaps.begin(), gaps.end(), at.x, [](const Gap& g, int x) { return g.x < x; });
  // In use means no gap overlaps it.
  if (next != gaps.end() && next->x < at.x + w) return;
  if (next != gaps.begin() && std::prev(next)->x + std::prev(next)->w > at.x) return;
  // An empty shelf gets its full-width gap back. Free shelves at the bottom are then removed, so
  // their rows can be cut to new heights.
  if (--it->live == 0) {
    *it = makeShelf(it->y, it->h);
    while (!shelves_.empty() && shelves_.back().live == 0) shelves_.pop_back();
    return;
  }
  // Merging keeps gaps from touching: giving back x 10, width 20 between gaps 0..10 and 30..50
  // leaves one gap 0..50.
  const bool joinsPrev = next != gaps.begin() && std::prev(next)->x + std::prev(next)->w == at.x;
  const bool joinsNext = next != gaps.end() && next->x == at.x + w;
  if (joinsPrev && joinsNext) {
    std::prev(next)->w += w + next->w;
    gaps.erase(next);
  } else if (joinsPrev) {
    std::prev(next)->w += w;
  } else if (joinsNext) {
    next->x = at.x;
    next->w += w;
  } else {
    gaps.insert(next, {at.x, w});
  }
}

}  // namespace engine
