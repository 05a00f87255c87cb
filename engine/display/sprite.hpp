#pragma once
// Frame animations from sprite sheets.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/display/display_object.hpp"

namespace engine {

// A sheet image cut into frames of frameWidth x frameHeight, numbered from 1 left to right,
// then top to bottom (the renderer finds the columns from the image's width).
class SpriteSheet {
 public:
  static Ref<SpriteSheet> make(std::string path, int frameWidth, int frameHeight, int frameCount) {
    return Ref<SpriteSheet>(new SpriteSheet(std::move(path), frameWidth, frameHeight, frameCount));
  }
  const std::string& path() const { return path_; }
  int frameWidth() const { return frameWidth_; }
  int frameHeight() const { return frameHeight_; }
  int frameCount() const { return frameCount_; }
  // The frame's rectangle in the sheet image, given the image's width in pixels of the 1x image.
  Bounds frameRect(int frame, int sheetWidth) const;

 private:
  SpriteSheet(std::string path, int w, int h, int n)
      : path_(std::move(path)), frameWidth_(w), frameHeight_(h), frameCount_(n) {}
  std::string path_;
  int frameWidth_, frameHeight_, frameCount_;
};

struct SpriteSequence {
  std::string name;
  int start = 1;       // first frame of the sheet
  int count = 1;       // frames in the sequence
  int64_t timeMs = 0;  // for the whole sequence; 0 = kDefaultFrameMs per frame
  int loopCount = 0;   // times the sequence plays; 0 = forever
};

// The sprite's box is one frame (frameWidth x frameHeight). It advances only while it is in a
// tree the loop walks (the runtime's root), from the game clock, once per frame.
class Sprite final : public DisplayObject {
 public:
  static constexpr int64_t kDefaultFrameMs = 50;

  // Without sequences the sprite has one, "default", of every frame of the sheet, forever.
  static Ref<Sprite> make(Ref<SpriteSheet> sheet, std::vector<SpriteSequence> sequences = {}) {
    return Ref<Sprite>(new Sprite(std::move(sheet), std::move(sequences)));
  }
  DisplayKind kind() const override { return DisplayKind::Sprite; }

  const Ref<SpriteSheet>& sheet() const { return sheet_; }
  const std::vector<SpriteSequence>& sequences() const { return sequences_; }
  // Adds a sequence, or replaces the one of that name (the current one keeps playing).
  void addSequence(SpriteSequence sequence);

  void play();   // from the current frame
  void pause();  // stays on the current frame
  bool isPlaying() const { return playing_; }
  // Stops and shows the named sequence's first frame. False (and no change) when unknown.
  bool setSequence(const std::string& name);
  const std::string& sequence() const;
  // 1-based within the current sequence.
  int frame() const { return frame_; }
  void setFrame(int frameInSequence);
  // 1-based frame of the sheet being shown.
  int currentFrame() const;

  // Called once when a sequence with a finite loopCount has played out (the sprite stops on
  // its last frame).
  std::function<void()> onComplete;

  // The loop calls this once per frame with the clock's time.
  void advance(int64_t nowMs);

  Bounds localBounds() const override {
    return {0, 0, static_cast<double>(sheet_->frameWidth()), static_cast<double>(sheet_->frameHeight())};
  }

 private:
  Sprite(Ref<SpriteSheet> sheet, std::vector<SpriteSequence> sequences);
  const SpriteSequence& seq() const { return sequences_[seqIndex_]; }
  int64_t frameMs() const;
  void setPlaying(bool playing);

  Ref<SpriteSheet> sheet_;
  std::vector<SpriteSequence> sequences_;
  size_t seqIndex_ = 0;
  bool playing_ = false;
  int frame_ = 1;
  int64_t elapsedMs_ = 0;   // play time in the current sequence since frame 1 of loop 1
  int64_t lastNowMs_ = -1;  // -1: the next advance only notes the time
};

// Advances every playing sprite in the tree (the loop's sprite phase); a sprite started during
// the pass (by another's onComplete) starts with the next one.
void advanceSprites(const DisplayObject& root, int64_t nowMs);

}  // namespace engine
