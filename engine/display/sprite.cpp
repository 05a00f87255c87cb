/*
 * Animates sprites from a clock: the frame on show is worked out from the accumulated play time,
 * so a late tick skips frames instead of slowing the animation. advanceSprites gathers the sprites
 * of a tree and calls advance on them; play, pause and setSequence set the state that the next
 * advance reads. Changes to playing_ go through setPlaying, which keeps the count that lets the
 * walk pass over idle subtrees.
 */
#include "engine/display/sprite.hpp"

#include <algorithm>
#include <stdexcept>

#include "engine/display/group.hpp"

namespace engine {

// With 64 x 64 frames on a 256 wide sheet, frame 6 has i = 5 and cols = 4, so left and top are
// both 64. A frame out of range gives the first or last one.
Bounds SpriteSheet::frameRect(int frame, int sheetWidth) const {
  int cols = std::max(1, sheetWidth / std::max(1, frameWidth_));
  int i = std::clamp(frame, 1, std::max(1, frameCount_)) - 1;
  double left = (i % cols) * frameWidth_, top = (i / cols) * frameHeight_;
  return Bounds::ofSize(left, top, frameWidth_, frameHeight_);
}

Sprite::Sprite(Ref<SpriteSheet> sheet, std::vector<SpriteSequence> sequences)
    : sheet_(std::move(sheet)), sequences_(std::move(sequences)) {
  if (!sheet_) throw std::invalid_argument("Sprite: no sheet");
  if (sequences_.empty()) sequences_.push_back({"default", 1, std::max(1, sheet_->frameCount()), 0, 0});
  // count is a divisor in frameMs() and advance(), so it must be at least 1.
  for (auto& s : sequences_) s.count = std::max(1, s.count);
}

void Sprite::addSequence(SpriteSequence sequence) {
  sequence.count = std::max(1, sequence.count);
  for (auto& s : sequences_) {
    if (s.name == sequence.name) {
      s = std::move(sequence);
      // elapsedMs_ is kept, so a playing sprite's next advance finds its frame from the same time
      // with the new timing.
      frame_ = std::min(frame_, seq().count);
      return;
    }
  }
  sequences_.push_back(std::move(sequence));
}

void Sprite::play() {
  if (playing_) return;
  // A finished finite sequence starts over, as a replayed animation should.
  if (seq().loopCount > 0 && elapsedMs_ >= frameMs() * seq().count * seq().loopCount) {
    elapsedMs_ = 0;
    frame_ = 1;
  }
  setPlaying(true);
  // Forgets the old clock reading, or the time spent paused would count as play time.
  lastNowMs_ = -1;
}

void Sprite::pause() { setPlaying(false); }

void Sprite::setPlaying(bool playing) {
  if (playing == playing_) return;
  playing_ = playing;
  countPlayingSprites(playing ? 1 : -1);
}

bool Sprite::setSequence(const std::string& name) {
  for (size_t i = 0; i < sequences_.size(); ++i) {
    if (sequences_[i].name == name) {
      seqIndex_ = i;
      setPlaying(false);
      frame_ = 1;
      elapsedMs_ = 0;
      return true;
    }
  }
  return false;
}

const std::string& Sprite::sequence() const { return seq().name; }

void Sprite::setFrame(int frameInSequence) {
  frame_ = std::clamp(frameInSequence, 1, seq().count);
  // Keeps the time in step with the frame: frame 3 at 50 ms each gives 100. Loops already played
  // are forgotten.
  elapsedMs_ = (frame_ - 1) * frameMs();
}

int Sprite::currentFrame() const { return seq().start + frame_ - 1; }

int64_t Sprite::frameMs() const {
  const SpriteSequence& s = seq();
  if (s.timeMs <= 0) return kDefaultFrameMs;
  // Whole milliseconds: 100 ms over 3 frames gives 33 each.
  return std::max<int64_t>(1, s.timeMs / s.count);
}

void Sprite::advance(int64_t nowMs) {
  if (!playing_) return;
  if (lastNowMs_ < 0) {
    // The first frame after play() only notes the time: the animation starts now.
    lastNowMs_ = nowMs;
    return;
  }
  elapsedMs_ += std::max<int64_t>(0, nowMs - lastNowMs_);
  lastNowMs_ = nowMs;
  const SpriteSequence& s = seq();
  int64_t step = frameMs();
  int64_t index = elapsedMs_ / step;  // frames shown since the start
  if (s.loopCount > 0 && index >= static_cast<int64_t>(s.count) * s.loopCount) {
    frame_ = s.count;
    setPlaying(false);
    // Exactly the full length, which play() recognises as finished.
    elapsedMs_ = step * s.count * s.loopCount;
    if (onComplete) {
      auto self = shared_from_this();  // the callback may remove us
      // A copy, so the callback may replace onComplete while it runs.
      auto fn = onComplete;
      fn();
    }
    return;
  }
  frame_ = static_cast<int>(index % s.count) + 1;
}

void advanceSprites(const DisplayObject& root, int64_t nowMs) {
  if (root.playingSprites() == 0) return;
  // Note the sprites first: a completion callback may change the tree.
  std::vector<std::weak_ptr<DisplayObject>> sprites;
  std::vector<const DisplayObject*> stack{&root};
  while (!stack.empty()) {
    const DisplayObject* o = stack.back();
    stack.pop_back();
    if (o->kind() == DisplayKind::Sprite) {
      // Weak, so a sprite destroyed by an earlier callback is skipped.
      sprites.push_back(std::const_pointer_cast<DisplayObject>(o->shared_from_this()));
    } else if (o->kind() == DisplayKind::Group) {
      for (const auto& c : static_cast<const Group*>(o)->children())
        if (c->playingSprites() > 0) stack.push_back(c.get());
    }
  }
  for (auto& w : sprites)
    if (auto s = w.lock()) static_cast<Sprite&>(*s).advance(nowMs);
}

}  // namespace engine
