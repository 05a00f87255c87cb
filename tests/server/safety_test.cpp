// What one child can show another: only the game's own news sentences, generated names and listed
// profile choices reach the database; everything else is refused with a 400 and stores nothing.
#include "tests/server/test_support.hpp"

#include <sqlite3.h>

#include "src/social/contentLists.hpp"

namespace quarrimo::servertest {
namespace {

// A single number from the database, e.g. "SELECT count(*) FROM news".
std::int64_t queryNumber(const std::string& dbPath, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
    std::int64_t value = -1;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (st && sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

std::string queryText(const std::string& dbPath, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
    std::string value;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

class SafetyTest : public ::testing::Test {
protected:
    InProcessServer server;
    std::uint16_t port = server.port();
    ContentLists lists = ContentLists::shipped();

    std::int64_t count(const std::string& table) {
        return queryNumber(server.dbPath(), "SELECT count(*) FROM " + table);
    }
    json postNews(const Account& a, const std::string& message) {
        return post(port, "/dezedoviror/news/post" + a.auth(), {{"data", {{"message", message}, {"game_id", 2}}}});
    }
};

TEST_F(SafetyTest, NewsIsStoredOnlyWhenItIsATemplateAboutTheAuthor) {
    Account ann = makeAccount(port, "amber fox", "pw-ann");
    makeAccount(port, "brave owl", "pw-ben");
    std::int64_t accepted = 0;
    for (const auto& t : lists.newsTemplates())
        for (const auto& value : lists.profileField(t.key)->values)
            for (const auto& pronoun : lists.pronouns()) {
                std::string message = *lists.newsMessage(t.key, "amber fox", pronoun, value);
                json r = postNews(ann, message);
                EXPECT_EQ(r.value("status", 0), 200) << message << " " << r;
                ++accepted;
            }
    EXPECT_EQ(count("news"), accepted);

    const char* refused[] = {
        "amber fox is feeling lonely.",        "amber fox is feeling happy. Call me!",
        "brave owl is feeling happy.",         "amber fox changed her favorite food to blue.",
        "Amber Fox is feeling happy.",         "hello from amber fox",
    };
    for (const char* m : refused) {
        json r = postNews(ann, m);
        EXPECT_EQ(r.value("status", 0), 400) << m;
        EXPECT_NE(r.value("err", "").find("news"), std::string::npos) << r;
    }
    EXPECT_EQ(count("news"), accepted);
    EXPECT_EQ(queryNumber(server.dbPath(), "SELECT count(*) FROM news WHERE msg LIKE '%lonely%'"), 0);
}

TEST_F(SafetyTest, OnlyGeneratedNamesAndListedMetaAreStored) {
    Account ann = makeAccount(port, "amber fox", "pw-ann");
    const std::int64_t users = count("users");
    struct Case {
        const char* what;
        json fields;
    } cases[] = {
        {"a typed name", {{"avatar_name", "call me maybe"}}},
        {"a first name", {{"avatar_name", "Tilly"}}},
        {"a word outside the lists", {{"avatar_name", "stinky otter"}}},
        {"a mood outside the list", {{"avatar_name", "brave owl"}, {"meta", R"({"mo":"Lonely"})"}}},
        {"a free text key", {{"avatar_name", "brave owl"}, {"meta", R"({"mo":"Happy","about":"I live on Elm St"})"}}},
        {"text in games played", {{"avatar_name", "brave owl"}, {"meta", R"({"gp":{"2":{"h":"hi"}}})"}}},
    };
    for (const auto& c : cases) {
        json data = c.fields;
        data.update({{"avatar_id", 1}, {"background_id", 1}, {"user_status", "NAMED"}, {"password", "pw-x"}});
        json r = post(port, "/dezedoviror/register", {{"data", data}});
        EXPECT_EQ(r.value("status", 0), 400) << c.what << " " << r;
    }
    EXPECT_EQ(count("users"), users);

    // The same through a change of one's own account: refused, and the row stays as it was.
    const std::string before = queryText(server.dbPath(), "SELECT meta FROM users WHERE user_id = " + std::to_string(ann.uid));
    for (const auto& c : cases) {
        json data = c.fields;
        if (!data.contains("meta")) data["meta"] = R"({"mo":"Happy"})";
        else data.erase("avatar_name");
        data.update({{"user_id", ann.uid}, {"password", "pw-ann"}, {"old_password", "pw-ann"}});
        json r = post(port, "/dezedoviror/user/modify" + ann.auth(), {{"data", data}});
        EXPECT_EQ(r.value("status", 0), 400) << c.what << " " << r;
    }
    EXPECT_EQ(queryText(server.dbPath(), "SELECT avatar_name FROM users WHERE user_id = " + std::to_string(ann.uid)),
              "amber fox");
    EXPECT_EQ(queryText(server.dbPath(), "SELECT meta FROM users WHERE user_id = " + std::to_string(ann.uid)), before);

    // The choices the profile editor offers are taken.
    json good = post(port, "/dezedoviror/user/modify" + ann.auth(),
                     {{"data", {{"user_id", ann.uid}, {"password", "pw-ann"}, {"old_password", "pw-ann"},
                                {"meta", R"({"mo":"Happy","fo":"French Fries","mu":"R&B","gp":{"2":{"h":0}}})"}}}});
    EXPECT_EQ(good.value("status", 0), 200) << good;
}

}  // namespace
}  // namespace quarrimo::servertest
