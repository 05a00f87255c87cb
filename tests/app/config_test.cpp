/*
 * Exercises the configuration tree from loading to typed reads. Loading takes a base file, then
 * further files, then key=value settings, with later sources overriding earlier ones, and the
 * getters in config:: supply a fallback when a key is missing or has the wrong type. File access
 * goes through a reader function, so the merge and refusal tests feed text from memory, while the
 * tests of the shipped file read it from disk. Refused input must give a reason along with the
 * failure.
 */
#include <gtest/gtest.h>

#include <map>

#include "src/app/config.hpp"
#include "src/app/configValues.hpp"

namespace quarrimo {
namespace {

// Files by path, so that the loader's reading stays out of the test.
struct Files {
  std::map<std::string, std::string> texts;
  TextReader reader() const {
    // The reader holds a pointer to this Files object, so the object must outlive it. An unknown
    // path yields nullopt, which keeps a missing file distinct from an empty one.
    return [this](const std::string& path) -> std::optional<std::string> {
      auto it = texts.find(path);
      if (it == texts.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Loads the default file with no further sources. A failed load is recorded with EXPECT because
// ASSERT cannot be used in a function that returns a value; the empty object then gives the caller
// a tree to go on with.
Json shipped() {
  std::string error;
  auto tree = loadConfig(
      {defaultConfigFile(), {}, {}},
      [](const std::string& path) -> std::optional<std::string> {
        // Binary mode passes on the bytes as stored, without the newline translation some
        // platforms apply to text files.
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return std::nullopt;
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        return text;
      },
      &error);
  EXPECT_TRUE(tree) << error;
  return tree ? *tree : Json::object();
}

TEST(Config, ShippedFileHoldsTheDocumentedDefaults) {
  Json app = shipped();
  EXPECT_EQ(app["content"]["width"], 320);
  EXPECT_EQ(app["content"]["height"], 480);
  EXPECT_EQ(app["content"]["fps"], 30);
  EXPECT_EQ(app["social"]["news_item_count"], 20);
  EXPECT_EQ(app["social"]["random_user_count"], 10);
  EXPECT_EQ(app["game"]["game_id"], "2");
  EXPECT_EQ(app["game"]["firstScene"], "menu");
  EXPECT_EQ(app["game"]["game_name"], "moxel");
  EXPECT_EQ(app["game"]["single_player"]["friend_refresh_rate"], 60);
  EXPECT_EQ(app["communications"]["networkCheckTimeout"], 2);
  EXPECT_EQ(app["crosspromote"]["this_game"], "quarrimo");
  EXPECT_FALSE(app["server"].contains("ssl"));
  // Deployment values have the shapes the peers expect.
  const std::string secret = app["server"]["secret_key"];
  // Length and alphabet are checked instead of the value, so another key of the same shape also
  // passes.
  EXPECT_EQ(secret.size(), 19u);
  for (char c : secret) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << secret;
  for (const char* kind : {"simulator", "iphone", "android"}) {
    const std::string key = app["analytics"]["flurry"][kind];
    EXPECT_EQ(key.size(), 20u) << kind;
    for (char c : key) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << key;
  }
  // Only the records the game reads.
  for (auto it = app.begin(); it != app.end(); ++it)
    EXPECT_NE(std::find(configSections().begin(), configSections().end(), it.key()), configSections().end())
        << it.key();
}

TEST(Config, FallbacksApplyWhenKeysAreMissingOrMistyped) {
  const Json shippedTree = shipped();
  // The shipped values differ from the fallbacks checked further down (60 against 3, 20 against
  // 40, 2 against 3), so these three lines prove that the getters read the tree.
  EXPECT_EQ(config::friendRefreshRate(shippedTree), 60);
  EXPECT_EQ(config::newsItemCount(shippedTree), 20);
  EXPECT_EQ(config::networkCheckTimeout(shippedTree), 2);

  struct Case {
    const char* name;
    Json tree;
  };
  // The same fallbacks must come out however much of the tree is unusable. Values are not
  // converted: the text "20" does not count as a number, nor 1 as a boolean. Where single_player
  // is the number 60 there is no object to look into, so friendRefreshRate gives 3.
  const Case cases[] = {
      {"empty tree", Json::object()},
      {"not even an object", Json::array()},
      {"sections present, keys missing",
       {{"social", Json::object()},
        {"game", {{"single_player", Json::object()}}},
        {"communications", Json::object()},
        {"server", Json::object()},
        {"crosspromote", Json::object()}}},
      {"wrong types",
       {{"social", {{"news_item_count", "20"}, {"random_user_count", nullptr}, {"default_country_code", 7}}},
        {"game", {{"single_player", 60}}},
        {"communications", {{"networkCheckTimeout", "2"}, {"retryTestNetworkInterval", false}}},
        {"server", {{"debug_install_tracking", "yes"}}},
        {"crosspromote", {{"is_amazon_store", 1}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config::friendRefreshRate(c.tree), 3);
    EXPECT_EQ(config::randomUserCount(c.tree), 10);
    EXPECT_EQ(config::newsItemCount(c.tree), 40);
    EXPECT_EQ(config::defaultCountryCode(c.tree), "US");
    EXPECT_EQ(config::networkCheckTimeout(c.tree), 3);
    EXPECT_EQ(config::retryTestNetworkInterval(c.tree), 60);
    EXPECT_FALSE(config::debugInstallTracking(c.tree));
    EXPECT_FALSE(config::isAmazonStore(c.tree));
    EXPECT_EQ(config::contentWidth(c.tree), 320);
    EXPECT_EQ(config::contentFps(c.tree), 30);
  }
}

TEST(Config, LaterSourcesWin) {
  Files files;
  files.texts["base.json"] =
      R"({"server": {"server_addr": "127.0.0.1:8080", "secret_key": "abc"}, "game": {"version": "1.00", "single_player": {"friend_refresh_rate": 60}}})";
  files.texts["deploy.json"] =
      R"({"server": {"server_addr": "10.0.0.5:80", "ssl": true}, "game": {"single_player": {"friend_refresh_rate": null}}})";
  std::string error;
  // All three sources give server_addr, and the setting's port 9000 survives because settings are
  // applied after the files.
  auto tree = loadConfig({"base.json", {"deploy.json"}, {"server.server_addr=127.0.0.1:9000", "game.version=1.5"}},
                         files.reader(), &error);
  ASSERT_TRUE(tree) << error;
  Json& app = *tree;
  EXPECT_EQ(app["server"]["server_addr"], "127.0.0.1:9000");  // not JSON: kept as text
  EXPECT_EQ(app["server"]["secret_key"], "abc");              // untouched by the merge
  EXPECT_EQ(app["server"]["ssl"], true);
  EXPECT_EQ(app["game"]["version"], 1.5);  // JSON: a number
  // A null in a later file deletes the key instead of storing null. The getter therefore returns
  // its fallback of 3, not the 60 from the base file.
  EXPECT_FALSE(app["game"]["single_player"].contains("friend_refresh_rate"));
  EXPECT_EQ(config::friendRefreshRate(app), 3);
}

TEST(Config, SettingsParseValuesAsJsonWhenTheyCan) {
  struct Case {
    const char* line;
    const char* section;
    const char* key;
    Json expected;
  };
  // A value that parses as JSON keeps its JSON type, so true and 2.5 do not become text, and the
  // quotes around 7 are what make game_id text. Anything else, such as loadmenu or the empty value
  // after the last =, is stored as text.
  const Case cases[] = {
      {"server.server_addr=127.0.0.1:9000", "server", "server_addr", "127.0.0.1:9000"},
      {"social.requiresSocial=true", "social", "requiresSocial", true},
      {"communications.networkCheckTimeout=2.5", "communications", "networkCheckTimeout", 2.5},
      {"game.game_id=\"7\"", "game", "game_id", "7"},
      {"game.firstScene=loadmenu", "game", "firstScene", "loadmenu"},
      {"social.server_url=http://h:1/x?a=b", "social", "server_url", "http://h:1/x?a=b"},  // only the first = splits
      {"social.debug_fake_username=", "social", "debug_fake_username", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The tree starts with the game section alone, so settings for server, social and
    // communications must create their section.
    Json tree = {{"game", {{"game_id", "2"}}}};
    std::string error;
    ASSERT_TRUE(applyConfigSetting(tree, c.line, &error)) << error;
    EXPECT_EQ(tree[c.section][c.key], c.expected);
  }
  Json tree = Json::object();
  // The error pointer may be null. The missing game and single_player objects are created on the
  // way down to the key.
  ASSERT_TRUE(applyConfigSetting(tree, "game.single_player.friend_refresh_rate=5", nullptr));
  EXPECT_EQ(config::friendRefreshRate(tree), 5);
}

TEST(Config, BadInputIsRefusedWithAReason) {
  // The lines lack an =, lack a key, have an empty part, name the unknown section "sever", or try
  // to go below game.version, which is text and cannot hold a key.
  const char* badLines[] = {
      "server", "server=1", "=1", "server.=1", ".key=1", "sever.server_addr=x", "game.version.major=1"};
  for (const char* line : badLines) {
    Json tree = {{"game", {{"version", "1.00"}}}};
    // A refused setting must leave the tree as it was, with no half-made objects, so a copy is
    // kept to compare the whole tree.
    const Json before = tree;
    std::string error;
    EXPECT_FALSE(applyConfigSetting(tree, line, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
    EXPECT_EQ(tree, before) << line;
  }

  Files files;
  files.texts["base.json"] = R"({"game": {}})";
  files.texts["broken.json"] = R"({"game": )";
  files.texts["unknown.json"] = R"({"gmae": {"version": "2"}})";
  files.texts["array.json"] = R"([1, 2])";
  files.texts["scalar-section.json"] = R"({"game": 5})";
  // The base file loads, so each refusal has to come from the second file: absent, cut short, with
  // an unknown section, with an array at the root, or with a number as a section. The message must
  // name that file, not the base.
  for (const char* file : {"missing.json", "broken.json", "unknown.json", "array.json", "scalar-section.json"}) {
    std::string error;
    EXPECT_FALSE(loadConfig({"base.json", {file}, {}}, files.reader(), &error)) << file;
    EXPECT_NE(error.find(file), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(loadConfig({"missing-base.json", {}, {}}, files.reader(), &error));
  EXPECT_NE(error.find("missing-base.json"), std::string::npos);
}

}  // namespace
}  // namespace quarrimo
