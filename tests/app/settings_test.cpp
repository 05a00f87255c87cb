/*
 * Follows the per-account settings through opening, switching accounts, changing values, saving
 * and opening again. A Store holds the files, credentials and log lines while Settings objects
 * come and go on top of it, so a second open plays the part of a restart. The saved file holds the
 * current account id and a table of records keyed by id, while passwords go to the credential
 * store. Tests that reopen after a change save first, because saveData is what writes the file.
 */
#include <gtest/gtest.h>

#include "engine/testing/fakes.hpp"
#include "src/app/settings.hpp"

namespace quarrimo {
namespace {

using engine::testing::MemoryCredentialStore;
using engine::testing::MemoryFileStore;

// Holds what outlasts a single Settings object, and must itself outlive those it opens, since they
// work on its members. The log's lambda keeps a pointer to the Store, so a Store has to stay where
// it was made.
struct Store {
  MemoryFileStore files;
  MemoryCredentialStore credentials;
  std::vector<std::string> lines;
  engine::Log log{[this](std::string_view l) { lines.emplace_back(l); }};
  Settings open() { return Settings(files, credentials, &log); }
  // Throws when nothing has been saved under the settings name, so call it after a save.
  Json file() const { return Json::parse(files.files().at(Settings::kFileName)); }
};

void expectDefaults(const Json& record) {
  // Comparing with the whole table catches missing or extra keys, while the literal values below
  // catch a change to the table itself.
  EXPECT_EQ(record, Settings::settings_table());
  EXPECT_EQ(record["soundOn"], true);
  EXPECT_EQ(record["musicOn"], true);
  EXPECT_EQ(record["soundVolume"], 0.5);
  EXPECT_EQ(record["musicVolume"], 0.5);
  EXPECT_EQ(record["bestTime4x4"], -1);
  EXPECT_EQ(record["bestTime6x6"], -1);
}

TEST(Settings, NoUsableFileStartsWithDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    // True when the text must be moved to the bad-file name, where a later save cannot overwrite
    // it. The text "0" counts as having no file, so there is nothing to keep.
    bool keptAside;
  };
  const Case cases[] = {
      {"no file", std::nullopt, false},
      {"the store's no-file answer", "0", false},
      {"not JSON", "{\"curr_user\": \"17\", \"users\": {", true},
      {"JSON of the wrong shape", "[1, 2, 3]", true},
      {"users not a record", R"({"curr_user": "17", "users": 5})", true},
      {"an account that is not a record", R"({"curr_user": "17", "users": {"17": "x"}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    // An empty optional saves nothing, so that row really runs without a file.
    if (c.text) s.files.save(Settings::kFileName, *c.text);
    Settings settings = s.open();
    EXPECT_EQ(settings.getCurrentUser(), "DEF_EMPTY_USER");
    expectDefaults(settings.getAllSettings());
    // Nothing is taken from a rejected file, not even a readable curr_user of "17": the empty
    // account is the sole record.
    EXPECT_EQ(settings.users().size(), 1u);
    if (c.keptAside) {
      EXPECT_FALSE(s.files.exists(Settings::kFileName));
      ASSERT_TRUE(s.files.exists(Settings::kBadFileName));
      EXPECT_EQ(*s.files.load(Settings::kBadFileName), *c.text);
      EXPECT_FALSE(s.lines.empty());
    } else {
      EXPECT_FALSE(s.files.exists(Settings::kBadFileName));
    }
    // The next save writes a good file and leaves the kept copy alone.
    settings.saveData();
    EXPECT_EQ(s.file()["curr_user"], "DEF_EMPTY_USER");
    if (c.keptAside) {
      EXPECT_EQ(*s.files.load(Settings::kBadFileName), *c.text);
    }
  }
}

TEST(Settings, RoundTripKeepsIdsAsTextAndValuesAsTyped) {
  Store s;
  {
    // The block ends this object before the file is opened again, so the second one knows nothing
    // but what was stored.
    Settings settings = s.open();
    settings.setValue("bestTime4x4", 42);
    settings.setUser("17");
    settings.setValue("user_id", 17);
    settings.setValue("avatar_name", "Blue Fox");
    settings.setValue("soundOn", false);
    // This text looks like JSON but must come back as the same string, not as a parsed object.
    settings.setValue("meta", R"({"gp":{"2":{"h":0}}})");
    settings.setUser("23");
    settings.setValue("musicVolume", 0.25);
    settings.setUser("17");
    settings.saveData();
  }
  Json file = s.file();
  // The file holds curr_user and users and nothing else.
  EXPECT_EQ(file.size(), 2u);
  EXPECT_EQ(file["curr_user"], "17");
  EXPECT_TRUE(file["curr_user"].is_string());
  EXPECT_TRUE(file["users"].contains("17"));
  EXPECT_TRUE(file["users"].contains("23"));
  EXPECT_TRUE(file["users"].contains("DEF_EMPTY_USER"));

  Settings again = s.open();
  EXPECT_EQ(again.getCurrentUser(), "17");
  // The account id is text, while the user_id value inside the record stays the number it was set
  // as.
  EXPECT_EQ(again.getValue("user_id"), 17);
  EXPECT_EQ(again.getValue("avatar_name"), "Blue Fox");
  EXPECT_EQ(again.getValue("soundOn"), false);
  EXPECT_EQ(again.getValue("meta"), R"({"gp":{"2":{"h":0}}})");
  EXPECT_EQ(again.getValue("bestTime4x4"), -1);  // the empty user's best time stayed with it
  again.setUser("DEF_EMPTY_USER");
  EXPECT_EQ(again.getValue("bestTime4x4"), 42);
  again.setUser("23");
  EXPECT_EQ(again.getValue("musicVolume"), 0.25);
}

TEST(Settings, PasswordLivesInTheCredentialStoreOnly) {
  Store s;
  {
    Settings settings = s.open();
    settings.setUser("17");
    settings.setValue("password", "s3cret-Pa55");
    // Within the session the password reads like any other value, and it also appears in the full
    // record.
    EXPECT_EQ(settings.getValue("password"), "s3cret-Pa55");
    EXPECT_EQ(settings.getAllSettings()["password"], "s3cret-Pa55");
    settings.saveData();
  }
  const std::string& text = s.files.files().at(Settings::kFileName);
  EXPECT_EQ(text.find("s3cret-Pa55"), std::string::npos);
  // Even the key must be absent from the file, not just its value.
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_EQ(s.credentials.get(Settings::kCredentialService, "17"), "s3cret-Pa55");
  // The log is searched for a shorter piece of the password, so a copy that was cut off would be
  // caught too.
  for (const auto& line : s.lines) EXPECT_EQ(line.find("s3cret"), std::string::npos);

  Settings again = s.open();
  EXPECT_EQ(again.getValue("password"), "s3cret-Pa55");

  // Removing the password (a log-out) must not bring it back at the next start.
  again.setValue("password", nullptr);
  again.saveData();
  EXPECT_FALSE(s.credentials.get(Settings::kCredentialService, "17"));
  EXPECT_TRUE(s.open().getValue("password").is_null());
}

TEST(Settings, ARemovedAccountLeavesNeitherRecordNorPasswordBehind) {
  Store s;
  {
    Settings settings = s.open();
    settings.setUser("5");
    settings.setValue("password", "other-one");
    settings.setUser("17");
    settings.setValue("password", "s3cret-Pa55");
    settings.setValue("bestTime4x4", 12);
    settings.saveData();

    // Removing the current account switches to the empty one, which here holds the defaults.
    settings.removeUser("17");
    EXPECT_EQ(settings.getCurrentUser(), Settings::gDefUserID);
    expectDefaults(settings.getAllSettings());
    settings.saveData();
  }
  EXPECT_FALSE(s.credentials.get(Settings::kCredentialService, "17"));
  // The credential store is keyed by account id, so the other account's password must survive.
  EXPECT_EQ(s.credentials.get(Settings::kCredentialService, "5"), "other-one");
  Settings again = s.open();
  EXPECT_FALSE(again.users().contains("17"));
  EXPECT_EQ(again.getCurrentUser(), Settings::gDefUserID);
  // Removing another account keeps the current one.
  again.setUser("5");
  // Account 17 is already gone, so this also covers removing an id that has no record.
  again.removeUser("17");
  EXPECT_EQ(again.getCurrentUser(), "5");
  EXPECT_EQ(again.getValue("password"), "other-one");
}

TEST(Settings, PasswordInAnOlderFileMovesToTheCredentialStore) {
  Store s;
  s.files.save(Settings::kFileName,
               R"({"curr_user":"5","users":{"5":{"soundOn":true,"password":"old-one","user_id":"5"}}})");
  Settings settings = s.open();
  EXPECT_EQ(settings.getValue("password"), "old-one");
  // The password could be read before this save. The save writes the file without it, so the
  // reopen at the end has to find it in the credential store.
  settings.saveData();
  EXPECT_EQ(s.files.files().at(Settings::kFileName).find("old-one"), std::string::npos);
  EXPECT_EQ(s.credentials.get(Settings::kCredentialService, "5"), "old-one");
  EXPECT_EQ(s.open().getValue("password"), "old-one");
}

TEST(Settings, FileWithoutTheCurrentRecordGetsDefaults) {
  Store s;
  s.files.save(Settings::kFileName, R"({"curr_user":"9","users":{"5":{"bestTime6x6":30}}})");
  Settings settings = s.open();
  // The file names account 9 but has no record for it. The id is kept and given the defaults, and
  // account 5 remains available.
  EXPECT_EQ(settings.getCurrentUser(), "9");
  expectDefaults(settings.getAllSettings());
  settings.setUser("5");
  EXPECT_EQ(settings.getValue("bestTime6x6"), 30);
}

TEST(Settings, SetUserAndSetGuestUser) {
  Store s;
  Settings settings = s.open();
  settings.setUser("17");
  settings.setValue("bestTime4x4", 12);
  settings.setValue("musicOn", false);

  settings.setUser("23");  // a new id starts from the defaults
  expectDefaults(settings.getAllSettings());

  settings.setUser("17");  // a known id keeps its record
  EXPECT_EQ(settings.getValue("bestTime4x4"), 12);
  EXPECT_EQ(settings.getValue("musicOn"), false);

  settings.setUser("DEF_EMPTY_USER");
  settings.setValue("coins", 3);
  // Called twice to show that it resets the empty account, dropping coins, without adding another
  // record.
  settings.setGuestUser();
  settings.setGuestUser();
  EXPECT_EQ(settings.getCurrentUser(), "DEF_EMPTY_USER");
  expectDefaults(settings.getAllSettings());
  EXPECT_EQ(settings.users().size(), 3u);  // 17, 23 and one empty user
}

TEST(Settings, RecordsShareNothing) {
  Store s;
  Settings settings = s.open();
  // Changes what getAllSettings hands out. If records shared their contents with the defaults, the
  // new account 17 would start with the sound off.
  settings.getAllSettings()["soundOn"] = false;
  settings.setUser("17");
  EXPECT_EQ(settings.getValue("soundOn"), true);
  EXPECT_EQ(Settings::settings_table()["soundOn"], true);
}

TEST(Settings, AbsentValuesAreRemovedAndNeverWritten) {
  Store s;
  Settings settings = s.open();
  settings.setValue("email", "a@b.c");
  // Setting null removes the key, so a removed value and one that was not set both read as null.
  settings.setValue("email", nullptr);
  EXPECT_TRUE(settings.getValue("email").is_null());
  EXPECT_TRUE(settings.getValue("never_set").is_null());
  settings.saveData();
  EXPECT_FALSE(s.file()["users"]["DEF_EMPTY_USER"].contains("email"));
}

TEST(Settings, AFailedSaveKeepsTheOldFile) {
  Store s;
  Settings settings = s.open();
  settings.setValue("bestTime4x4", 20);
  settings.saveData();
  // From here on saves fail, so the 10 set next stays in memory and the file keeps 20. The log
  // lines are what shows the failure.
  s.files.setFailSaves(true);
  settings.setValue("bestTime4x4", 10);
  settings.saveData();  // reports nothing to its caller
  EXPECT_EQ(s.file()["users"]["DEF_EMPTY_USER"]["bestTime4x4"], 20);
  EXPECT_FALSE(s.lines.empty());
}

}  // namespace
}  // namespace quarrimo
