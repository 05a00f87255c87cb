#include "tests/server/raw_http.hpp"
#include "tests/server/test_support.hpp"

namespace quarrimo::servertest {
namespace {

using namespace std::chrono_literals;

std::string chunkedPost(const std::string& chunks) {
  return "POST /dezedoviror/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n" +
         chunks;
}

// Every request the parser cannot take is answered with a status and the connection closed,
// however big the part that is wrong; then the server goes on serving.
TEST(HttpLimits, EveryUnreadableRequestIsAnsweredAndClosed) {
  InProcessServer server;
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const std::string body = "{\"data\":{}}";
  const Case cases[] = {
      {"garbage request line", "HELLO\r\n\r\n", 400},
      {"bad header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"headers over the limit", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"bad chunk size", chunkedPost("zz\r\n" + body + "\r\n0\r\n\r\n"), 400},
      {"a chunk extension without end", chunkedPost("b;" + std::string(2 << 20, 'e')), 431},
      {"a huge chunk extension", chunkedPost("b;x=" + std::string(100000, 'e') + "\r\n" + body + "\r\n0\r\n\r\n"), 431},
      {"a trailer field over 64 KB",
       chunkedPost("b\r\n" + body + "\r\n0\r\nX-T: " + std::string(70000, 't') + "\r\n\r\n"), 431},
      {"a body over the limit", "POST / HTTP/1.1\r\nContent-Length: 70000\r\n\r\n" + std::string(70000, 'x'), 413},
  };
  for (const auto& c : cases) {
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.connected());
    conn.send(c.bytes);  // the server may close before it has read everything
    std::string reply = conn.receive(5s);
    EXPECT_EQ(RawConnection::statusOf(reply), c.status) << c.what << ": " << reply.substr(0, 200);
    EXPECT_TRUE(conn.closedByServer()) << c.what;
  }
  // A well-formed chunked request still works, and so does everything else.
  RawConnection fine(server.port());
  fine.send(chunkedPost("b;name=v\r\n" + body + "\r\n0\r\nX-Trailer: 1\r\n\r\n"));
  std::string reply = fine.receive(2s);
  EXPECT_EQ(RawConnection::statusOf(reply), 200) << reply;
  EXPECT_NE(reply.find("\"status\":401"), std::string::npos) << reply;
  EXPECT_EQ(get(server.port(), "/dezedoviror/game").value("status", 0), 200);
}

TEST(HttpLimits, ConnectionCapsFollowTheDescriptorLimit) {
  struct Case {
    std::size_t configured, perAddress, ceiling;
    std::size_t wantMax, wantPerAddress;
  };
  const Case cases[] = {
      {0, 0, 18936, 18936, 512},       // derived from the descriptor limit
      {100000, 0, 18936, 18936, 512},  // a configured cap the descriptors cannot carry is lowered
      {1000, 0, 18936, 1000, 250},    {0, 0, 100, 100, 25},    {0, 0, 16, 16, 8},
      {50, 80, 18936, 50, 50},        {0, 3, 18936, 18936, 3},
  };
  for (const auto& c : cases) {
    server::HttpLimits in;
    in.maxConnections = c.configured;
    in.maxConnectionsPerAddress = c.perAddress;
    auto out = server::effectiveLimits(in, c.ceiling);
    EXPECT_EQ(out.maxConnections, c.wantMax) << c.configured << "/" << c.ceiling;
    EXPECT_EQ(out.maxConnectionsPerAddress, c.wantPerAddress) << c.configured << "/" << c.ceiling;
  }
}

}  // namespace
}  // namespace quarrimo::servertest
