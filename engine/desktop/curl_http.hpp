#pragma once
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "engine/platform/http.hpp"

namespace engine {

// Http on libcurl's multi interface. request() only queues the transfer; poll(), called
// once per frame, moves every transfer along without waiting and runs the completions of
// those that ended. Nothing here ever blocks the event thread.
class CurlHttp final : public Http {
 public:
  struct Options {
    // Above the server's 20 s long poll, with room for a slow network.
    int defaultTimeoutMs = 45000;
    int connectTimeoutMs = 15000;
    size_t maxBodyBytes = 16u << 20;  // a larger reply is cut off as a network error
    std::string userAgent = "engine-http/1";
  };

  CurlHttp();
  explicit CurlHttp(Options options);
  ~CurlHttp() override;
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  HttpRequestId request(HttpRequest req, Done done) override;
  void cancel(HttpRequestId id) override;
  void poll() override;
  size_t inFlight() const override { return transfers_.size() + ready_.size(); }

  struct Transfer;

 private:
  void finish(HttpRequestId id, HttpResponse response);

  Options options_;
  std::string noProxy_;    // the environment's list plus the loopback names
  void* multi_ = nullptr;  // CURLM*
  std::map<HttpRequestId, std::unique_ptr<Transfer>> transfers_;
  // Ended transfers whose completion runs in this or the next poll(), in order.
  struct Ready {
    HttpResponse response;
    Done done;
  };
  std::map<HttpRequestId, Ready> ready_;
  std::deque<HttpRequestId> readyOrder_;
  HttpRequestId next_ = 1;
};

}  // namespace engine
