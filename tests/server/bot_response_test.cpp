// The bots' reading of a reply: every way a body may be framed, the reply arriving a few bytes
// at a time, a connection closed mid-reply, and heads that are not HTTP.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tools/bot/http_response.hpp"

namespace quarrimo::servertest {
namespace {

using bot::ResponseReader;
using State = ResponseReader::State;

struct Case {
  const char* name;
  std::string bytes;
  bool endsAfter;  // the server closes the connection after the bytes
  State state;
  int status = 0;
  std::string body;
  bool keepAlive = true;
  std::size_t used = 0;  // 0: all the bytes
};

// Fed whole, and again one byte at a time as a slow connection would hand them over: the
// answer may only come once every byte it needs is there.
TEST(BotResponse, ReadsEveryFramingAndNoMoreThanTheReply) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const Case cases[] = {
      {"length", head + "Content-Length: 5\r\n\r\nhello", false, State::Done, 200, "hello"},
      {"length, case of the name", head + "content-LENGTH:  2 \r\n\r\nhi", false, State::Done, 200, "hi"},
      {"empty body", head + "Content-Length: 0\r\n\r\n", false, State::Done, 200, ""},
      {"bytes of a next reply left", head + "Content-Length: 2\r\n\r\nokHTTP/1.1", false, State::Done, 200, "ok", true,
       head.size() + 23},
      {"closes", head + "Connection: close\r\nContent-Length: 2\r\n\r\nok", false, State::Done, 200, "ok", false},
      {"HTTP/1.0 closes by default", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, State::Done, 200, "ok",
       false},
      {"HTTP/1.0 kept alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", false,
       State::Done, 200, "ok", true},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;x=y\r\n!\r\n0\r\n\r\n", false, State::Done,
       200, "hello!"},
      {"chunked, hex sizes and trailers",
       head + "Transfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n", false, State::Done, 200,
       "0123456789"},
      {"to the end of the connection", head + "\r\nall of it", true, State::Done, 200, "all of it", false},
      {"an error status is a reply", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy", false,
       State::Done, 503, "busy"},
      {"no body on 204", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, State::Done, 204, ""},
      {"waits for the body", head + "Content-Length: 10\r\n\r\nshort", false, State::NeedMore},
      {"waits for the last chunk", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false, State::NeedMore},
      {"waits for the end", head + "\r\nmaybe more", false, State::NeedMore},
      {"closed mid-body", head + "Content-Length: 10\r\n\r\nshort", true, State::Bad},
      {"closed mid-head", "HTTP/1.1 200 OK\r\nContent-Le", true, State::Bad},
      {"closed mid-chunks", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", true, State::Bad},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Bad},
      {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", false, State::Bad},
      {"length not a number", head + "Content-Length: 5a\r\n\r\nhello", false, State::Bad},
      {"two lengths that differ", head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false, State::Bad},
      {"chunk size not hex", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::Bad},
      {"chunk longer than its size", head + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false,
       State::Bad},
      {"header without a colon", head + "Broken\r\n\r\n", false, State::Bad},
  };
  for (const auto& c : cases) {
    for (bool byteByByte : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byteByByte ? ", byte by byte" : ", whole"));
      ResponseReader reader;
      reader.body() = "left from an earlier reply";
      reader.reset();
      State state = State::NeedMore;
      const std::string_view all = c.bytes;
      if (byteByByte) {
        // Every prefix but the last is not yet an answer unless the reply ends before it.
        for (std::size_t n = 1; n < all.size() && state == State::NeedMore; ++n) state = reader.read(all.substr(0, n), false);
        if (state == State::NeedMore) state = reader.read(all, c.endsAfter);
      } else {
        state = reader.read(all, c.endsAfter);
      }
      ASSERT_EQ(state, c.state);
      if (state != State::Done) continue;
      EXPECT_EQ(reader.status(), c.status);
      EXPECT_EQ(reader.body(), c.body);
      EXPECT_EQ(reader.keepAlive(), c.keepAlive);
      EXPECT_EQ(reader.used(), c.used ? c.used : all.size());
    }
  }
}

// A head with no end in sight is refused instead of read for ever.
TEST(BotResponse, RefusesAHeadThatNeverEnds) {
  ResponseReader reader;
  std::string bytes = "HTTP/1.1 200 OK\r\n";
  while (bytes.size() < 100 * 1024) bytes += "X-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  EXPECT_EQ(reader.read(bytes, false), State::Bad);
}

}  // namespace
}  // namespace quarrimo::servertest
