/*
 * Pins down the content lists from two sides: the lists the program ships, compared with exact
 * keys, titles and sentences, and the JSON loader, fed a small document that is broken in one
 * place at a time. The first two tests each load the shipped lists afresh, so no state passes
 * between tests. A change to the shipped wording, the order of the fields or the text of a refusal
 * has to be matched here.
 */
#include <gtest/gtest.h>

#include "src/social/contentLists.hpp"

namespace quarrimo {
namespace {

using nlohmann::json;

TEST(ContentLists, ShippedListsHoldTheFourProfileFieldsWithTwelveChoicesEach) {
  ContentLists lists = ContentLists::shipped();
  std::vector<std::string> keys;
  for (const auto& f : lists.profileFields()) {
    keys.push_back(f.key);
    EXPECT_EQ(f.values.size(), 12u) << f.key;
    EXPECT_EQ(f.values.front(), "None") << f.key;
    // Stops the test at the first field without a news template, since a profile field and its
    // template are tied by the same key.
    ASSERT_NE(lists.newsTemplate(f.key), nullptr) << f.key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"mo", "co", "fo", "mu"}));
  EXPECT_TRUE(lists.isProfileValue("mo", "Relieved"));
  EXPECT_TRUE(lists.isProfileValue("mu", "R&B"));
  EXPECT_FALSE(lists.isProfileValue("mo", "relieved"));  // exactly as listed
  EXPECT_FALSE(lists.isProfileValue("co", "Happy"));     // another list's value
  // "None" opens every shipped list, so it is the unknown key that gets this refused, not the
  // value.
  EXPECT_FALSE(lists.isProfileValue("gp", "None"));
  EXPECT_EQ(lists.profileField("co")->title, "Fave Color");
  EXPECT_EQ(lists.profileField("co")->viewTitle, "Favorite Color");
}

TEST(ContentLists, NewsMessagesFillNamePronounAndLowerCasedValue) {
  ContentLists lists = ContentLists::shipped();
  struct Case {
    const char* key;
    const char* gender;
    const char* value;
    const char* message;
  } cases[] = {
      {"mo", "f", "Happy", "sunny otter is feeling happy."},
      {"fo", "f", "Pizza", "sunny otter changed her favorite food to pizza."},
      {"fo", "m", "French Fries", "sunny otter changed his favorite food to french fries."},
      {"co", "", "Blue", "sunny otter changed their favorite color to blue."},
      {"mu", "M", "R&B", "sunny otter changed their favorite music to r&b."},
  };
  // Gender codes match by exact case: "m" gives "his", while "M" and the empty code both fall back
  // to "their". The mood sentence has no pronoun in it, so the "her" passed for it leaves no
  // trace.
  for (const auto& c : cases)
    EXPECT_EQ(lists.newsMessage(c.key, "sunny otter", lists.pronounFor(c.gender), c.value),
              std::optional<std::string>(c.message))
        << c.key << " " << c.value;
  EXPECT_EQ(lists.newsMessage("gp", "sunny otter", "her", "x"), std::nullopt);
  EXPECT_EQ(lists.pronouns(), (std::vector<std::string>{"his", "her", "their"}));
  EXPECT_EQ(lists.gender("f")->label, "Female");
}

TEST(ContentLists, MalformedListsAreRefusedWithTheReason) {
  json good = json::parse(R"({
      "profile_fields": [{"key": "mo", "title": "Mood", "view_title": "Mood", "values": ["None", "Sad"]}],
      "default_value": "None",
      "genders": [{"code": "f", "label": "Female", "pronoun": "her"}],
      "other_pronoun": "their",
      "games": [{"game_id": "1", "name": "Ferrowick", "internal_name": "ferrowick", "version": "1.00"},
                {"game_id": "2", "name": "Quarrimo", "internal_name": "moxel", "version": "1.00"}],
      "news_templates": [{"key": "mo", "text": "%s is feeling %s.", "fills": ["name", "value"]}],
      "name_words": {"adjectives": ["sunny"], "animals": ["otter"], "number_min": 2, "number_max": 9}
    })");
  std::string error;
  // The unbroken document must load first; otherwise the refusals below could come from something
  // other than the one changed value.
  ASSERT_TRUE(ContentLists::fromJson(good, &error)) << error;

  struct Case {
    const char* pointer;
    json value;
    // A fragment looked for inside the error, not the whole message. For example, "%s is feeling."
    // has one %s against the two fills name and value, and a number_max of 1 lies below the
    // number_min of 2.
    const char* reason;
  } cases[] = {
      {"/profile_fields/0/values", json::array({"Sad", "None"}), "default value first"},
      {"/news_templates/0/text", "%s is feeling.", "one %s per fill"},
      {"/news_templates/0/fills/1", "colour", "unknown fill"},
      {"/news_templates/0/key", "fo", "unknown field"},
      {"/name_words/animals/0", "Otter", "lower-case"},
      {"/name_words/adjectives/0", "very sunny", "lower-case"},
      {"/name_words/number_max", 1, "number_min"},
      {"/other_pronoun", "", "non-empty text"},
      {"/games/1/game_id", "1", "listed twice"},
      {"/games/0/name", "", "non-empty text"},
  };
  for (const auto& c : cases) {
    // A new copy for each case keeps the faults from piling up.
    json bad = good;
    bad[json::json_pointer(c.pointer)] = c.value;
    // Emptied so that a reason left by the previous case cannot satisfy the search below.
    error.clear();
    EXPECT_FALSE(ContentLists::fromJson(bad, &error)) << c.pointer;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.pointer << ": " << error;
  }
  // The table can only replace values, so a key that is absent altogether is tried separately.
  json missing = good;
  missing.erase("genders");
  EXPECT_FALSE(ContentLists::fromJson(missing, &error));
  EXPECT_NE(error.find("genders"), std::string::npos) << error;
}

}  // namespace
}  // namespace quarrimo
