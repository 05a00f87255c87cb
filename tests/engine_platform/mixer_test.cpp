/*
 * Runs the SDL mixer on SDL's dummy audio driver, so channels, fades and volumes work as with a
 * sound card but nothing is heard. The fixture writes two WAV files and a broken one, then opens a
 * mixer with 32 channels on that folder. Sounds are loaded by name, played by id and steered by
 * channel number. Channels count from 1 in this class and from 0 in SDL_mixer, so direct Mix_
 * calls use one less. The remaining tests cover silent mixers, the game's own sounds and the
 * search for a sound output.
 */
#include "engine/desktop/sdl_mixer.hpp"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "temp_dir.hpp"

namespace {

// A mono 16-bit PCM WAV with a sine tone.
void writeWav(const std::string& path, int ms, int rate = 22050) {
  // At 22050 samples a second, 60 ms make 1323 samples and 3000 ms make 66150.
  int samples = rate * ms / 1000;
  // WAV numbers are little-endian, so the low byte goes first whatever the machine's own order:
  // 0x0102 in two bytes is written as 02, 01.
  auto le = [](std::ofstream& o, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) o.put(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  std::ofstream o(path, std::ios::binary);
  o << "RIFF";
  // This size counts what follows it: 36 bytes of remaining header and two bytes per sample.
  le(o, 36 + samples * 2, 4);
  o << "WAVEfmt ";
  // Length of the format block that follows: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  le(o, 16, 4);
  le(o, 1, 2);  // PCM
  le(o, 1, 2);  // mono
  le(o, rate, 4);
  // Bytes per second, then bytes per sample frame and bits per sample; all three follow from a
  // single 16-bit channel.
  le(o, rate * 2, 4);
  le(o, 2, 2);
  le(o, 16, 2);
  o << "data";
  le(o, samples * 2, 4);
  // Converting a negative double straight to an unsigned type is undefined, so the value goes
  // through int16_t first: -1 then becomes 0xffff. The peak of 8000 stays inside the 16-bit range.
  for (int i = 0; i < samples; ++i) le(o, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.05))), 2);
}

class SdlMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before the mixer opens the device. The 0 leaves a driver already chosen in the
    // environment alone.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    writeWav(assets.file("long.wav"), 3000);
    writeWav(assets.file("short.wav"), 60);
    std::ofstream(assets.file("broken.mp3")) << "not a sound";
    mixer = std::make_unique<engine::SdlMixer>(engine::SdlMixer::Options{assets.path(), 32});
    ASSERT_TRUE(mixer->audioOpen()) << mixer->lastError();
  }
  // Declared before mixer, so the mixer is destroyed first and its files are deleted after it.
  testutil::TempDir assets;
  std::unique_ptr<engine::SdlMixer> mixer;
};

TEST_F(SdlMixerTest, EffectsPlayOnDistinctChannels) {
  auto tone = mixer->loadSound("long.wav");
  ASSERT_NE(tone, 0u) << mixer->lastError();
  EXPECT_EQ(mixer->channelCount(), 32);
  // The tone lasts 3 s and still sounds during these checks, so the second play needs a channel of
  // its own.
  int a = mixer->play(tone, {});
  int b = mixer->play(tone, {});
  EXPECT_GE(a, 1);
  EXPECT_GE(b, 1);
  EXPECT_NE(a, b);
  EXPECT_TRUE(mixer->isPlaying(a));
  EXPECT_TRUE(mixer->isPlaying(b));
  int free = mixer->findFreeChannel();
  EXPECT_NE(free, a);
  EXPECT_NE(free, b);
  mixer->stop(a);
  EXPECT_FALSE(mixer->isPlaying(a));
  EXPECT_TRUE(mixer->isPlaying(b));
  mixer->stop(0);
  EXPECT_FALSE(mixer->isPlaying(b));
}

