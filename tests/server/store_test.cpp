#include "tests/server/test_support.hpp"

#include <sqlite3.h>

#include "server/social/social_store.hpp"

namespace quarrimo::servertest {
namespace {

using server::openSqliteStore;
using server::UserRow;

struct TempDb {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("store_test_" + std::to_string(::getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string path = (dir / "s.db").string();
    TempDb() { std::filesystem::create_directories(dir); }
    ~TempDb() { std::filesystem::remove_all(dir); }

    void exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

UserRow user(const std::string& name) {
    UserRow u;
    u.avatarName = name;
    u.passwordHash = "$argon2id$x";
    return u;
}

TEST(SqliteStore, OpensAgainAndRefusesANewerSchema) {
    TempDb db;
    std::string error;
    {
        auto store = openSqliteStore(db.path, error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->createUser(user("first one")));
    }
    {
        auto again = openSqliteStore(db.path, error);  // migrations are not run twice
        ASSERT_TRUE(again) << error;
        EXPECT_TRUE(again->userByName("first one"));
    }
    db.exec("UPDATE schema_version SET version = 99");
    EXPECT_FALSE(openSqliteStore(db.path, error));
    EXPECT_NE(error.find("newer schema"), std::string::npos) << error;
}

TEST(SqliteStore, NamesAreUniqueWhateverTheirCase) {
    TempDb db;
    std::string error;
    auto store = openSqliteStore(db.path, error);
    ASSERT_TRUE(store);
    auto a = store->createUser(user("pink tiger"));
    ASSERT_TRUE(a);
    EXPECT_FALSE(store->createUser(user("Pink Tiger")));
    auto b = store->createUser(user("blue whale"));
    UserRow renamed = *store->userById(*b);
    renamed.avatarName = "PINK TIGER";
    EXPECT_FALSE(store->updateUser(renamed));
    EXPECT_EQ(store->userById(*b)->avatarName, "blue whale");
    EXPECT_EQ(store->userByName("PINK tiger")->id, *a);
}

TEST(SqliteStore, AFriendshipChangesOnBothSidesOrNotAtAll) {
    TempDb db;
    std::string error;
    auto store = openSqliteStore(db.path, error);
    ASSERT_TRUE(store);
    auto a = *store->createUser(user("a one")), b = *store->createUser(user("b two"));
    store->setFriendship(a, b, "SENT", "RECEIVED");
    EXPECT_EQ(store->friendStatus(a, b), std::optional<std::string>("SENT"));
    EXPECT_EQ(store->friendStatus(b, a), std::optional<std::string>("RECEIVED"));
    // A friendship with somebody who does not exist is refused as a whole.
    EXPECT_THROW(store->setFriendship(a, 424242, "SENT", "RECEIVED"), std::exception);
    EXPECT_FALSE(store->friendStatus(a, 424242));
    EXPECT_FALSE(store->friendStatus(424242, a));
    EXPECT_EQ(store->friendStatus(a, b), std::optional<std::string>("SENT"));
    store->removeFriendship(b, a);
    EXPECT_FALSE(store->friendStatus(a, b));
    EXPECT_FALSE(store->friendStatus(b, a));
}

TEST(Sessions, ASessionUnusedForAMonthIsOver) {
    std::filesystem::path dir;
    Account a;
    {
        InProcessServer server;
        a = makeAccount(server.port(), "old timer", "pw");
        server.stop();
        dir = server.dir();
        server.keepFiles();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "social.db").c_str(), &db), SQLITE_OK);
    auto monthAgo = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count() - 31LL * 24 * 3600;
    std::string sql = "UPDATE sessions SET last_used = " + std::to_string(monthAgo);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    InProcessServer again(testConfig(), dir);
    EXPECT_EQ(get(again.port(), "/moxel/list_rms" + a.auth()).value("status", 0), 404);
    again.stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarrimo::servertest
