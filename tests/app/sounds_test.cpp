/*
 * Drives Sounds against in-memory fakes and checks what reaches the mixer: loads, plays, volumes
 * and stopped channels. Each test builds its own settings and recording mixer, calls playSound or
 * playMusic, then reads the mixer's record. A setting has to be written before the call it should
 * affect, because the switch and the volume are expected to be picked up at that call. A returned
 * channel of 0 means that nothing was played, and a sound id of 0 that nothing was loaded.
 */
#include <gtest/gtest.h>

#include "engine/testing/fakes.hpp"
#include "src/app/sounds.hpp"

namespace quarrimo {
namespace {

using engine::testing::MemoryCredentialStore;
using engine::testing::MemoryFileStore;
using engine::testing::RecordingMixer;

// Member order matters: members are built from top to bottom, and each one here takes those above
// it by address or as an argument. Sounds comes last, so it is also destroyed first. Its false
// argument selects the behaviour outside iOS 5.
struct Rig {
  engine::ManualClock clock;
  RecordingMixer mixer{&clock};
  MemoryFileStore files;
  MemoryCredentialStore credentials;
  Settings settings{files, credentials};
  Sounds sounds{mixer, settings, false};
};

TEST(Sounds, EffectsLoadOnceOnFirstUse) {
  Rig r;
  EXPECT_TRUE(r.mixer.loads().empty());
  r.sounds.playSound(Sounds::Effect::tapSound);
  r.sounds.playMusic(Sounds::menuMusic);
  // An effect loaded a second time by this call would push the count below past kEffectCount.
  r.sounds.load();
  size_t effects = 0;
  for (const auto& load : r.mixer.loads()) {
    if (load.path == "intro_A.mp3") {
      EXPECT_TRUE(load.stream);
    }
    // The intro counts as an effect although it is streamed; only the menu music is left out.
    if (load.path != Sounds::menuMusic) ++effects;
  }
  EXPECT_EQ(effects, Sounds::kEffectCount);
  EXPECT_EQ(r.mixer.playsOf("tapsound.mp3").size(), 1u);
  EXPECT_EQ(r.mixer.playsOf("tapsound.mp3")[0].loops, 0);
}

TEST(Sounds, EffectsFollowTheSwitchAndVolumeAtEachCall) {
  Rig r;
  int a = r.sounds.playSound(Sounds::Effect::tapSound);
  int b = r.sounds.playSound(Sounds::Effect::toggleSound);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  // No volume has been set yet, so 0.5 is the default.
  EXPECT_FLOAT_EQ(r.mixer.plays()[0].volume, 0.5f);
  EXPECT_FLOAT_EQ(r.mixer.plays()[1].volume, 0.5f);

  r.settings.setValue("soundVolume", 0.2);
  r.sounds.playSound(Sounds::Effect::countSound);
  EXPECT_FLOAT_EQ(r.mixer.plays().back().volume, 0.2f);

  r.settings.setValue("soundOn", false);
  // Taken after the switch-off, so the last check proves that the refused call left no play
  // behind, besides returning 0.
  const size_t before = r.mixer.plays().size();
  EXPECT_EQ(r.sounds.playSound(Sounds::Effect::tapSound), 0);
  EXPECT_EQ(r.mixer.plays().size(), before);
}

TEST(Sounds, AMissingEffectPlaysNothing) {
  Rig r;
  // The failure has to be arranged before the first use, since that is when the effects load.
  r.mixer.failLoadsOf("blast.mp3");
  EXPECT_EQ(r.sounds.sound(Sounds::Effect::blastSound), 0u);
  EXPECT_EQ(r.sounds.playSound(Sounds::Effect::blastSound), 0);
  EXPECT_TRUE(r.mixer.plays().empty());
}

TEST(Sounds, NoFreeChannelPlaysNothing) {
  engine::ManualClock clock;
  // Rig leaves the channel count at its default, so the objects are built by hand here with a
  // single channel. The first effect takes channel 1 and the clock is not advanced, so the second
  // effect finds none free.
  RecordingMixer mixer{&clock, 1};
  MemoryFileStore files;
  MemoryCredentialStore credentials;
  Settings settings{files, credentials};
  Sounds sounds{mixer, settings, false};
  EXPECT_EQ(sounds.playSound(Sounds::Effect::tapSound), 1);
  EXPECT_EQ(sounds.playSound(Sounds::Effect::tapSound), 0);
}

TEST(Sounds, MusicStartsLoopedWithFadeIn) {
  Rig r;
  r.settings.setValue("musicVolume", 0.3);
  r.sounds.playMusic(Sounds::menuMusic);
  auto plays = r.mixer.playsOf(Sounds::menuMusic);
  ASSERT_EQ(plays.size(), 1u);
  // Minus one repeats without end, where an effect has 0 for a single run.
  EXPECT_EQ(plays[0].loops, -1);
  EXPECT_EQ(plays[0].fadeInMs, 4000);
  EXPECT_FLOAT_EQ(plays[0].volume, 0.3f);
  EXPECT_EQ(r.sounds.musicChannel(), plays[0].channel);
  EXPECT_EQ(r.mixer.playingPath(plays[0].channel), Sounds::menuMusic);
  // Streamed outside iOS 5.
  EXPECT_TRUE(r.mixer.loads().back().stream);

  // Asking again for the music that plays changes nothing.
  r.sounds.playMusic(Sounds::menuMusic);
  EXPECT_EQ(r.mixer.playsOf(Sounds::menuMusic).size(), 1u);
  EXPECT_TRUE(r.mixer.stops().empty());
}

TEST(Sounds, SwitchingMusicStopsTheOldAtOnce) {
  Rig r;
  r.sounds.playMusic(Sounds::menuMusic);
  // Both values are read before the switch, because afterwards Sounds reports those of the new
  // music.
  const int menuChannel = r.sounds.musicChannel();
  const engine::SoundId menuSound = r.sounds.currentMusicSound();
  r.sounds.playMusic(Sounds::singleMusic);
  // The new music may be given the same channel number, so a busy channel is fine as long as it no
  // longer plays the menu music.
  EXPECT_FALSE(r.mixer.isPlaying(menuChannel) && r.mixer.playingPath(menuChannel) == Sounds::menuMusic);
  EXPECT_FALSE(r.mixer.isLoaded(menuSound));
  auto plays = r.mixer.playsOf(Sounds::singleMusic);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].fadeInMs, 4000);
  EXPECT_EQ(r.mixer.playingChannels().size(), 1u);
  EXPECT_EQ(r.sounds.currentMusic(), std::optional<std::string>(Sounds::singleMusic));
}

