/*
 * Builds a whole social model in memory by index arithmetic over small word tables, so the same
 * time and row count give the same data. One helper turns a number into a user record. The builder
 * calls it with a different range of numbers for friends, requests and community users, and the
 * news takes its authors from the friends' range.
 */
#include "src/socialui/socialSample.hpp"

#include <array>
#include <string>

namespace quarrimo::socialui {

namespace {

constexpr std::array<const char*, 12> kFirst = {"happy",  "pink",  "brave", "sleepy", "lucky", "silly",
                                                "bouncy", "sunny", "tiny",  "jolly",  "quiet", "rusty"};
constexpr std::array<const char*, 12> kSecond = {"otter", "tiger", "panda", "robin", "koala", "moose",
                                                 "gecko", "lemur", "bison", "crane", "sloth", "yak"};
constexpr std::array<const char*, 8> kCountries = {"US", "GB", "CA", "AU", "DE", "FR", "NZ", "IE"};
constexpr std::array<const char*, 6> kMoods = {"Happy", "Sleepy", "Excited", "Hungry", "Hopeful", "Crazed"};
constexpr std::array<const char*, 6> kMessages = {"changed the mood to Happy",
                                                  "now likes Pizza best",
                                                  "is listening to Rock",
                                                  "found the super gem three times in a row on the hard board today",
                                                  "changed the favourite colour to Green",
                                                  "says hello to everyone!"};

Json sampleUser(int i, const char* status) {
  const int k = i % 12;
  // 5 and 12 share no factor, so the twelve first words meet twelve different second words, and i
  // / 12 shifts the pairing on each further round. For i = 1 the name is "pink moose"; for i = 13
  // it is "pink gecko", with " 1" added below.
  const std::string name = std::string(kFirst[k]) + " " + kSecond[(k * 5 + i / 12) % 12];
  Json meta = {{"mo", kMoods[i % kMoods.size()]}, {"gp", {{"2", {{"h", 0}}}}}};
  // The modulo terms keep each value in range for any i from 0 up. The day stops at 28, so it
  // exists in every month; i = 13 gives "2014-2-14", without leading zeros.
  return {
      {"user_id", 1000 + i},
      {"avatar_name", i < 12 ? name : name + " " + std::to_string(i / 12)},
      {"avatar_id", i % 10 + 1},
      {"background_id", (i * 3) % 10 + 1},
      {"user_status", status},
      {"country", kCountries[i % kCountries.size()]},
      {"gender", i % 2 ? "f" : "m"},
      {"birthdate", std::to_string(2013 + i % 6) + "-" + std::to_string(i % 12 + 1) + "-" + std::to_string(i % 28 + 1)},
      {"meta", meta.dump()},
      {"friend_cnt", 3 + i % 9},
      {"level", 1},
      {"reputation", 0}};
}

}  // namespace

engine::Ref<MySocialData> makeSampleSocialData(int64_t nowUnixMs, int rows) {
  auto d = std::make_shared<MySocialData>();
  d->my_profile = sampleUser(0, "NAMED");
  d->my_profile["avatar_name"] = "devtester";
  d->my_profile["user_id"] = 999;
  // User records carry meta as JSON text; the own profile also gets it in parsed form. This must
  // follow the sampleUser() call that wrote the text.
  d->my_profile["metaFields"] = Json::parse(d->my_profile["meta"].get<std::string>());
  // Every fourth friend is "SENT" instead of "APPROVED": with 12 rows, numbers 4, 8 and 12.
  for (int i = 1; i <= rows; ++i)
    d->friends.push_back({{"friend_id", 1000 + i},
                          {"friend_status", i % 4 ? "APPROVED" : "SENT"},
                          {"friend_profile", sampleUser(i, "NAMED")},
                          {"user_id", 999}});
  // Whole-number division: 12 rows give 3 requests, fewer than 4 rows give none.
  for (int i = 0; i < rows / 4; ++i) {
    const int n = 500 + i;
    d->friend_requests.push_back({{"friend_id", 1000 + n},
                                  {"friend_status", "RECEIVED"},
                                  {"friend_profile", sampleUser(n, "NAMED")},
                                  {"user_id", 999}});
  }
  // Friends use numbers 1 to rows, community users start at 200 and requests at 500, so the user
  // ids stay distinct while rows is below 200.
  for (int i = 0; i < rows; ++i) d->community_users.push_back(sampleUser(200 + i, "NAMED"));
  const int64_t now = nowUnixMs / 1000;
  for (int i = 0; i < rows; ++i) {
    // Authors run from 1 to rows, the same numbers as the friends above, so each news item comes
    // from someone in the friends list.
    const Json author = sampleUser(1 + i % std::max(1, rows), "NAMED");
    const std::string key = std::to_string(author["user_id"].get<int>());
    d->newsfeed_users[key] = author;
    // The age is i * i * 5400 + 90 seconds, so items run from newest to oldest with growing gaps:
    // item 0 reads "1 min ago", item 1 (5490 s) "1 hr ago" and item 11 (653490 s) "1 wk ago". The
    // cast comes before the products, so they are worked out in 64 bits.
    d->newsfeed.push_back({{"news_id", 70000 + i},
                           {"from_id", author["user_id"]},
                           {"msg", kMessages[i % kMessages.size()]},
                           {"timestamp", now - static_cast<int64_t>(i) * i * 5400 - 90},
                           {"avatar_id", author["avatar_id"]},
                           {"avatar_name", author["avatar_name"]},
                           {"background_id", author["background_id"]}});
  }
  // Selecting a tab fetches nothing for this model, so the ready flags are set here by hand.
  d->onDataReady = {true, true, true, true};
  return d;
}

}  // namespace quarrimo::socialui
