/*
 * Checks the two rules for what users may store or post, both against the shipped content lists.
 * isTemplateNews accepts a message only if it is a template filled in for that very name, and
 * metaProblem accepts a meta text only if it holds listed choices and well-formed game records.
 */
#include <gtest/gtest.h>

#include "server/social/content_rules.hpp"

namespace quarrimo::server {
namespace {

TEST(ContentRules, EveryTemplateFilledFromTheListsIsNewsAndNothingElseIs) {
  ContentLists lists = ContentLists::shipped();
  int accepted = 0;
  for (const auto& t : lists.newsTemplates())
    for (const auto& value : lists.profileField(t.key)->values)
      for (const auto& pronoun : lists.pronouns()) {
        auto message = lists.newsMessage(t.key, "sunny otter", pronoun, value);
        ASSERT_TRUE(message);
        EXPECT_TRUE(isTemplateNews(lists, "sunny otter", *message)) << *message;
        ++accepted;
      }
  // 144 messages. The fixed count keeps the loops from passing on empty lists, and has to change
  // along with the lists.
  EXPECT_EQ(accepted, 4 * 12 * 3);

  const char* refused[] = {
      "sunny otter is feeling lonely.",                      // not a listed mood
      "sunny otter is feeling Happy.",                       // values travel lower-cased
      "brave lion is feeling happy.",                        // somebody else's name
      "sunny otter is feeling happy. Meet me at the park!",  // anything added
      " sunny otter is feeling happy.",
      "sunny otter changed her favorite food to blue.",  // another list's value
      "sunny otter changed my favorite food to pizza.",  // not one of the pronouns
      "sunny otter is feeling %s.",
      "",
  };
  for (const char* m : refused) EXPECT_FALSE(isTemplateNews(lists, "sunny otter", m)) << m;
}

// Choices are compared with their case here, "Happy" but not "happy", the reverse of the news
// texts. Under gp the key has to be a number in text form and h a number.
TEST(ContentRules, MetaHoldsOnlyListedChoicesAndGamesPlayed) {
  ContentLists lists = ContentLists::shipped();
  struct Case {
    const char* meta;
    bool ok;
  } cases[] = {
      {"", true},
      {R"({"gp":{"2":{"h":0}}})", true},
      {R"({"mo":"Happy","co":"Green","fo":"French Fries","mu":"R&B","gp":{"2":{"h":0},"3":{"h":12}}})", true},
      {R"({"mo":"None"})", true},
      {R"({"mo":"happy"})", false},
      {R"({"mo":"Meet me at the park"})", false},
      {R"({"co":"Happy"})", false},
      {R"({"mo":3})", false},
      {R"({"nickname":"Tilly"})", false},
      {R"({"gp":{"2":{"h":"call me"}}})", false},
      {R"({"gp":{"my game":{"h":0}}})", false},
      {R"({"gp":{"2":0}})", false},
      {R"({"gp":[]})", false},
      {R"(["mo"])", false},
      {R"("Happy")", false},
      {"{not json", false},
  };
  // metaProblem returns something only when it objects, hence the negation.
  for (const auto& c : cases) EXPECT_EQ(!metaProblem(lists, c.meta), c.ok) << c.meta;
}

}  // namespace
}  // namespace quarrimo::server
