/*
 * Runs the HTTP client against a small server in the same process, so replies, delays and failures
 * are under the test's control. Requests are queued on the client and their callbacks run while
 * the test polls it, whereas the server works on its own threads. Held replies let a test stop at
 * a known point, with requests in flight, before it cancels, times out or destroys the client. In
 * each test the server is declared before the client, so the client is destroyed first and its
 * connections close before the server joins its workers.
 */
#include "engine/desktop/curl_http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// A small HTTP/1.1 server on a free loopback port, one thread per connection.
//   /echo        200, the request body back
//   /status/N    status N, body "status N"
//   /hold        answers only once release() is called
class TinyServer {
 public:
  struct Seen {
    std::string method, path, body;
    std::map<std::string, std::string> headers;  // names in lower case
  };

  // Binding to port 0 lets the system choose a free port, which getsockname then reports for
  // url(). The accept thread starts last, once the socket is listening and every member has been
  // constructed.
  TinyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 128);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  // The order matters: release() wakes workers parked on a held reply, and shutting down the
  // listening socket unblocks accept(). The accept thread is joined before the workers because it
  // is the one that appends to workers_, so the vector no longer changes while it is walked.
  ~TinyServer() {
    stopping_ = true;
    release();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    // Clients are gone by now (declared after the server), so every worker ends.
    for (auto& t : workers_) t.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // One-way: released_ is never set back, so a hold request arriving after this is answered at
  // once.
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // Counts the hold requests that have arrived so far. It never goes down, so a test can wait for
  // an exact number even if a client has already given up on one.
  int holding() const { return holding_; }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Taken after accept() returns, so that waiting for a connection does not block the workers,
      // which need the same mutex.
      std::lock_guard<std::mutex> lock(mu_);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  // Handles one request from reading to closing: headers up to the blank line, then the body, then
  // a reply chosen by path. A connection that ends before the headers are complete is closed
  // without being recorded.
  void serve(int c) {
    std::string in;
    char buf[4096];
    size_t headerEnd;
    // A request may arrive in pieces, so the search is repeated over everything received so far.
    // The last piece may also contain the start of the body.
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return (void)::close(c);
      in.append(buf, n);
    }
    Seen s;
    std::string head = in.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    s.method = first.substr(0, first.find(' '));
    // Takes what lies between the first and last space: in "GET /echo HTTP/1.1" these are at 3 and
    // 9, so 5 characters from index 4 give "/echo".
    s.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which a plain char can hold.
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        s.headers[name] = value;
      }
      pos = e + 2;
    }
    // Without a Content-Length the body is taken to be whatever came along with the headers, and
    // nothing more is read.
    size_t want = s.headers.count("content-length") ? std::stoul(s.headers["content-length"]) : 0;
    s.body = in.substr(headerEnd + 4);
    while (s.body.size() < want) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      s.body.append(buf, n);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Recorded before the reply is sent, so a test that has received its response is sure to
      // find the request in seen().
      seen_.push_back(s);
    }
    int status = 200;
    std::string body;
    if (s.path == "/echo") {
      body = s.body;
    } else if (s.path.rfind("/status/", 0) == 0) {
      // 8 is the length of "/status/", so "/status/404" leaves "404".
      status = std::stoi(s.path.substr(8));
      body = "status " + std::to_string(status);
    } else if (s.path.rfind("/hold", 0) == 0) {
      ++holding_;
      std::unique_lock<std::mutex> lock(mu_);
      // The predicate covers a release() that came before this wait, which would otherwise sleep
      // through the notification. Waiting also gives up the mutex, so other workers can record
      // their requests meanwhile.
      cv_.wait(lock, [this] { return released_; });
      body = "held " + s.path;
    } else {
      status = 404;
    }
    // The stated length tells the client where the body ends, and the connection is not reused.
    // MSG_NOSIGNAL matters because a cancelled or timed-out client may have closed its end: a
    // plain send could then raise SIGPIPE and end the test process.
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> holding_{0};
  std::thread acceptor_;
  // Guards released_, seen_ and the growth of workers_; stopping_ and holding_ are atomics and are
  // read without it.
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<std::thread> workers_;
  std::vector<Seen> seen_;
};

