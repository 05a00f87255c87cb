/*
 * Tests the script parser and the script runner, the runner against a fake host instead of a real
 * game. The parser tests turn text into commands or numbered errors and look at the fields. The
 * runner tests parse a short script, hand it to a ScriptRunner with a FakeHost and step it, mostly
 * in frames of 33 ms. The host stamps its log entries with its own clock, the same value that
 * runFrames passes to the runner, so a comparison of the log checks both the order of actions and
 * their frame.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/program/script.hpp"

namespace engine {
namespace {

TEST(ScriptParser, ReadsEveryCommand) {
  Script s;
  std::vector<std::string> errors;
  ASSERT_TRUE(
      parseScript("# start\n"
                  "wait 500\n"
                  "\n"
                  "tap easyBtn\n"
                  "tap \"SINGLE PLAYER\"\n"
                  "tap \"say \\\"hi\\\"\"\n"
                  "tap id \"carhappy fox\"\n"
                  "tap id\n"
                  "  touch 160 240.5  \n"
                  "key back\n"
                  "type hello world\n"
                  "type \"  padded \"\n"
                  "screenshot out/a.png\n",
                  s, &errors))
      << (errors.empty() ? "" : errors[0]);
  using K = ScriptCommand::Kind;
  // The comment and the blank line give no command, so 13 lines of text leave 11. This is an
  // assertion that stops the test, because the lines below index into the list.
  ASSERT_EQ(s.commands.size(), 11u);
  EXPECT_EQ(s.commands[0].kind, K::Wait);
  EXPECT_EQ(s.commands[0].ms, 500);
  EXPECT_EQ(s.commands[0].line, 2);
  // A bare word after "tap" is an id, a quoted one is text seen on screen.
  EXPECT_EQ(s.commands[1].kind, K::TapId);
  EXPECT_EQ(s.commands[1].text, "easyBtn");
  EXPECT_EQ(s.commands[2].kind, K::TapText);
  EXPECT_EQ(s.commands[2].text, "SINGLE PLAYER");
  EXPECT_EQ(s.commands[3].text, "say \"hi\"");
  // An id with a space is quoted after the word "id"; a bare "id" is still an id of its own.
  EXPECT_EQ(s.commands[4].kind, K::TapId);
  EXPECT_EQ(s.commands[4].text, "carhappy fox");
  EXPECT_EQ(s.commands[5].kind, K::TapId);
  EXPECT_EQ(s.commands[5].text, "id");
  // Drops the two id commands just checked, so the touch moves from index 6 to 4 and the later
  // ones move down by two as well.
  s.commands.erase(s.commands.begin() + 4, s.commands.begin() + 6);
  EXPECT_EQ(s.commands[4].kind, K::Touch);
  EXPECT_DOUBLE_EQ(s.commands[4].x, 160);
  EXPECT_DOUBLE_EQ(s.commands[4].y, 240.5);
  EXPECT_EQ(s.commands[5].kind, K::Key);
  EXPECT_EQ(s.commands[5].text, "back");
  EXPECT_EQ(s.commands[6].kind, K::Type);
  // Without quotes the rest of the line is typed, inner space included; quotes are what keeps the
  // spaces at the ends, as the next command shows.
  EXPECT_EQ(s.commands[6].text, "hello world");
  EXPECT_EQ(s.commands[7].text, "  padded ");
  EXPECT_EQ(s.commands[8].kind, K::Screenshot);
  EXPECT_EQ(s.commands[8].text, "out/a.png");
  EXPECT_EQ(s.commands[8].line, 13);
}

TEST(ScriptParser, ReportsEveryBadLineWithItsNumber) {
  // Covers missing, surplus and malformed arguments, an unclosed quote, an empty id and an unknown
  // command.
  const std::vector<std::string> bad = {
      "wait",           "wait -1",     "wait 1.5",         "wait soon",   "tap",        "tap two words",
      "tap \"unclosed", "tap \"a\" b", "tap id two words", "tap id \"\"", "touch 1",    "touch 1 2 3",
      "touch x 2",      "key",         "key a b",          "type",        "screenshot", "jump 3",
  };
  for (const std::string& line : bad) {
    Script s;
    std::vector<std::string> errors;
    EXPECT_FALSE(parseScript("wait 1\n" + line + "\n", s, &errors)) << line;
    ASSERT_EQ(errors.size(), 1u) << line;
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(errors[0].rfind("line 2: ", 0), 0u) << errors[0];
  }
}

// Records what the script does, frame by frame.
class FakeHost : public ScriptHost {
 public:
  std::map<std::string, std::pair<double, double>> ids, texts;
  std::vector<std::string> log;
  // Set by the test's frame loop; it is both the runner's time and the stamp in the log.
  int64_t now = 0;
  bool typeWorks = true;

  // A miss fills in why and leaves x and y as they were. Nothing is logged for a lookup, so a
  // failed tap leaves no trace in the log.
  bool locateId(const std::string& id, double& x, double& y, std::string* why) override {
    auto it = ids.find(id);
    if (it == ids.end()) {
      *why = "no object with id " + id;
      return false;
    }
    x = it->second.first;
    y = it->second.second;
    return true;
  }
  bool locateText(const std::string& text, double& x, double& y, std::string* why) override {
    auto it = texts.find(text);
    if (it == texts.end()) {
      *why = "no text " + text;
      return false;
    }
    x = it->second.first;
    y = it->second.second;
    return true;
  }
  void touch(Phase phase, double x, double y) override {
    // Coordinates are cut to whole numbers to keep the expected strings short.
    log.push_back(std::to_string(now) + (phase == Phase::Began ? " began " : " ended ") + std::to_string(int(x)) + "," +
                  std::to_string(int(y)));
  }
  bool key(const std::string& name, std::string*) override {
    log.push_back(std::to_string(now) + " key " + name);
    return true;
  }
  bool type(const std::string& text, std::string* why) override {
    // A refused text is not logged, so a log shows only what was really typed.
    if (!typeWorks) {
      *why = "no focused text field";
      return false;
    }
    log.push_back(std::to_string(now) + " type " + text);
    return true;
  }
  void screenshot(const std::string& file, int) override { log.push_back(std::to_string(now) + " shot " + file); }
};

Script parsed(const std::string& text) {
  Script s;
  std::vector<std::string> errors;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(parseScript(text, s, &errors));
  return s;
}

// Runs frames of 33 ms until the runner is done (or a limit).
void runFrames(ScriptRunner& runner, FakeHost& host, int maxFrames = 1000) {
  // The limit, 1000 frames or 33 seconds of game time, keeps a runner that never finishes from
  // hanging the test.
  for (int i = 0; i < maxFrames && !runner.done(); ++i) {
    // The update comes before the clock moves, so the first frame is at 0.
    runner.update(host.now);
    host.now += 33;
  }
}

TEST(ScriptRunner, CarriesOutCommandsInOrderOnTheGameClock) {
  FakeHost host;
  host.ids["play"] = {100, 200};
  host.texts["OK"] = {50, 60};
  // The first tap takes the frames at 0 and 33, so the wait starts at 66 and is over at 166; the
  // first frame after that is 198. The key uses no frame of its own, which is why the touch also
  // begins at 264.
  ScriptRunner runner(parsed("tap play\nwait 100\ntap \"OK\"\nkey back\ntouch 5 6\nscreenshot a.png\n"), host);
  runFrames(runner, host);
  EXPECT_FALSE(runner.failed());
  // A tap ends in the frame after it began; the wait counts from the frame it starts in.
  EXPECT_EQ(host.log,
            (std::vector<std::string>{"0 began 100,200", "33 ended 100,200", "198 began 50,60", "231 ended 50,60",
                                      "264 key back", "264 began 5,6", "297 ended 5,6", "330 shot a.png"}));
}

TEST(ScriptRunner, AScreenshotIsOfTheFrameBeforeTheLinesAfterIt) {
  FakeHost host;
  host.ids["play"] = {100, 200};
  // The key and b.png share the frame at 99, but c.png has to wait for 132 because a screenshot
  // ends the work of its frame.
  ScriptRunner runner(parsed("screenshot a.png\ntap play\nkey back\nscreenshot b.png\nscreenshot c.png\n"), host);
  runFrames(runner, host);
  EXPECT_FALSE(runner.failed());
  // A press in the frame of a.png would be drawn into it; what came before b.png is in it.
  EXPECT_EQ(host.log, (std::vector<std::string>{"0 shot a.png", "33 began 100,200", "66 ended 100,200", "99 key back",
                                                "99 shot b.png", "132 shot c.png"}));
}

TEST(ScriptRunner, ALineThatCannotBeCarriedOutFailsTheRunAndTheRestStillRuns) {
  FakeHost host;
  host.typeWorks = false;
  // Both taps name something the host does not know and typing is switched off, so only the last
  // line can succeed. It still runs at 0: failed lines use up no frame.
  ScriptRunner runner(parsed("tap missing\ntap \"Nowhere\"\ntype abc\nkey back\n"), host);
  runFrames(runner, host);
  ASSERT_TRUE(runner.failed());
  ASSERT_EQ(runner.failures().size(), 3u);
  EXPECT_NE(runner.failures()[0].find("line 1"), std::string::npos);
  EXPECT_NE(runner.failures()[0].find("missing"), std::string::npos);
  EXPECT_NE(runner.failures()[1].find("line 2"), std::string::npos);
  EXPECT_NE(runner.failures()[2].find("line 3"), std::string::npos);
  EXPECT_EQ(host.log, (std::vector<std::string>{"0 key back"}));
}

TEST(ScriptRunner, IsNotDoneUntilTheLastWaitHasPassed) {
  FakeHost host;
  ScriptRunner runner(parsed("wait 1000\n"), host);
  // Times are passed by hand to hit the exact limit. The first update starts the wait at 0, so 999
  // is too early and 1000 is enough.
  runner.update(0);
  EXPECT_FALSE(runner.done());
  runner.update(999);
  EXPECT_FALSE(runner.done());
  runner.update(1000);
  EXPECT_TRUE(runner.done());
}

}  // namespace
}  // namespace engine
