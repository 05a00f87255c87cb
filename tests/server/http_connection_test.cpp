// One keep-alive connection through the HTTP layer: requests sent back to back, HTTP/1.0,
// replies too big for the socket to take at once, idle and held connections, and handlers
// that answer late, twice or not at all.
#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "server/http/http_server.hpp"
#include "server/http/router.hpp"
#include "tests/server/raw_http.hpp"

namespace quarrimo::servertest {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using server::Reply;
using server::Request;
using server::Respond;

// A listener with a few routes on its own thread.
class Listener {
 public:
  explicit Listener(int idleTimeoutMs = 60000) {
    router_.addSync("GET", "echo/:word", [](const Request& r) {
      return Reply{{"status", 200}, {"word", r.param("word")}, {"q", r.queryValue("q").value_or("")}};
    });
    router_.addSync("GET", "big/:bytes", [](const Request& r) {
      std::string text = "{\"status\":200,\"fill\":\"" + std::string(std::stoul(r.param("bytes")), 'x') + "\"}";
      text.reserve(text.size() + 1);
      return server::rawReply(std::move(text));
    });
    router_.addSync("POST", "body", [](const Request& r) {
      return Reply{{"status", 200}, {"body", r.body}, {"type", r.contentType}};
    });
    router_.addSync("GET", "fail", [](const Request&) -> Reply { throw std::runtime_error("boom"); });
    // Answers twice at once, and keeps a copy to answer again on the next request.
    router_.add("GET", "twice", [this](Request&, Respond respond) {
      respond(Reply{{"status", 200}, {"n", 1}});
      respond(Reply{{"status", 200}, {"n", 2}});
      stale_ = respond;
    });
    router_.add("GET", "late", [this](Request& r, Respond respond) {
      if (stale_) stale_(Reply{{"status", 200}, {"n", "stale"}});
      held_ = std::move(respond);
      heldWord_ = r.param("word");
    });
    server::HttpLimits limits;
    limits.logRequests = false;
    limits.idleTimeoutMs = idleTimeoutMs;
    server_ = std::make_unique<server::HttpServer>(io_, router_, limits);
    std::string error;
    EXPECT_TRUE(server_->listen("127.0.0.1", 0, error)) << error;
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Listener() {
    asio::post(io_, [this] {
      held_ = nullptr;
      stale_ = nullptr;
      server_->stop();
    });
    thread_.join();
  }
  std::uint16_t port() const { return server_->port(); }
  // Answers the held "late" request from the event thread.
  void answerHeld() {
    asio::post(io_, [this] {
      if (held_) held_(Reply{{"status", 200}, {"n", "late"}});
    });
  }

 private:
  asio::io_context io_{1};
  server::Router router_;
  std::unique_ptr<server::HttpServer> server_;
  std::thread thread_;
  Respond held_, stale_;
  std::string heldWord_;
};

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HttpConnection, RequestsSentBackToBackAreAnsweredInOrderAndTheConnectionKeptAsAsked) {
  Listener listener;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> replies;  // each reply's distinctive text, in order
    bool closed;
    bool keepAliveHeader;
  };
  const Case cases[] = {
      {"three at once, the last closing",
       "GET /echo/a?q=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /echo/b%20c HTTP/1.1\r\nHost: x\r\n\r\n"
       "GET /echo/d?q=%3D&q=2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       {"\"q\":\"1\",\"status\":200,\"word\":\"a\"", "\"word\":\"b c\"", "\"q\":\"2\",\"status\":200,\"word\":\"d\""},
       true,
       false},
      {"HTTP/1.0 closes by default", "GET /echo/e HTTP/1.0\r\n\r\n", {"\"word\":\"e\""}, true, false},
      {"HTTP/1.0 asking to keep it",
       "GET /echo/f HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       {"\"word\":\"f\""},
       false,
       true},
      {"a handler that throws",
       "GET /fail HTTP/1.1\r\nHost: x\r\n\r\nGET /echo/g HTTP/1.1\r\nHost: x\r\n\r\n",
       {"\"err\":\"internal error\",\"status\":500", "\"word\":\"g\""},
       false,
       false},
  };
  for (const auto& c : cases) {
    RawConnection conn(listener.port());
    ASSERT_TRUE(conn.connected());
    conn.send(c.bytes);
    std::string got;
    while (countOf(got, "HTTP/1.") < static_cast<int>(c.replies.size()) || !c.closed) {
      std::string more = conn.receive(c.closed ? 2000ms : 300ms);
      got += more;
      if (more.empty()) break;
    }
    EXPECT_EQ(countOf(got, "HTTP/1."), static_cast<int>(c.replies.size())) << c.what << ": " << got;
    std::size_t at = 0;
    for (const auto& r : c.replies) {
      auto found = got.find(r, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << r << " in " << got;
      if (found != std::string::npos) at = found + r.size();
    }
    EXPECT_EQ(conn.closedByServer(), c.closed) << c.what;
    EXPECT_EQ(got.find("Connection: keep-alive") != std::string::npos, c.keepAliveHeader) << c.what;
  }
}