TEST(Sounds, MusicOffLoadsButPlaysNothingAndOnAgainRestarts) {
  Rig r;
  r.settings.setValue("musicOn", false);
  r.sounds.playMusic(Sounds::menuMusic);
  EXPECT_TRUE(r.mixer.playsOf(Sounds::menuMusic).empty());
  EXPECT_NE(r.sounds.currentMusicSound(), 0u);
  EXPECT_EQ(r.sounds.currentMusic(), std::optional<std::string>(Sounds::menuMusic));

  r.settings.setValue("musicOn", true);
  // The name is already the current one, yet it must start now: a repeated request is ignored only
  // while the music really plays.
  r.sounds.playMusic(Sounds::menuMusic);
  ASSERT_EQ(r.mixer.playsOf(Sounds::menuMusic).size(), 1u);

  // The switch off stops the channel but keeps the music; on again starts from the top.
  r.settings.setValue("musicOn", false);
  r.sounds.playMusic(Sounds::menuMusic);
  EXPECT_TRUE(r.mixer.playingChannels().empty());
  EXPECT_NE(r.sounds.currentMusicSound(), 0u);
  // Changed while the music is off, so the restart below has to use 0.8 and not the volume of the
  // first play.
  r.settings.setValue("musicVolume", 0.8);
  r.settings.setValue("musicOn", true);
  r.sounds.playMusic(Sounds::menuMusic);
  auto plays = r.mixer.playsOf(Sounds::menuMusic);
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[1].fadeInMs, 4000);
  EXPECT_FLOAT_EQ(plays[1].volume, 0.8f);
}

TEST(Sounds, NoNameEndsTheMusic) {
  Rig r;
  r.sounds.playMusic();  // nothing to end
  EXPECT_TRUE(r.mixer.stops().empty());
  r.sounds.playMusic(Sounds::menuMusic);
  const engine::SoundId sound = r.sounds.currentMusicSound();
  r.sounds.playMusic();
  EXPECT_TRUE(r.mixer.playingChannels().empty());
  EXPECT_FALSE(r.mixer.isLoaded(sound));
  EXPECT_FALSE(r.sounds.currentMusic());
  EXPECT_EQ(r.sounds.musicChannel(), 0);
  // The same music asked for again starts afresh.
  r.sounds.playMusic(Sounds::menuMusic);
  EXPECT_EQ(r.mixer.playsOf(Sounds::menuMusic).size(), 2u);
}

TEST(Sounds, MusicIsLoadedWholeOnIos5) {
  engine::ManualClock clock;
  RecordingMixer mixer{&clock};
  MemoryFileStore files;
  MemoryCredentialStore credentials;
  Settings settings{files, credentials};
  Sounds sounds{mixer, settings, true};
  sounds.playMusic(Sounds::multiMusic);
  // Stops the test before back() is called on an empty list, which would be undefined.
  ASSERT_FALSE(mixer.loads().empty());
  EXPECT_EQ(mixer.loads().back().path, Sounds::multiMusic);
  EXPECT_FALSE(mixer.loads().back().stream);
}

}  // namespace
}  // namespace quarrimo
