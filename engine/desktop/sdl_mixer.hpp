#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/platform/mixer.hpp"

namespace engine {

// Mixer on SDL_mixer. Our channels 1..N are SDL_mixer's channels 0..N-1. Streams are
// decoded into chunks too: SDL_mixer has a single music slot, which could not give each
// stream a channel of its own with its own volume and fade-in.
//
// When the audio device cannot be opened (no sound card, a server without audio) the mixer
// stays silent: loads answer 0 and nothing plays, and nothing crashes.
class SdlMixer final : public Mixer {
 public:
  struct Options {
    std::string assetsFolder;  // paths given to load* are relative to it
    int channels = 32;
    int frequency = 44100;
    bool enabled = true;  // false: stay silent without touching the audio device
    // One line when the game will be silent for want of a sound device.
    std::function<void(const std::string&)> report;
  };
  explicit SdlMixer(Options options);
  // Whether some sound output may answer on Linux: a sound server's socket or an ALSA card
  // (cardsFile: /proc/asound/cards). Without one, SDL's ALSA driver fills the terminal with the
  // library's own errors before it gives up; the mixer then takes SDL's silent driver.
  static bool soundOutputPresent(const char* pulseServer, const char* runtimeDir, const std::string& cardsFile);
  ~SdlMixer() override;
  SdlMixer(const SdlMixer&) = delete;
  SdlMixer& operator=(const SdlMixer&) = delete;

  bool audioOpen() const { return open_; }
  const std::string& lastError() const { return lastError_; }

  SoundId loadSound(const std::string& path) override;
  SoundId loadStream(const std::string& path) override;
  void dispose(SoundId id) override;
  int play(SoundId id, PlayOptions options) override;
  void stop(int channel) override;
  bool isPlaying(int channel) const override;
  int findFreeChannel() const override;
  int channelCount() const override { return static_cast<int>(volumes_.size()); }
  void setVolume(int channel, float volume) override;
  float volume(int channel) const override;
  void setMasterVolume(float volume) override;
  float masterVolume() const override { return master_; }

 private:
  SoundId load(const std::string& path);
  void apply(int channel);  // pushes channel volume × master volume to SDL_mixer
  bool validChannel(int channel) const { return channel >= 1 && channel <= channelCount(); }

  Options options_;
  bool open_ = false;
  bool subsystem_ = false;
  std::string lastError_;
  std::map<SoundId, void*> chunks_;  // Mix_Chunk*
  std::vector<float> volumes_;
  float master_ = 1.0f;
  SoundId next_ = 1;
};

}  // namespace engine