// A reply far bigger than the socket takes at once arrives whole to a client that starts
// reading late; a raw reply is sent without its mark.
TEST(HttpConnection, ABigReplyArrivesWholeToASlowReader) {
  Listener listener;
  RawConnection conn(listener.port());
  const std::size_t fill = 8u << 20;
  conn.send("GET /big/" + std::to_string(fill) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(300ms);
  std::string got = conn.receive(3000ms);
  auto head = got.find("\r\n\r\n");
  ASSERT_NE(head, std::string::npos);
  std::string body = got.substr(head + 4);
  const std::string start = "{\"status\":200,\"fill\":\"";
  EXPECT_EQ(body, start + std::string(fill, 'x') + "\"}") << got.substr(0, head);
  EXPECT_NE(got.find("Content-Length: " + std::to_string(start.size() + fill + 2) + "\r\n"), std::string::npos);
  EXPECT_TRUE(conn.closedByServer());
}

// The replies in a stream of them, in order: each one's body, read by its Content-Length (up to
// the first bytes that do not start a reply).
std::vector<std::string> bodiesOf(const std::string& stream) {
  std::vector<std::string> bodies;
  std::size_t at = 0;
  while (stream.compare(at, 9, "HTTP/1.1 ") == 0) {
    auto end = stream.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    auto length = stream.find("Content-Length: ", at);
    if (length == std::string::npos || length > end) break;
    std::size_t size = std::stoul(stream.substr(length + 16));
    if (end + 4 + size > stream.size()) break;
    bodies.push_back(stream.substr(end + 4, size));
    at = end + 4 + size;
  }
  return bodies;
}

// Requests sent all at once, more of them than one read may keep unparsed, each asking for a
// reply that the socket takes only in parts once the client's buffer is full: every reply
// arrives whole and in order to a client that starts reading late.
TEST(HttpConnection, ManyRequestsAtOnceGetEveryBigReplyWholeAndInOrder) {
  Listener listener;
  RawConnection conn(listener.port());
  const int count = 100;  // 6 MB: more than the socket buffers on both ends hold
  std::string requests;
  for (int i = 0; i < count; ++i)
    requests += "GET /big/" + std::to_string(60000 + i) + "?q=" + std::string(400, 'p') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_GT(requests.size(), 8192u + 4096u);
  conn.send(requests);
  std::this_thread::sleep_for(300ms);
  std::string got;
  while (static_cast<int>(bodiesOf(got).size()) < count) {
    std::string more = conn.receive(2000ms);
    if (more.empty()) break;
    got += more;
  }
  auto bodies = bodiesOf(got);
  ASSERT_EQ(bodies.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(bodies[i], "{\"status\":200,\"fill\":\"" + std::string(60000 + i, 'x') + "\"}") << "reply " << i;
}

// A request with a body, and the next one behind it, sent a byte at a time: each is read
// whole, body and fields included, whichever way its bytes are cut.
TEST(HttpConnection, RequestsSentAByteAtATimeAreReadWhole) {
  Listener listener;
  const std::string body = R"({"data":{"k":"v"}})";  // 5 bytes, then 0xd
  const std::string cases[] = {
      "POST /body HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body,
      "POST /body HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
          std::string("5\r\n") + body.substr(0, 5) + "\r\nd\r\n" +
          body.substr(5) + "\r\n0\r\n\r\n",
  };
  for (const auto& request : cases) {
    RawConnection conn(listener.port());
    ASSERT_TRUE(conn.connected());
    for (char c : request + "GET /echo/after HTTP/1.1\r\nHost: x\r\n\r\n") {
      conn.send(std::string_view(&c, 1));
      std::this_thread::sleep_for(1ms);
    }
    std::string got;
    while (countOf(got, "HTTP/1.1 200") < 2) {
      std::string more = conn.receive(1000ms);
      if (more.empty()) break;
      got += more;
    }
    auto bodies = bodiesOf(got);
    ASSERT_EQ(bodies.size(), 2u) << request << "\n" << got;
    auto first = nlohmann::json::parse(bodies[0]);
    EXPECT_EQ(first["body"], body) << request;
    EXPECT_EQ(first["type"], "application/json") << request;
    EXPECT_NE(bodies[1].find("\"word\":\"after\""), std::string::npos) << bodies[1];
  }
}

// Connections whose requests come in pieces at the same time, each piece a read of its own:
// every connection's bytes stay its own, whatever the others sent in between.
TEST(HttpConnection, RequestsInPiecesOnManyConnectionsAtOnceStayApart) {
  Listener listener;
  const int count = 4;
  std::vector<RawConnection> conns;
  std::vector<std::string> bodies, requests;
  for (int i = 0; i < count; ++i) {
    conns.emplace_back(listener.port());
    ASSERT_TRUE(conns.back().connected());
    bodies.push_back(R"({"who":")" + std::string(10 + i, static_cast<char>('a' + i)) + R"("})");
    requests.push_back("POST /body HTTP/1.1\r\nHost: x\r\nContent-Type: t" + std::to_string(i) +
                       "\r\nContent-Length: " + std::to_string(bodies[i].size()) + "\r\n\r\n" + bodies[i]);
  }
  // Cut within the request line, within the fields and within the body.
  const std::size_t cuts[] = {7, 40, requests[0].size() - 5};
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    for (int i = 0; i < count; ++i) conns[i].send(std::string_view(requests[i]).substr(from, cut - from));
    std::this_thread::sleep_for(20ms);
    from = cut;
  }
  for (int i = 0; i < count; ++i) conns[i].send(std::string_view(requests[i]).substr(from));
  for (int i = 0; i < count; ++i) {
    std::string got;
    while (bodiesOf(got).empty()) {
      std::string more = conns[i].receive(1000ms);
      if (more.empty()) break;
      got += more;
    }
    auto replies = bodiesOf(got);
    ASSERT_EQ(replies.size(), 1u) << i << ": " << got;
    auto reply = nlohmann::json::parse(replies[0]);
    EXPECT_EQ(reply["body"], bodies[i]) << i;
    EXPECT_EQ(reply["type"], "t" + std::to_string(i)) << i;
  }
}

// A client that goes while its reply is under way (partly taken by the socket, or not yet
// answered) costs only its own connection: the next one is served.
TEST(HttpConnection, AClientGoneInTheMiddleOfItsReplyLeavesTheServerServing) {
  Listener listener;
  {
    RawConnection big(listener.port());
    big.send("GET /big/" + std::to_string(8u << 20) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string start = big.receive(200ms);
    EXPECT_EQ(RawConnection::statusOf(start), 200) << start.substr(0, 200);
  }
  {
    RawConnection held(listener.port());
    held.send("GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(50ms);
  listener.answerHeld();  // to a connection that is gone
  RawConnection next(listener.port());
  next.send("GET /echo/next HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string got = next.receive(1000ms);
  EXPECT_NE(got.find("\"word\":\"next\""), std::string::npos) << got;
}

// Only the answer to the request under way is sent: extra answers, and a copy kept to answer
// later, reach nobody.
TEST(HttpConnection, EachRequestGetsExactlyItsOwnAnswer) {
  Listener listener;
  RawConnection conn(listener.port());
  conn.send("GET /twice HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string first = conn.receive(500ms);
  EXPECT_EQ(countOf(first, "HTTP/1.1 200"), 1) << first;
  EXPECT_NE(first.find("\"n\":1"), std::string::npos) << first;
  conn.send("GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(conn.receive(300ms), "");  // the stale copy answered nothing
  listener.answerHeld();
  std::string second = conn.receive(500ms);
  EXPECT_EQ(countOf(second, "HTTP/1.1 200"), 1) << second;
  EXPECT_NE(second.find("\"n\":\"late\""), std::string::npos) << second;
}

// A connection reads only when the kernel says bytes came, or when its last read filled the
// buffer: requests that come in pieces, one that exactly fills the first read, one sent while
// the last is still held, and one followed by the client's end of sending are each answered
// once and in order.
TEST(HttpConnection, RequestsArrivingInPiecesOrEarlyAreEachAnsweredInOrder) {
  Listener listener;
  struct Step {
    std::string bytes;  // sent, then a pause so that each step is a read of its own
    bool answerHeld = false;
    bool endSending = false;  // shut the client's sending side after the bytes
  };
  // A request of exactly `size` bytes (the word pads it).
  auto sized = [](std::size_t size) {
    std::string head = "GET /echo/", tail = " HTTP/1.1\r\nHost: x\r\n\r\n";
    return head + std::string(size - head.size() - tail.size(), 'w') + tail;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> replies;  // each reply's distinctive text, in order
  };
  const Case cases[] = {
      {"a request in three pieces",
       {{"GET /echo/pie"}, {"ces HTTP/1.1\r\nHo"}, {"st: x\r\n\r\n"}},
       {"\"word\":\"pieces\""}},
      {"a request that fills the first read exactly, then another",
       {{sized(1024)}, {"GET /echo/next HTTP/1.1\r\nHost: x\r\n\r\n"}},
       {"\"word\":\"www", "\"word\":\"next\""}},
      {"a request that fills the first read and goes on, on a connection that waits",
       {{"GET /echo/first HTTP/1.1\r\nHost: x\r\n\r\n"}, {sized(1500)}},
       {"\"word\":\"first\"", "\"word\":\"www"}},
      {"the next request sent while the last is held",
       {{"GET /late HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"GET /echo/after HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"", true}},
       {"\"n\":\"late\"", "\"word\":\"after\""}},
      {"a held request, then the client stops sending",
       {{"GET /late HTTP/1.1\r\nHost: x\r\n\r\n", false, true}, {"", true}},
       {"\"n\":\"late\""}},
  };
  for (const auto& c : cases) {
    RawConnection conn(listener.port());
    ASSERT_TRUE(conn.connected());
    std::string got;
    for (const auto& step : c.steps) {
      if (!step.bytes.empty()) conn.send(step.bytes);
      if (step.endSending) conn.endSending();
      if (step.answerHeld) listener.answerHeld();
      got += conn.receive(100ms);
    }
    while (countOf(got, "HTTP/1.1 200") < static_cast<int>(c.replies.size())) {
      std::string more = conn.receive(1000ms);
      if (more.empty()) break;
      got += more;
    }
    got += conn.receive(100ms);  // nothing more may come
    EXPECT_EQ(countOf(got, "HTTP/1.1 200"), static_cast<int>(c.replies.size())) << c.what << ": " << got;
    std::size_t at = 0;
    for (const auto& r : c.replies) {
      auto found = got.find(r, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << r << " in " << got;
      if (found != std::string::npos) at = found + r.size();
    }
  }
}

// A connection that sends nothing is closed after the idle time; one whose request is held
// (a long poll) is not, and gets its answer.
TEST(HttpConnection, IdleConnectionsCloseButHeldRequestsWait) {
  Listener listener(200);
  RawConnection idle(listener.port());
  RawConnection held(listener.port());
  held.send("GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(idle.receive(3000ms), "");
  EXPECT_TRUE(idle.closedByServer());
  listener.answerHeld();
  std::string reply = held.receive(500ms);  // (then it idles, and goes too)
  EXPECT_NE(reply.find("\"n\":\"late\""), std::string::npos) << reply;
}

}  // namespace
}  // namespace quarrimo::servertest
