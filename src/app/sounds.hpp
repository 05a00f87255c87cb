#pragma once
// The one place that plays sound: every effect loaded once, at most one piece of music,
// looped on a channel of its own. Whether and how loud comes from the current account's
// settings, read at each call.
#include <array>
#include <optional>
#include <string>

#include "engine/platform/mixer.hpp"
#include "src/app/settings.hpp"
#include "src/app/soundEffect.hpp"

namespace quarrimo {

class Sounds {
 public:
  using Effect = SoundEffect;
  static constexpr size_t kEffectCount = static_cast<size_t>(Effect::themeSound) + 1;
  static const char* fileOf(Effect effect);

  static constexpr const char* menuMusic = "QM_MUS_Menu.mp3";
  static constexpr const char* singleMusic = "ingame1.mp3";
  static constexpr const char* multiMusic = "ingame2.mp3";
  static constexpr int64_t kMusicFadeInMs = 4000;

  // isIos5: music is loaded whole on iOS 5 and later, streamed elsewhere.
  Sounds(engine::Mixer& mixer, const Settings& settings, bool isIos5);
  ~Sounds();
  Sounds(const Sounds&) = delete;
  Sounds& operator=(const Sounds&) = delete;

  // Loads every effect; later calls do nothing. Called by the first use of any operation.
  void load();
  // The loaded effect (0 when its file could not be loaded).
  engine::SoundId sound(Effect effect);

  // The channel it plays on, or 0 when nothing played (sound off, no such effect, no channel).
  int playSound(engine::SoundId sound);
  int playSound(Effect effect) { return playSound(sound(effect)); }

  // Makes the named music current and plays or stops it as musicOn says; none ends the music.
  void playMusic(const std::optional<std::string>& name = std::nullopt);

  // Music state, for screens and tests.
  const std::optional<std::string>& currentMusic() const { return currentMusic_; }
  engine::SoundId currentMusicSound() const { return currentMusicSound_; }
  int musicChannel() const { return musicChannel_; }

  engine::Mixer& mixer() { return mixer_; }

 private:
  bool settingOn(const char* key) const;
  float settingVolume(const char* key) const;
  void releaseMusic();

  engine::Mixer& mixer_;
  const Settings& settings_;
  bool isIos5_;
  bool loaded_ = false;
  std::array<engine::SoundId, kEffectCount> effects_{};
  std::optional<std::string> currentMusic_;
  engine::SoundId currentMusicSound_ = 0;
  int musicChannel_ = 0;
};

}  // namespace quarrimo
