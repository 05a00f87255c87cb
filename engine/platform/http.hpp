#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Transport limit; 0 means the implementation's default (long enough for a 20 s long poll).
  int timeoutMs = 0;
};

struct HttpResponse {
  bool networkError = false;  // no reply at all (refused, reset, timed out, bad address)
  int httpStatus = 0;         // the HTTP status line's code when a reply came
  std::string body;
  std::string error;  // description of the network failure, for logs
};

using HttpRequestId = uint64_t;  // 0 is never a valid id

// Asynchronous HTTP. Completions run on the event thread, from poll(), which the loop calls
// once per frame; never from inside request().
class Http {
 public:
  using Done = std::function<void(const HttpResponse&)>;
  virtual ~Http() = default;
  virtual HttpRequestId request(HttpRequest req, Done done) = 0;
  // The completion of a cancelled request never runs.
  virtual void cancel(HttpRequestId id) = 0;
  virtual void poll() = 0;
  virtual size_t inFlight() const = 0;
};

}  // namespace engine
