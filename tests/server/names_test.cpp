/*
 * Checks the name generator and the recogniser against each other, using the shipped word lists. A
 * table fixes by hand which texts count as names; the other tests draw names from a fixed-seed
 * random source and hand them back to isGeneratedName. The tests themselves say which names are
 * taken, through a predicate or a delayed answer, and so force the numbered fallback.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "server/social/names.hpp"

namespace quarrimo::server {
namespace {

// The table pins both ends of the number: 2 and 9999 pass, 1 and 10000 do not, and 042 fails for
// its leading zero. Letter case is ignored but spacing is not.
TEST(Names, OnlyWhatTheGeneratorCanMakeCountsAsAName) {
  ContentLists lists = ContentLists::shipped();
  struct Case {
    const char* name;
    bool generated;
  } cases[] = {
      {"sunny otter", true},
      {"Sunny Otter", true},
      {"sunny otter42", true},
      {"sunny otter2", true},
      {"sunny otter9999", true},
      {"sunny otter1", false},
      {"sunny otter10000", false},
      {"sunny otter042", false},
      {"sunny otter4x", false},
      {"otter sunny", false},
      {"sunny", false},
      {"sunny  otter", false},
      {"sunny otter ", false},
      {"sunny otter kid", false},
      {"stinky otter", false},
      {"sunny 42", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isGeneratedName(lists, c.name), c.generated) << c.name;
}

TEST(Names, EveryGeneratedNameIsRecognisedAlsoWhenPlainNamesRunOut) {
  ContentLists lists = ContentLists::shipped();
  std::mt19937_64 random(7);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string plain = generateName(lists, random, [](const std::string&) { return false; });
    EXPECT_TRUE(isGeneratedName(lists, plain)) << plain;
    // Every plain name taken: the generator falls back to numbered animals.
    std::string numbered = generateName(lists, random, [&](const std::string& n) {
      // Any name without a digit counts as taken, which leaves numbered ones; those are taken once
      // an earlier round has kept them, so the insert below must succeed.
      return n.find_first_of("0123456789") == std::string::npos || seen.count(n) > 0;
    });
    EXPECT_TRUE(isGeneratedName(lists, numbered)) << numbered;
    EXPECT_TRUE(seen.insert(numbered).second);
  }
}

TEST(Names, ABatchOfNamesAsksOnceForItsPlainDrawsAndOnceForNumberedOnes) {
  ContentLists lists = ContentLists::shipped();
  std::mt19937_64 random(11);
  struct Case {
    const char* what;
    bool plainTaken;
    int questions;
  };
  const Case cases[] = {{"plain names free", false, 1}, {"every plain name taken", true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int questions = 0;
    std::set<std::string> asked;
    // Answered later, as a shared store does: the names come only once every answer is in.
    std::vector<std::function<void()>> due;
    std::optional<std::vector<std::string>> drawn;
    generateNames(
        lists, random, 8,
        [&](const std::vector<std::string>& draws, std::function<void(std::vector<bool>)> answer) {
          ++questions;
          std::vector<bool> taken;
          for (const auto& n : draws) {
            asked.insert(n);
            taken.push_back(c.plainTaken && n.find_first_of("0123456789") == std::string::npos);
          }
          due.push_back([answer = std::move(answer), taken] { answer(taken); });
        },
        [&](std::vector<std::string> out) { drawn = std::move(out); });
    // An index rather than an iterator, and the callback is moved out before it runs: a second
    // question appends to `due`, and a reallocation would invalidate an iterator or destroy the
    // callable while it is running.
    for (std::size_t i = 0; i < due.size(); ++i) {
      EXPECT_FALSE(drawn);
      auto answer = std::move(due[i]);  // may ask again, growing `due`
      answer();
    }
    ASSERT_TRUE(drawn);
    const auto& names = *drawn;
    EXPECT_EQ(questions, c.questions);
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 8u);  // all different
    for (const auto& n : names) {
      EXPECT_TRUE(isGeneratedName(lists, n)) << n;
      EXPECT_TRUE(asked.count(n)) << n << " was never asked about";
      // Digits must appear exactly when the plain names were refused.
      EXPECT_EQ(n.find_first_of("0123456789") != std::string::npos, c.plainTaken) << n;
    }
  }
}

}  // namespace
}  // namespace quarrimo::server
