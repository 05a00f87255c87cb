/*
 * Checks how a command line becomes a ProgramOptions, without starting the program.
 * parseCommandLine takes the arguments without a program name, fills the options through a
 * reference and puts a message beside them when it refuses. The tests go from the defaults,
 * through one long line that mixes both spellings of an option, to a table of lines that must be
 * refused. A refused line leaves the caller's options as they were.
 */
#include <gtest/gtest.h>

#include "engine/program/options.hpp"

namespace engine {
namespace {

// For arguments that should be accepted. It uses EXPECT because ASSERT returns without a value and
// so cannot be used in a function that returns one; after a failure the caller's own checks still
// run.
ProgramOptions parseOk(std::vector<std::string> args) {
  ProgramOptions o;
  std::string error;
  EXPECT_TRUE(parseCommandLine(args, o, &error)) << error;
  return o;
}

TEST(CommandLine, DefaultsWithoutArguments) {
  ProgramOptions o = parseOk({});
  EXPECT_FALSE(o.headless);
  EXPECT_FALSE(o.fast);
  // No value means that no time was asked for, which is different from --run 0.
  EXPECT_FALSE(o.runMs.has_value());
  EXPECT_TRUE(o.scene.empty());
  // An empty object rather than null, in line with the rule that --params takes only an object.
  EXPECT_EQ(o.params, Json::object());
  EXPECT_EQ(o.windowWidth, 640);
  EXPECT_EQ(o.windowHeight, 960);
  // Falls back to the assets folder of the source tree, whose path is compiled in through the
  // macro.
  EXPECT_EQ(o.assetsOrDefault(), std::string(QUARRIMO_SOURCE_DIR) + "/assets");
}

TEST(CommandLine, EveryOptionInBothForms) {
  // A value comes as the next argument or after an equals sign. The first equals sign ends the
  // option's name, so --device=platform=Android carries the value platform=Android. A value with
  // spaces, like the title, is a single argument.
  ProgramOptions o = parseOk({"--headless",
                              "--scene",
                              "menu",
                              "--params={\"a\":1}",
                              "--run",
                              "1500",
                              "--fast",
                              "--script=s.txt",
                              "--screenshot",
                              "out.png",
                              "--documents",
                              "/tmp/docs",
                              "--assets=/tmp/assets",
                              "--device",
                              "model=iPad,scale=1",
                              "--device=platform=Android",
                              "--set",
                              "game.fps=60",
                              "--set",
                              "server.server_addr=http://h:1",
                              "--config",
                              "a.json",
                              "--config=b.json",
                              "--window",
                              "480x720",
                              "--mute",
                              "--fonts",
                              "f.json",
                              "--title",
                              "Quarrimo - player 2"});
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.scene, "menu");
  EXPECT_EQ(o.params, Json({{"a", 1}}));
  // Compares an optional with a number, so a missing value fails here as well.
  EXPECT_EQ(o.runMs, 1500);
  EXPECT_TRUE(o.fast);
  EXPECT_EQ(o.scriptFile, "s.txt");
  EXPECT_EQ(o.screenshotFile, "out.png");
  EXPECT_EQ(o.documentsFolder, "/tmp/docs");
  EXPECT_EQ(o.assetsFolder, "/tmp/assets");
  EXPECT_EQ(o.assetsOrDefault(), "/tmp/assets");
  // Repeated --device lists are joined; later keys win when the list is applied.
  EXPECT_EQ(o.deviceOverrides, "model=iPad,scale=1,platform=Android");
  // Repeated --set and --config options are collected in the order given, and none replaces an
  // earlier one.
  EXPECT_EQ(o.settings, (std::vector<std::string>{"game.fps=60", "server.server_addr=http://h:1"}));
  EXPECT_EQ(o.configFiles, (std::vector<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(o.windowWidth, 480);
  EXPECT_EQ(o.windowHeight, 720);
  EXPECT_TRUE(o.mute);
  EXPECT_EQ(o.fontsFile, "f.json");
  EXPECT_EQ(o.windowTitle, "Quarrimo - player 2");
}

TEST(CommandLine, SetValueKeepsEverythingAfterTheFirstEquals) {
  // The first equals sign ends the option's name, the second ends the setting's key and the third
  // belongs to the URL. The parser checks the setting's form but stores it in one piece.
  ProgramOptions o = parseOk({"--set=social.server_url=http://x/?a=b"});
  ASSERT_EQ(o.settings.size(), 1u);
  EXPECT_EQ(o.settings[0], "social.server_url=http://x/?a=b");
}

TEST(CommandLine, RejectsMalformedInput) {
  // Two of the --params rows name a scene so that the JSON alone is at fault: an array is not an
  // object, and the other text does not parse. The third has good JSON and fails for want of a
  // scene. The --set rows show that a setting needs a section, a dot, a key and an equals sign.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"stray"},
      {"--run"},
      {"--run", "-5"},
      {"--run", "10s"},
      {"--params", "[1,2]", "--scene", "x"},
      {"--params", "{not json", "--scene", "x"},
      {"--params", "{}"},  // params without a scene
      {"--window", "640"},
      {"--window", "0x480"},
      {"--window", "axb"},
      {"--set", "novalue"},
      {"--set", "nodot=1"},
      {"--set", ".key=1"},
      {"--set", "section.=1"},
      {"--headless=yes"},
      {"--scene", ""},
      {"--script"},
      {"--title", ""},
  };
  for (const auto& args : cases) {
    ProgramOptions o;
    // A mark that differs from the default and from the scenes in the table, so a parser that
    // resets or fills the options before it fails is caught.
    o.scene = "untouched";
    std::string error;
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_FALSE(parseCommandLine(args, o, &error)) << joined;
    // A refusal must also say why, since the message is what the caller has to show.
    EXPECT_FALSE(error.empty()) << joined;
    EXPECT_EQ(o.scene, "untouched") << "a failed parse must leave the options alone: " << joined;
  }
}

}  // namespace
}  // namespace engine
