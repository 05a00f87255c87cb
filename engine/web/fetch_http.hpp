#pragma once
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/http.hpp"

struct emscripten_fetch_t;

namespace engine {

// Http on the browser's own requests (emscripten_fetch). The page's origin rules apply: a
// server on another origin answers only when it sends CORS headers. The browser runs the
// transfer; its completion is queued and runs from poll(), as with the desktop's libcurl.
class FetchHttp final : public Http {
 public:
  struct Options {
    int defaultTimeoutMs = 45000;     // as on the desktop: above the server's 20 s long poll
    size_t maxBodyBytes = 16u << 20;  // a larger reply is a network error
  };

  FetchHttp();
  explicit FetchHttp(Options options);
  ~FetchHttp() override;
  FetchHttp(const FetchHttp&) = delete;
  FetchHttp& operator=(const FetchHttp&) = delete;

  HttpRequestId request(HttpRequest req, Done done) override;
  void cancel(HttpRequestId id) override;
  void poll() override;
  size_t inFlight() const override { return transfers_.size() + ready_.size(); }

  // Called from the browser's callbacks; public only for them.
  void ended(emscripten_fetch_t* fetch, bool success);

 private:
  // The browser reads the body and the headers when it sends, which may be after
  // emscripten_fetch() returns: they stay here until the request ends.
  struct Transfer {
    emscripten_fetch_t* fetch = nullptr;
    Done done;
    HttpRequest request;
    std::vector<const char*> headers;
  };
  struct Ready {
    HttpResponse response;
    Done done;
  };
  void queue(HttpRequestId id, HttpResponse response, Done done);

  Options options_;
  std::map<HttpRequestId, std::unique_ptr<Transfer>> transfers_;
  std::map<HttpRequestId, Ready> ready_;
  std::deque<HttpRequestId> readyOrder_;
  HttpRequestId next_ = 1;
  bool closing_ = false;  // emscripten_fetch_close() reports an abort that nobody asked for
};

}  // namespace engine
