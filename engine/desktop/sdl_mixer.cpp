/*
 * Plays sounds through SDL_mixer, holding each one as a decoded chunk under an id. The constructor
 * either opens the audio device or leaves open_ false; in that state loading and playing answer 0,
 * yet volumes are still remembered. Channel numbers are shifted by one at each SDL_mixer call,
 * which frees 0 to mean "none" or "all channels". The destructor undoes just the steps that
 * succeeded.
 */
#include "engine/desktop/sdl_mixer.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace engine {

bool SdlMixer::soundOutputPresent(const char* pulseServer, const char* runtimeDir, const std::string& cardsFile) {
  namespace fs = std::filesystem;
  // Passing an error code keeps exists from throwing; a path that cannot be examined counts as
  // absent.
  std::error_code ec;
  // A named server is taken at its word without a socket check, since it may be on another
  // machine.
  if (pulseServer && *pulseServer) return true;
  if (runtimeDir && *runtimeDir)
    for (const char* socket : {"pulse/native", "pipewire-0"})
      if (fs::exists(fs::path(runtimeDir) / socket, ec)) return true;
  std::ifstream cards(cardsFile);
  std::string line;
  // A missing file, an empty first line and the kernel's "no soundcards" line all mean that there
  // is no card.
  return cards && std::getline(cards, line) && !line.empty() && line.find("no soundcards") == std::string::npos;
}

SdlMixer::SdlMixer(Options options) : options_(std::move(options)) {
  // Sized before the enabled test, so that channelCount and the volume calls work in a silent
  // mixer too. A count of 0 or less becomes one channel.
  volumes_.assign(std::max(1, options_.channels), 1.0f);
  if (!options_.enabled) return;
    // A driver the user chose is tried as it is; otherwise a machine without sound gets SDL's
    // silent driver, quietly.
#if defined(__linux__) && !defined(__ANDROID__)
  const bool present =
      soundOutputPresent(std::getenv("PULSE_SERVER"), std::getenv("XDG_RUNTIME_DIR"), "/proc/asound/cards");
#else
  const bool present = true;
#endif
  if (!std::getenv("SDL_AUDIODRIVER") && !present) {
    // The hint must be set before the audio subsystem starts, because SDL picks its driver then.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    if (options_.report) options_.report("audio: no sound device found; playing silently");
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    lastError_ = SDL_GetError();
    if (options_.report) options_.report("audio: " + lastError_ + "; playing silently");
    return;
  }
  subsystem_ = true;
  Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);  // a missing decoder only fails loads of its format
  if (Mix_OpenAudio(options_.frequency, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    lastError_ = Mix_GetError();
    if (options_.report) options_.report("audio: " + lastError_ + "; playing silently");
    // Undone in reverse order of opening. Clearing subsystem_ keeps the destructor from quitting
    // the subsystem a second time.
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
    return;
  }
  open_ = true;
  // SDL_mixer opens with 8 channels of its own, so without this call the higher channel numbers
  // would not exist.
  Mix_AllocateChannels(channelCount());
  for (int c = 1; c <= channelCount(); ++c) apply(c);
}

