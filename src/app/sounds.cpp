/*
 * Plays effects and music through the mixer, asking the settings at each call whether sound is on
 * and how loud. Effects are loaded together on first use and kept until destruction, while music
 * is loaded when its name changes and released when it is replaced or ended. Channel 0 and sound 0
 * mean "none" throughout, so both are tested before use.
 */
#include "src/app/sounds.hpp"

#include <algorithm>

namespace quarrimo {

const char* Sounds::fileOf(Effect effect) {
  switch (effect) {
    case Effect::tapSound:
      return "tapsound.mp3";
    case Effect::toggleSound:
      return "select.mp3";
    case Effect::tapTileSound:
      return "flip2.mp3";
    case Effect::mismatchSound:
      return "mismatch.mp3";
    case Effect::myMatchSound:
      return "myMatch.mp3";
    case Effect::otherMatchSound:
      return "otherMatch.mp3";
    case Effect::countSound:
      return "count.mp3";
    case Effect::readySound:
      return "ready.mp3";
    case Effect::blastSound:
      return "blast.mp3";
    case Effect::rocketSound:
      return "TL_QM_Rocket1.mp3";
    case Effect::snailSound:
      return "TL_QM_Snail.mp3";
    case Effect::fishBonesSound:
      return "TL_QM_FishBones1.mp3";
    case Effect::appleSound:
      return "TL_QM_Apple1.mp3";
    case Effect::flashlightSound:
      return "TL_QM_Flashlight.mp3";
    case Effect::themeSound:
      return "intro_A.mp3";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new effect lacks a file.
  return "";
}

Sounds::Sounds(engine::Mixer& mixer, const Settings& settings, bool isIos5)
    : mixer_(mixer), settings_(settings), isIos5_(isIos5) {}

Sounds::~Sounds() {
  if (musicChannel_) mixer_.stop(musicChannel_);
  if (currentMusicSound_) mixer_.dispose(currentMusicSound_);
  for (engine::SoundId id : effects_)
    if (id) mixer_.dispose(id);
}

void Sounds::load() {
  if (loaded_) return;
  // Set before loading, so a file that fails leaves 0 in its slot and is not tried again.
  loaded_ = true;
  for (size_t i = 0; i < kEffectCount; ++i) {
    auto effect = static_cast<Effect>(i);
    effects_[i] = effect == Effect::themeSound ? mixer_.loadStream(fileOf(effect)) : mixer_.loadSound(fileOf(effect));
  }
}

engine::SoundId Sounds::sound(Effect effect) {
  load();
  return effects_[static_cast<size_t>(effect)];
}

bool Sounds::settingOn(const char* key) const {
  Json v = settings_.getValue(key);
  // A missing key or a value that is not a boolean counts as off.
  return v.is_boolean() ? v.get<bool>() : false;
}

float Sounds::settingVolume(const char* key) const {
  Json v = settings_.getValue(key);
  double volume = v.is_number() ? v.get<double>() : 0.5;
  // A stored 1.7 plays at 1.0 and -0.2 at 0.0; a missing volume gives 0.5.
  return static_cast<float>(std::clamp(volume, 0.0, 1.0));
}

int Sounds::playSound(engine::SoundId id) {
  load();
  if (!id) return 0;
  if (!settingOn("soundOn")) return 0;
  int channel = mixer_.findFreeChannel();
  if (!channel) return 0;
  mixer_.setVolume(channel, settingVolume("soundVolume"));
  return mixer_.play(id, {channel, 0, 0});
}

void Sounds::releaseMusic() {
  // Stop comes before dispose, so the channel is not left playing a sound that is gone. The name
  // in currentMusic_ is left to the caller.
  if (musicChannel_) mixer_.stop(musicChannel_);
  musicChannel_ = 0;
  if (currentMusicSound_) mixer_.dispose(currentMusicSound_);
  currentMusicSound_ = 0;
}

void Sounds::playMusic(const std::optional<std::string>& name) {
  load();
  const bool musicOn = settingOn("musicOn");

  if (!name) {
    if (currentMusic_) {
      releaseMusic();
      currentMusic_.reset();
    }
    return;
  }

  if (name != currentMusic_) {
    releaseMusic();
    currentMusic_ = name;
    currentMusicSound_ = isIos5_ ? mixer_.loadSound(*name) : mixer_.loadStream(*name);
  }

  const bool playing = musicChannel_ && mixer_.isPlaying(musicChannel_);
  // Calling again with the same name does not restart music that is playing. With no free channel
  // the name and sound stay current, so the next call tries again.
  if (musicOn && !playing && currentMusicSound_) {
    int channel = mixer_.findFreeChannel();
    if (!channel) return;
    mixer_.setVolume(channel, settingVolume("musicVolume"));
    musicChannel_ = mixer_.play(currentMusicSound_, {channel, -1, static_cast<int>(kMusicFadeInMs)});
  } else if (!musicOn && playing) {
    mixer_.stop(musicChannel_);
    musicChannel_ = 0;
  }
}

}  // namespace quarrimo