TEST_F(SdlMixerTest, AnEffectEndsByItself) {
  auto blip = mixer->loadSound("short.wav");
  int c = mixer->play(blip, {});
  ASSERT_NE(c, 0);
  // Playback runs in real time, so the test waits for the 60 ms sound to end. The limit of 10 s
  // turns a sound that hangs into a failure rather than an endless loop.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (mixer->isPlaying(c) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(mixer->isPlaying(c));
}

TEST_F(SdlMixerTest, StreamLoopsWithFadeInOnAChosenChannel) {
  auto music = mixer->loadStream("long.wav");
  ASSERT_NE(music, 0u);
  int c = mixer->play(music, {.channel = 7, .loops = -1, .fadeInMs = 4000});
  EXPECT_EQ(c, 7);
  // Channel 7 is number 6 for SDL_mixer. A fade of 4000 ms is long enough to be still under way
  // here.
  EXPECT_EQ(Mix_FadingChannel(c - 1), MIX_FADING_IN);
  // Replaying on a busy channel takes it over.
  EXPECT_EQ(mixer->play(music, {.channel = 7}), 7);
  // Channels run from 1 to 32, so 33 is refused.
  EXPECT_EQ(mixer->play(music, {.channel = 33}), 0);
}

TEST_F(SdlMixerTest, ChannelVolumeTimesMasterVolume) {
  mixer->setVolume(3, 0.5f);
  EXPECT_FLOAT_EQ(mixer->volume(3), 0.5f);
  // Passing -1 reads the volume without changing it. Full volume is 128 in SDL_mixer, so 0.5 reads
  // as 64 and a master volume of 0.5 then halves it to 32.
  EXPECT_EQ(Mix_Volume(2, -1), 64);
  mixer->setMasterVolume(0.5f);
  EXPECT_EQ(Mix_Volume(2, -1), 32);
  EXPECT_EQ(Mix_Volume(0, -1), 64);         // a channel at full volume
  EXPECT_FLOAT_EQ(mixer->volume(3), 0.5f);  // the channel keeps its own setting
  mixer->setVolume(3, 2.0f);                // clamped
  // 2.0 counts as 1.0, and 1.0 * 0.5 * 128 = 64. Raising the master volume to 1.0 brings it to
  // 128.
  EXPECT_EQ(Mix_Volume(2, -1), 64);
  mixer->setMasterVolume(1.0f);
  EXPECT_EQ(Mix_Volume(2, -1), 128);
}

TEST_F(SdlMixerTest, MissingAndBrokenFilesAndDisposedSounds) {
  EXPECT_EQ(mixer->loadSound("nothing.mp3"), 0u);
  EXPECT_FALSE(mixer->lastError().empty());
  // This file exists but holds no sound data, so here the decoding fails and not the opening.
  EXPECT_EQ(mixer->loadSound("broken.mp3"), 0u);
  EXPECT_EQ(mixer->play(0, {}), 0);
  auto tone = mixer->loadSound("long.wav");
  int c = mixer->play(tone, {});
  mixer->dispose(tone);  // stops it first rather than leave the mixer reading freed memory
  EXPECT_FALSE(mixer->isPlaying(c));
  EXPECT_EQ(mixer->play(tone, {}), 0);
  // A second dispose of the same id must find nothing left to free.
  mixer->dispose(tone);
}

TEST_F(SdlMixerTest, NoFreeChannelGivesZero) {
  auto tone = mixer->loadSound("long.wav");
  // All 32 plays start well within the 3 s of the tone, so no channel comes free before the checks
  // below.
  for (int i = 0; i < 32; ++i) ASSERT_NE(mixer->play(tone, {}), 0);
  EXPECT_EQ(mixer->findFreeChannel(), 0);
  EXPECT_EQ(mixer->play(tone, {}), 0);
}

