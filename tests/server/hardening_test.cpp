// Attacks on the social service from outside: what a stranger can do with requests alone.
#include "tests/server/test_support.hpp"

namespace quarrimo::servertest {
namespace {

// JSON nested a million deep parses, but anything that recursed into it would overflow the
// stack: every route that reads a body refuses it, without a session too.
TEST(Hardening, DeeplyNestedJsonIsRefusedEverywhere) {
    json config = testConfig();
    config["max_body_bytes"] = 4 << 20;
    InProcessServer server(config);
    const auto port = server.port();
    Account a = makeAccount(port, "sunny otter", "pw");
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    const std::string inData = "{\"data\":{\"password\":\"x\",\"avatar_name\":\"y\",\"extra\":" + deep + "}}";
    struct Case {
        const char* what;
        std::string target, body;
    } cases[] = {
        {"login", "/dezedoviror/login", inData},
        {"register", "/dezedoviror/register", inData},
        {"install tracking", "/dezedoviror/trackinstall/?sign=0", "{\"device_id\":\"d\",\"x\":" + deep + "}"},
        {"news", "/dezedoviror/news/post" + a.auth(), inData},
    };
    for (const auto& c : cases) {
        json r = httpRequest(port, http::verb::post, c.target, c.body);
        EXPECT_EQ(r.value("status", 0), 400) << c.what << ": " << r;
    }
    EXPECT_EQ(get(port, "/dezedoviror/game").value("status", 0), 200);
}

}  // namespace
}  // namespace quarrimo::servertest
