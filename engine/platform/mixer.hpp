#pragma once
#include <cstdint>
#include <string>

namespace engine {

using SoundId = uint64_t;  // 0 = no sound (failed to load)

// Channels are numbered from 1; 0 means "none" (no free channel, nothing played).
class Mixer {
 public:
  virtual ~Mixer() = default;
  // path is relative to the assets folder, e.g. "tapsound.mp3".
  virtual SoundId loadSound(const std::string& path) = 0;   // decoded whole into memory
  virtual SoundId loadStream(const std::string& path) = 0;  // streamed while it plays
  virtual void dispose(SoundId id) = 0;

  struct PlayOptions {
    int channel = 0;  // 0: any free channel
    int loops = 0;    // extra repetitions; -1 loops forever
    int fadeInMs = 0;
  };
  // Returns the channel it plays on, or 0 when nothing played.
  virtual int play(SoundId id, PlayOptions options) = 0;
  virtual void stop(int channel) = 0;  // 0 stops every channel
  virtual bool isPlaying(int channel) const = 0;
  virtual int findFreeChannel() const = 0;  // 0 when none is free
  virtual int channelCount() const = 0;
  virtual void setVolume(int channel, float volume) = 0;  // 0.0 .. 1.0
  virtual float volume(int channel) const = 0;
  virtual void setMasterVolume(float volume) = 0;
  virtual float masterVolume() const = 0;
};

}  // namespace engine