TEST(SdlMixer, SilentWhenAudioIsOff) {
  testutil::TempDir assets;
  writeWav(assets.file("a.wav"), 100);
  // The final false keeps audio off from the start, without trying a device.
  engine::SdlMixer mixer({assets.path(), 32, 44100, false});
  EXPECT_FALSE(mixer.audioOpen());
  EXPECT_EQ(mixer.loadSound("a.wav"), 0u);
  EXPECT_EQ(mixer.play(1, {}), 0);
  EXPECT_FALSE(mixer.isPlaying(1));
  // Volumes are still remembered without audio, and loads and plays give 0, so callers need no
  // separate path for a silent machine.
  mixer.setVolume(1, 0.3f);
  mixer.setMasterVolume(0.3f);
  EXPECT_FLOAT_EQ(mixer.volume(1), 0.3f);
  mixer.stop(0);
}

TEST(SdlMixer, SilentWhenTheDeviceCannotOpen) {
  std::string saved = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  {
    // The constructor does not throw when the device fails; audioOpen and lastError tell of it.
    // The scope ends the mixer before the variable is put back.
    engine::SdlMixer mixer({"", 32});
    EXPECT_FALSE(mixer.audioOpen());
    EXPECT_FALSE(mixer.lastError().empty());
    EXPECT_EQ(mixer.loadStream("x.mp3"), 0u);
    EXPECT_EQ(mixer.findFreeChannel(), 0);
  }
  if (saved.empty())
    unsetenv("SDL_AUDIODRIVER");
  else
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
}

}  // namespace

namespace {

TEST(SdlMixer, DecodesTheGamesMp3Sounds) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string assets = std::string(QUARRIMO_SOURCE_DIR) + "/assets";
  // The sounds may be absent from a source tree, and the test is then skipped rather than failed.
  if (!std::ifstream(assets + "/tapsound.mp3")) GTEST_SKIP() << "no sounds in " << assets;
  engine::SdlMixer mixer({assets, 32});
  ASSERT_TRUE(mixer.audioOpen()) << mixer.lastError();
  auto tap = mixer.loadSound("tapsound.mp3");
  auto music = mixer.loadStream("QM_MUS_Menu.mp3");
  ASSERT_NE(tap, 0u) << mixer.lastError();
  ASSERT_NE(music, 0u) << mixer.lastError();
  // Channel 0 asks for any free channel, so the result has to be read from the return value.
  int m = mixer.play(music, {.channel = 0, .loops = -1, .fadeInMs = 4000});
  int t = mixer.play(tap, {});
  EXPECT_NE(m, 0);
  EXPECT_NE(t, 0);
  EXPECT_NE(m, t);
}

}  // namespace

namespace {

// A machine without sound: no sound server's socket and ALSA's "no soundcards". The mixer then
// takes SDL's silent driver rather than let ALSA print its errors.
TEST(SdlMixerSoundOutput, ASoundServerOrACardCountsAndNothingElse) {
  testutil::TempDir dir;
  std::ofstream(dir.file("none")) << " --- no soundcards ---\n";
  std::ofstream(dir.file("card")) << " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n";
  std::filesystem::create_directories(dir.file("run/pulse"));
  // PulseAudio keeps its socket at this place below the runtime folder. An ordinary file does
  // here, since its presence is what counts.
  std::ofstream(dir.file("run/pulse/native")) << "";
  std::filesystem::create_directories(dir.file("empty"));
  struct Case {
    const char* name;
    const char* pulse;
    // An empty runtime is passed on as a null pointer below, which is what getenv gives for an
    // unset variable.
    std::string runtime, cards;
    bool present;
  } cases[] = {
      {"nothing at all", nullptr, "", dir.file("none"), false},
      {"an empty runtime folder", nullptr, dir.file("empty"), dir.file("none"), false},
      {"no cards file", nullptr, "", dir.file("missing"), false},
      {"a PulseAudio socket", nullptr, dir.file("run"), dir.file("none"), true},
      {"PULSE_SERVER", "tcp:host", "", dir.file("none"), true},
      {"an ALSA card", nullptr, "", dir.file("card"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine::SdlMixer::soundOutputPresent(c.pulse, c.runtime.empty() ? nullptr : c.runtime.c_str(), c.cards),
              c.present)
        << c.name;
}

}  // namespace