SdlMixer::~SdlMixer() {
  if (open_) {
    // Playback stops first because the chunks are freed next, and they must be freed while
    // SDL_mixer is still open.
    Mix_HaltChannel(-1);
    for (auto& [id, chunk] : chunks_) Mix_FreeChunk(static_cast<Mix_Chunk*>(chunk));
    chunks_.clear();
    Mix_CloseAudio();
    Mix_Quit();
  }
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SoundId SdlMixer::load(const std::string& path) {
  if (!open_) return 0;
  std::string full = options_.assetsFolder.empty() ? path : options_.assetsFolder + "/" + path;
  // Despite its name this call reads the other supported formats too. It converts to the opened
  // device's format, which is why loading needs open_.
  Mix_Chunk* chunk = Mix_LoadWAV(full.c_str());
  if (!chunk) {
    lastError_ = "cannot load " + full + ": " + Mix_GetError();
    return 0;
  }
  // Ids start at 1 and are not reused after dispose, so 0 can mean failure and a stale id is
  // simply not found.
  SoundId id = next_++;
  chunks_[id] = chunk;
  return id;
}

SoundId SdlMixer::loadSound(const std::string& path) { return load(path); }
SoundId SdlMixer::loadStream(const std::string& path) { return load(path); }

void SdlMixer::dispose(SoundId id) {
  auto it = chunks_.find(id);
  if (it == chunks_.end()) return;
  auto* chunk = static_cast<Mix_Chunk*>(it->second);
  // Freeing a chunk that a channel still plays would let the mixer read freed memory.
  for (int c = 0; c < channelCount(); ++c)
    if (Mix_GetChunk(c) == chunk && Mix_Playing(c)) Mix_HaltChannel(c);
  Mix_FreeChunk(chunk);
  chunks_.erase(it);
}

int SdlMixer::play(SoundId id, PlayOptions options) {
  auto it = chunks_.find(id);
  if (!open_ || it == chunks_.end()) return 0;
  // Channel 0 asks for a free one; when all are busy the search answers 0 and the range test below
  // refuses it. A channel asked for by number is taken over even if it is playing.
  int channel = options.channel != 0 ? options.channel : findFreeChannel();
  if (!validChannel(channel)) return 0;
  auto* chunk = static_cast<Mix_Chunk*>(it->second);
  // The volume is set before the start because a fade-in rises to the volume the channel has at
  // that moment.
  apply(channel);
  // The count is of repeats after the first pass: 0 plays once, 2 plays three times, and -1
  // repeats until stopped.
  int loops = options.loops < 0 ? -1 : options.loops;
  int got = options.fadeInMs > 0 ? Mix_FadeInChannel(channel - 1, chunk, loops, options.fadeInMs)
                                 : Mix_PlayChannel(channel - 1, chunk, loops);
  if (got < 0) {
    lastError_ = Mix_GetError();
    return 0;
  }
  return got + 1;
}

void SdlMixer::stop(int channel) {
  if (!open_) return;
  if (channel == 0) {
    Mix_HaltChannel(-1);
  } else if (validChannel(channel)) {
    Mix_HaltChannel(channel - 1);
  }
}

bool SdlMixer::isPlaying(int channel) const { return open_ && validChannel(channel) && Mix_Playing(channel - 1) != 0; }

int SdlMixer::findFreeChannel() const {
  if (!open_) return 0;
  for (int c = 1; c <= channelCount(); ++c)
    if (!Mix_Playing(c - 1)) return c;
  return 0;
}

void SdlMixer::setVolume(int channel, float volume) {
  volume = std::clamp(volume, 0.0f, 1.0f);
  if (channel == 0) {
    // This overwrites each channel's own volume, unlike the master volume, which leaves them as
    // they were.
    std::fill(volumes_.begin(), volumes_.end(), volume);
    for (int c = 1; c <= channelCount(); ++c) apply(c);
  } else if (validChannel(channel)) {
    volumes_[channel - 1] = volume;
    apply(channel);
  }
}

float SdlMixer::volume(int channel) const { return validChannel(channel) ? volumes_[channel - 1] : 0.0f; }

void SdlMixer::setMasterVolume(float volume) {
  // SDL_mixer 2.6 has no master volume: every channel carries its own volume × this one.
  master_ = std::clamp(volume, 0.0f, 1.0f);
  for (int c = 1; c <= channelCount(); ++c) apply(c);
}

void SdlMixer::apply(int channel) {
  if (!open_ || !validChannel(channel)) return;
  // Both factors lie in 0 to 1, so the result stays within 0 to 128: a channel at 0.5 under a
  // master of 0.5 gets 32.
  int v = static_cast<int>(std::lround(volumes_[channel - 1] * master_ * MIX_MAX_VOLUME));
  Mix_Volume(channel - 1, v);
}

}  // namespace engine