// Polls until the condition holds; the bound only keeps a broken build from hanging.
template <class F>
bool pollUntil(engine::CurlHttp& http, F done) {
  // A steady clock is unaffected by changes to the system time, so the 20 second limit cannot
  // stretch or shrink.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    http.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

engine::HttpRequest req(std::string method, std::string url) {
  engine::HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

TEST(CurlHttp, GetAndStatusCodes) {
  TinyServer server;
  engine::CurlHttp http;
  // One fixed slot per request, because the two replies may finish in either order.
  std::vector<engine::HttpResponse> got(2);
  int done = 0;
  http.request(req("GET", server.url("/status/200")), [&](const engine::HttpResponse& r) { got[0] = r, ++done; });
  http.request(req("GET", server.url("/status/404")), [&](const engine::HttpResponse& r) { got[1] = r, ++done; });
  EXPECT_EQ(done, 0);  // never from inside request()
  ASSERT_TRUE(pollUntil(http, [&] { return done == 2; }));
  EXPECT_FALSE(got[0].networkError);
  EXPECT_EQ(got[0].httpStatus, 200);
  EXPECT_EQ(got[0].body, "status 200");
  EXPECT_FALSE(got[1].networkError);  // an error status is still a reply
  EXPECT_EQ(got[1].httpStatus, 404);
  EXPECT_EQ(http.inFlight(), 0u);
  ASSERT_EQ(server.seen().size(), 2u);
  EXPECT_EQ(server.seen()[0].method, "GET");
}

TEST(CurlHttp, PostCarriesBodyAndHeaders) {
  TinyServer server;
  engine::CurlHttp http;
  auto r = req("POST", server.url("/echo"));
  r.headers = {{"Content-Type", "application/json"}, {"Accept-Language", "en-US"}};
  r.body = R"({"data":{"news_id":5}})" + std::string(5000, ' ');  // past curl's 1 KiB "Expect" threshold
  engine::HttpResponse got;
  bool done = false;
  http.request(r, [&](const engine::HttpResponse& x) { got = x, done = true; });
  ASSERT_TRUE(pollUntil(http, [&] { return done; }));
  EXPECT_EQ(got.httpStatus, 200);
  EXPECT_EQ(got.body, r.body);
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");
  EXPECT_EQ(seen[0].headers["accept-language"], "en-US");
  EXPECT_EQ(seen[0].headers.count("expect"), 0u);
}

TEST(CurlHttp, RefusedConnectionAndBadUrlAreNetworkErrors) {
  int port;
  {
    TinyServer closed;  // a port that was free a moment ago and now has no listener
    // Cuts the known prefix from the URL to leave the port. The server is destroyed at the end of
    // this block, so the connection attempt below should be refused.
    port = std::stoi(closed.url("").substr(std::string("http://127.0.0.1:").size()));
  }
  engine::CurlHttp http;
  std::vector<engine::HttpResponse> got;
  auto keep = [&](const engine::HttpResponse& r) { got.push_back(r); };
  http.request(req("GET", "http://127.0.0.1:" + std::to_string(port) + "/x"), keep);
  http.request(req("GET", "file:///etc/passwd"), keep);
  http.request(req("GET", ""), keep);
  // Even requests that can fail immediately, such as the empty URL, report through a later poll
  // and not from inside request().
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(pollUntil(http, [&] { return got.size() == 3; }));
  for (const auto& r : got) {
    EXPECT_TRUE(r.networkError);
    EXPECT_EQ(r.httpStatus, 0);
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(CurlHttp, ManyRequestsInFlightWithoutBlockingThePoll) {
  TinyServer server;
  engine::CurlHttp http;
  const int n = 24;
  std::vector<std::string> bodies;
  for (int i = 0; i < n; ++i)
    http.request(req("GET", server.url("/hold/" + std::to_string(i))),
                 [&](const engine::HttpResponse& r) { bodies.push_back(r.body); });
  EXPECT_EQ(http.inFlight(), static_cast<size_t>(n));
  // The server holds every reply; poll() keeps returning meanwhile, or this would hang.
  ASSERT_TRUE(pollUntil(http, [&] { return server.holding() == n; }));
  EXPECT_TRUE(bodies.empty());
  server.release();
  ASSERT_TRUE(pollUntil(http, [&] { return bodies.size() == static_cast<size_t>(n); }));
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(), [](auto& b) { return b.rfind("held /hold/", 0) == 0; }), n);
  EXPECT_EQ(http.inFlight(), 0u);
}

TEST(CurlHttp, CancelAndTransportTimeout) {
  TinyServer server;
  engine::CurlHttp http;
  int cancelledRuns = 0;
  engine::HttpResponse timedOut;
  bool done = false;
  auto id = http.request(req("GET", server.url("/hold/a")), [&](const engine::HttpResponse&) { ++cancelledRuns; });
  auto r = req("GET", server.url("/hold/b"));
  r.timeoutMs = 300;
  http.request(r, [&](const engine::HttpResponse& x) { timedOut = x, done = true; });
  // Both requests must have reached the server first, so that the cancel hits a transfer under way
  // and not one still waiting to connect.
  ASSERT_TRUE(pollUntil(http, [&] { return server.holding() == 2; }));
  http.cancel(id);
  EXPECT_EQ(http.inFlight(), 1u);
  ASSERT_TRUE(pollUntil(http, [&] { return done; }));
  EXPECT_TRUE(timedOut.networkError);
  server.release();
  bool after = false;
  // Polling for one more request after the release gives any leftover reply to the cancelled one a
  // chance to show up before its count is checked.
  http.request(req("GET", server.url("/status/204")), [&](const engine::HttpResponse&) { after = true; });
  ASSERT_TRUE(pollUntil(http, [&] { return after; }));
  EXPECT_EQ(cancelledRuns, 0);
}

TEST(CurlHttp, CompletionMayStartAndCancelRequests) {
  TinyServer server;
  engine::CurlHttp http;
  // The first completion captures this by reference. It holds the real id by then, because
  // completions run during polling, after both request() calls have returned.
  engine::HttpRequestId second = 0;
  bool secondRan = false, thirdRan = false;
  http.request(req("GET", server.url("/status/200")), [&](const engine::HttpResponse&) {
    http.cancel(second);
    http.request(req("GET", server.url("/status/201")),
                 [&](const engine::HttpResponse& r) { thirdRan = r.httpStatus == 201; });
  });
  second = http.request(req("GET", server.url("/hold/x")), [&](const engine::HttpResponse&) { secondRan = true; });
  ASSERT_TRUE(pollUntil(http, [&] { return thirdRan; }));
  server.release();
  EXPECT_FALSE(secondRan);
}

TEST(CurlHttp, DestroyedWithRequestsInFlight) {
  TinyServer server;
  bool ran = false;
  {
    engine::CurlHttp http;
    http.request(req("GET", server.url("/hold/z")), [&](const engine::HttpResponse&) { ran = true; });
    pollUntil(http, [&] { return server.holding() == 1; });
  }
  server.release();
  EXPECT_FALSE(ran);
}

}  // namespace

namespace {

TEST(CurlHttp, LoopbackServersAreReachedPastAnEnvironmentProxy) {
  const char* saved = std::getenv("http_proxy");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  std::string keep = saved ? saved : "";
  setenv("http_proxy", "http://127.0.0.1:9", 1);  // nothing listens there
  TinyServer server;
  engine::CurlHttp http;
  engine::HttpResponse got;
  bool done = false;
  http.request(req("GET", server.url("/status/200")), [&](const engine::HttpResponse& r) { got = r, done = true; });
  // Kept in a variable instead of asserted here: a failing ASSERT returns from the test at once
  // and would leave the altered proxy set for later tests.
  bool finished = pollUntil(http, [&] { return done; });
  if (saved)
    setenv("http_proxy", keep.c_str(), 1);
  else
    unsetenv("http_proxy");
  ASSERT_TRUE(finished);
  EXPECT_FALSE(got.networkError) << got.error;
  EXPECT_EQ(got.httpStatus, 200);
}

}  // namespace

namespace {

TEST(CurlHttp, AReplyPastTheSizeLimitIsANetworkError) {
  TinyServer server;
  engine::CurlHttp::Options o;
  o.maxBodyBytes = 1000;
  engine::CurlHttp http(o);
  auto r = req("POST", server.url("/echo"));
  // The echo would return 5000 bytes against a limit of 1000. The test expects no partial body, so
  // a caller cannot mistake a cut-off reply for a complete one.
  r.body = std::string(5000, 'x');
  engine::HttpResponse got;
  bool done = false;
  http.request(r, [&](const engine::HttpResponse& x) { got = x, done = true; });
  ASSERT_TRUE(pollUntil(http, [&] { return done; }));
  EXPECT_TRUE(got.networkError);
  EXPECT_TRUE(got.body.empty());
}

}  // namespace
