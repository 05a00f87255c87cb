// The parent gate in front of every link out: the feedback mail, the upgrade link, and a scan
// that no other code reaches the platform's URL opener.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/display/find.hpp"
#include "src/app/configValues.hpp"
#include "src/ui/linkOut.hpp"
#include "tests/menu/menuRig.hpp"

namespace quarrimo::testing {
namespace {

const Json kSignedIn = {{"showNeedsAction", false}, {"showNetworkDown", false}};

// Searches from the stage, so the gate is found wherever it hangs in the tree; null means it is
// closed.
bool gateShown(MenuRig& rig) { return engine::findById(rig.harness.runtime().stage(), ParentGate::kId) != nullptr; }

// Takes two-digit numbers only: 47 presses digit 4, then digit 7. There is no confirming key, as
// the gate judges the answer once the second digit is in.
void typeNumber(MenuRig& rig, int n) {
  rig.harness.tapId("parentGate_digit" + std::to_string(n / 10));
  rig.harness.tapId("parentGate_digit" + std::to_string(n % 10));
  rig.harness.advance(50);
}

// Feedback "Ok" as a player would press it; the gate then asks for 47.
void askForFeedback(MenuRig& rig) {
  // The source must be fixed before the gate opens, because that is when the number is drawn.
  rig.app->linkOut().setNumberSource([] { return 47; });
  rig.openMenu(kSignedIn);
  rig.harness.tapId("feedbackBtn");
  rig.harness.advance(50);
  auto& alerts = rig.harness.runtime().alerts();
  // A failed ASSERT leaves only this helper, not the calling test, so the callers' own checks
  // still run after it.
  ASSERT_EQ(alerts.openCount(), 1u);
  alerts.press(alerts.top(), 1);
  rig.harness.advance(50);
}

TEST(ParentGate, FeedbackMailOpensOnlyAfterTheNumberIsTyped) {
  MenuRig rig;
  askForFeedback(rig);
  ASSERT_TRUE(gateShown(rig));
  EXPECT_TRUE(rig.harness.hasText("Type the number"));
  EXPECT_TRUE(rig.harness.hasText("forty-seven"));
  EXPECT_TRUE(rig.fakes().urls->opened().empty());

  // The gate takes the touches meant for the menu below it.
  EXPECT_NE(rig.harness.whyNotTappable(rig.harness.byId("singleBtn")).find("covered"), std::string::npos);

  typeNumber(rig, 47);
  EXPECT_FALSE(gateShown(rig));
  ASSERT_EQ(rig.fakes().urls->opened().size(), 1u);
  // rfind with position 0 can match only at the start, so this asks whether the link begins with
  // mailto:.
  EXPECT_EQ(rig.fakes().urls->opened()[0].rfind("mailto:", 0), 0u);
  EXPECT_EQ(rig.harness.runtime().alerts().openCount(), 0u) << "an opened link needs no word";
}

TEST(ParentGate, AMailLinkThatCannotBeOpenedIsToldWithTheAddress) {
  MenuRig rig;
  // The opener still records the link but reports failure, which is why one opened link is
  // expected below along with an alert.
  rig.fakes().urls->setResult(false);
  askForFeedback(rig);
  typeNumber(rig, 47);
  ASSERT_EQ(rig.fakes().urls->opened().size(), 1u);
  auto& alerts = rig.harness.runtime().alerts();
  ASSERT_EQ(alerts.openCount(), 1u);
  const std::string address = config::text(rig.app->config(), "game", "feedback_address", "");
  // An empty address would be found in any message and make the later search for it pass without
  // proof.
  ASSERT_FALSE(address.empty());
  EXPECT_NE(alerts.top()->message().find("could not be opened"), std::string::npos) << alerts.top()->message();
  EXPECT_NE(alerts.top()->message().find(address), std::string::npos) << alerts.top()->message();
  alerts.press(alerts.top(), 1);
  rig.harness.advance(50);
  EXPECT_EQ(alerts.openCount(), 0u);
}

TEST(ParentGate, ThreeWrongAnswersOrCancelCloseItAndNothingOpens) {
  // Every case faces the number 47. 74 has its digits swapped and 46 is one off, so near misses
  // must count as wrong too.
  struct Case {
    const char* name;
    std::vector<int> answers;
    bool cancel;
    bool opened;
  } cases[] = {
      {"three wrong", {74, 46, 11}, false, false},
      {"two wrong then right", {74, 46, 47}, false, true},
      {"cancel", {}, true, false},
      {"one wrong then cancel", {40}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so wrong answers and opened links do not carry over.
    MenuRig rig;
    askForFeedback(rig);
    for (size_t i = 0; i < c.answers.size(); ++i) {
      // Checked before each answer, so a gate that closes too early is caught: with 74, 46, 11 it
      // must still be there for the 11 and be gone after it.
      ASSERT_TRUE(gateShown(rig)) << "answer " << i;
      typeNumber(rig, c.answers[i]);
    }
    if (c.cancel) {
      ASSERT_TRUE(gateShown(rig));
      rig.harness.tapId("parentGate_cancel");
      rig.harness.advance(50);
    }
    EXPECT_FALSE(gateShown(rig));
    // Two wrong answers do not lock the gate: 47 as the third try still opens the link.
    EXPECT_EQ(rig.fakes().urls->opened().size(), c.opened ? 1u : 0u);
    // The menu works again once the gate is gone.
    EXPECT_TRUE(rig.harness.whyNotTappable(rig.harness.byId("singleBtn")).empty());
  }
}

TEST(ParentGate, AWrongAnswerSaysSoAndTheBackKeyClosesTheGate) {
  MenuRig rig;
  askForFeedback(rig);
  typeNumber(rig, 74);
  EXPECT_TRUE(rig.harness.hasText("Not quite. Try again."));
  EXPECT_EQ(rig.app->linkOut().gate()->wrongAnswers(), 1);
  // The second wrong answer changes the wording, since one try is left before the gate closes.
  typeNumber(rig, 44);
  EXPECT_TRUE(rig.harness.hasText("Not quite. One more try."));
  rig.harness.pressKey("back");
  rig.harness.advance(50);
  EXPECT_FALSE(gateShown(rig));
  EXPECT_TRUE(rig.fakes().urls->opened().empty());
  EXPECT_EQ(rig.fakes().device->exitRequests(), 0);  // the back key went to the gate, not the menu
}

TEST(ParentGate, NumbersAreAskedInWords) {
  struct Case {
    int n;
    const char* words;
  } cases[] = {{47, "forty-seven"}, {21, "twenty-one"}, {99, "ninety-nine"}, {13, "thirteen"}, {80, "eighty"}};
  for (const auto& c : cases) EXPECT_EQ(ParentGate::numberWords(c.n), c.words);
  // Drawn numbers are always two words.
  MenuRig rig;
  // No number source is set here, so the gate draws its own numbers; 200 draws make a bad one
  // likely to show.
  for (int i = 0; i < 200; ++i) {
    bool ignored = false;
    // The callback writes to a variable of this loop pass, so it has to run before the pass ends;
    // cancel() calls it at once, as the last check shows.
    rig.app->linkOut().open("https://x.example", [&](LinkOut::Outcome) { ignored = true; });
    const int n = rig.app->linkOut().gate()->number();
    // Both bounds and the remainder matter: 13 and 80 are single words, while 21 to 99 without the
    // round tens always gives a tens word and a units word.
    EXPECT_TRUE(n >= 21 && n <= 99 && n % 10 != 0) << n;
    rig.app->linkOut().gate()->cancel();
    EXPECT_TRUE(ignored);
  }
}

// Whatever screen a link sits on, it leaves through LinkOut: nothing else in the game may call
// the platform's URL opener.
TEST(ParentGate, NoCodeButTheGateReachesTheUrlOpener) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(QUARRIMO_SOURCE_DIR) / "src";
  std::vector<std::string> callers;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // A plain text search, so even a comment or an include naming either string counts as a
    // caller, in headers as well as sources.
    if (text.str().find("urls->") != std::string::npos || text.str().find("UrlOpener") != std::string::npos)
      callers.push_back(fs::relative(entry.path(), src).string());
  }
  // Exact equality works both ways: another file in the list fails, and so does linkOut.cpp
  // missing from it, for instance after being renamed.
  EXPECT_EQ(callers, std::vector<std::string>{"ui/linkOut.cpp"});
}

}  // namespace
}  // namespace quarrimo::testing
