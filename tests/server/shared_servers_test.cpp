// Two servers in one process standing for two processes: each has its own event loop and its
// own connections, and they share only a PostgreSQL database and a Redis.
#include "tests/server/test_support.hpp"

#include "server/redis/redis_client.hpp"

namespace quarrimo::servertest {
namespace {

class SharedServersTest : public ::testing::Test {
protected:
    static std::filesystem::path sharedDir() {
        static int counter = 0;
        auto dir = std::filesystem::temp_directory_path() /
                   ("shared_servers_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "postgres.url") << TestServices::instance().freshDatabase() << "\n";
        return dir;
    }

    ~SharedServersTest() override {
        a.stop();
        b.stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Its own Redis: one test flushes it and cuts its connections.
    PrivateService redis{"redis"};
    std::filesystem::path dir = sharedDir();
    InProcessServer a{testConfig(), dir, redis.url()};
    InProcessServer b{testConfig(), dir, redis.url()};
    Account alice = makeAccount(a.port(), "amber otter", "pw-alice");
    Account bob = makeAccount(b.port(), "busy beaver", "pw-bob");

    json note(const Account& from, int n) {
        return json{{"origin", from.uid}, {"dest", "clients"}, {"cmd", "note"}, {"data", n}};
    }

    void redisCommand(const std::string& args) {
        std::string host;
        int port = 0;
        ASSERT_TRUE(server::parseRedisUrl(redis.url(), host, port));
        std::string cmd = "redis-cli -h " + host + " -p " + std::to_string(port) + " " + args + " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
};

TEST_F(SharedServersTest, APollHeldByOneServerHearsAPublishThroughTheOther) {
    const std::string ch = "chan-across";
    std::string token = subscribe(b.port(), bob, ch, "0")["timetoken"];
    auto waiting = std::async(std::launch::async, [&] { return subscribe(b.port(), bob, ch, token); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(publish(a.port(), alice, ch, note(alice, i)).value("status", 0), 200);
    json first = waiting.get();
    ASSERT_FALSE(first["mesg"].empty()) << first;
    EXPECT_EQ(first["mesg"][0]["data"], 1);
    // Tokens are places in one log, whichever server handed them out: the rest, in order, from
    // the other server.
    json seen = first["mesg"];
    std::string next = first["timetoken"];
    while (seen.size() < 3) {
        json r = subscribe(a.port(), bob, ch, next);
        ASSERT_FALSE(r["mesg"].empty()) << r;
        for (auto& m : r["mesg"]) seen.push_back(m);
        next = r["timetoken"];
    }
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[i]["data"], i + 1);
    EXPECT_EQ(subscribe(b.port(), bob, ch, token)["mesg"].size(), 3u);
    EXPECT_EQ(subscribe(b.port(), bob, ch, next).value("code", ""), "timeout");
}

TEST_F(SharedServersTest, AFriendshipMadeThroughOneServerIsSeenThroughTheOther) {
    ASSERT_EQ(post(a.port(), "/dezedoviror/friend/add" + alice.auth(), {{"data", {{"friend_id", bob.uid}}}})
                  .value("status", 0),
              200);
    ASSERT_EQ(post(b.port(), "/dezedoviror/friend/approve" + bob.auth(), {{"data", {{"friend_id", alice.uid}}}})
                  .value("status", 0),
              200);
    json list = get(b.port(), "/dezedoviror/friend/list/" + std::to_string(alice.uid) + alice.auth());
    ASSERT_EQ(list.value("status", 0), 200) << list;
    ASSERT_EQ(list["data"].size(), 1u) << list;
    EXPECT_EQ(list["data"][0]["friend_id"], bob.uid);
    EXPECT_EQ(list["data"][0]["friend_status"], "APPROVED");
}

TEST(SharedSessions, ASessionEndedThroughOneServerEndsOnTheOtherToo) {
    auto dir = std::filesystem::temp_directory_path() / ("shared_sessions_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "postgres.url") << TestServices::instance().freshDatabase() << "\n";
    json config = testConfig();
    config["session_recheck_s"] = 1;
    {
        InProcessServer a{config, dir}, b{config, dir};
        Account ann = makeAccount(a.port(), "amber otter", "pw-ann");
        const std::string list = "/moxel/list_rms";
        ASSERT_EQ(get(b.port(), list + ann.auth()).value("status", 0), 200);  // b has it cached now
        ASSERT_EQ(get(a.port(), "/dezedoviror/logout" + ann.auth()).value("status", 0), 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        EXPECT_EQ(get(b.port(), list + ann.auth()).value("status", 0), 404);
        EXPECT_EQ(get(a.port(), list + ann.auth()).value("status", 0), 404);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(SharedServersTest, AFlushedRedisIsAnotherRunAndALostConnectionIsMadeAgain) {
    const std::string ch = "chan-flush";
    publish(a.port(), alice, ch, note(alice, 1));
    std::string token = subscribe(b.port(), bob, ch, "0")["timetoken"];
    redisCommand("FLUSHALL");
    json r = subscribe(b.port(), bob, ch, token);
    EXPECT_TRUE(r["mesg"].empty()) << r;
    EXPECT_NE(r.value("timetoken", ""), token) << "a token of the flushed data starts again from now";
    token = r["timetoken"];

    // Every connection to Redis is cut: both servers connect again and carry on.
    redisCommand("CLIENT KILL TYPE normal");
    redisCommand("CLIENT KILL TYPE pubsub");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    auto waiting = std::async(std::launch::async, [&] { return subscribe(b.port(), bob, ch, token); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(publish(a.port(), alice, ch, note(alice, 2)).value("status", 0), 200);
    json woken = waiting.get();
    ASSERT_EQ(woken["mesg"].size(), 1u) << woken;
    EXPECT_EQ(woken["mesg"][0]["data"], 2);
}

}  // namespace
}  // namespace quarrimo::servertest
