/*
 * Runs HTTP transfers on one curl multi handle without waiting for the network. A request lives in
 * transfers_ until curl reports its end or it is cancelled; its result then moves to ready_, its
 * id joins readyOrder_, and poll() calls the completion from there. Requests that fail before they
 * start take the same route, so completions run only from poll(), never inside request().
 */
#include "engine/desktop/curl_http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <vector>

namespace engine {

// curl keeps raw pointers to this object and its error buffer, so it stays at one heap address
// while its unique_ptr moves between owners.
struct CurlHttp::Transfer {
  HttpRequestId id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  bool tooLarge = false;
  size_t maxBody = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Done done;

  ~Transfer() {
    // The easy handle goes first because it still refers to the header list.
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

namespace {

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlHttp::Transfer*>(user);
  size_t n = size * count;
  // Tested before appending, so the body never grows past maxBody; a reply of exactly that size
  // passes.
  if (t->body.size() + n > t->maxBody) {
    t->tooLarge = true;
    return 0;  // makes curl end the transfer with CURLE_WRITE_ERROR
  }
  t->body.append(data, n);
  return n;
}

HttpResponse failure(std::string error) {
  HttpResponse r;
  r.networkError = true;
  r.error = std::move(error);
  return r;
}

}  // namespace

CurlHttp::CurlHttp() : CurlHttp(Options{}) {}

CurlHttp::CurlHttp(Options options) : options_(std::move(options)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  // A proxy from the environment must never carry requests to a server on this machine.
  const char* env = std::getenv("no_proxy");
  if (!env || !*env) env = std::getenv("NO_PROXY");
  noProxy_ = env && *env ? std::string(env) + "," : std::string();
  noProxy_ += "localhost,127.0.0.1,::1";
}

CurlHttp::~CurlHttp() {
  auto* multi = static_cast<CURLM*>(multi_);
  // Each easy handle must leave the multi handle before it is freed, and the multi handle is
  // cleaned up last. Completions still waiting are dropped without being called.
  for (auto& [id, t] : transfers_)
    if (multi) curl_multi_remove_handle(multi, t->easy);
  transfers_.clear();
  if (multi) curl_multi_cleanup(multi);
  curl_global_cleanup();
}

HttpRequestId CurlHttp::request(HttpRequest req, Done done) {
  HttpRequestId id = next_++;
  auto t = std::make_unique<Transfer>();
  t->id = id;
  t->done = std::move(done);
  t->maxBody = options_.maxBodyBytes;
  t->easy = curl_easy_init();
  auto* multi = static_cast<CURLM*>(multi_);
  if (!multi || !t->easy) {
    // finish() stores only the response; the completion is attached to the same entry on the next
    // line. The caller thus has its id before the failure is delivered.
    finish(id, failure("the HTTP library could not start a request"));
    ready_[id].done = std::move(t->done);
    return id;
  }
  if (req.url.rfind("http://", 0) != 0 && req.url.rfind("https://", 0) != 0) {
    finish(id, failure("not an HTTP URL: " + req.url));
    ready_[id].done = std::move(t->done);
    return id;
  }
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for timeouts, which would affect the whole process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, noProxy_.c_str());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(req.timeoutMs > 0 ? req.timeoutMs : options_.defaultTimeoutMs));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeoutMs));
  curl_easy_setopt(e, CURLOPT_USERAGENT, options_.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

  for (const auto& [name, value] : req.headers) {
    // "Name:" with nothing after it would delete a header; "Name;" sends it empty.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->headers = curl_slist_append(t->headers, line.c_str());
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  t->headers = curl_slist_append(t->headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  if (req.method == "POST") {
    // The size must be set before the body is copied; otherwise curl would measure it as a C
    // string and cut it at the first zero byte. A copy is needed because req ends when request()
    // returns.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
  } else if (req.method != "GET") {
    // Changes only the method word of the request; a body, if there is one, is attached as for
    // POST.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty()) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
    }
  }

  if (curl_multi_add_handle(multi, e) != CURLM_OK) {
    finish(id, failure("the HTTP library refused the request"));
    ready_[id].done = std::move(t->done);
    return id;
  }
  transfers_[id] = std::move(t);
  return id;
}

void CurlHttp::finish(HttpRequestId id, HttpResponse response) {
  ready_[id].response = std::move(response);
  readyOrder_.push_back(id);
}

// Works on a running transfer as well as on an ended one whose completion has not run yet, even
// when called from another completion in the same poll(). An unknown id has no effect.
void CurlHttp::cancel(HttpRequestId id) {
  auto it = transfers_.find(id);
  if (it != transfers_.end()) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), it->second->easy);
    transfers_.erase(it);
  }
  ready_.erase(id);  // its place in readyOrder_ is skipped
}

void CurlHttp::poll() {
  auto* multi = static_cast<CURLM*>(multi_);
  if (multi && !transfers_.empty()) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      // Read before the handle is removed below, because the removal invalidates msg.
      CURLcode code = msg->data.result;
      if (!raw) continue;
      auto it = transfers_.find(raw->id);
      if (it == transfers_.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      transfers_.erase(it);
      curl_multi_remove_handle(multi, t->easy);

      HttpResponse r;
      // CURLE_OK means that a reply arrived, whatever its status: a 404 is delivered with its body
      // and is not a network error.
      if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        r.httpStatus = static_cast<int>(status);
        r.body = std::move(t->body);
      } else if (t->tooLarge) {
        r = failure("the reply is larger than " + std::to_string(options_.maxBodyBytes) + " bytes");
      } else {
        r = failure(t->errorBuffer[0] ? std::string(t->errorBuffer) : std::string(curl_easy_strerror(code)));
      }
      HttpRequestId id = t->id;
      finish(id, std::move(r));
      ready_[id].done = std::move(t->done);
    }
  }

  // Completions may send, cancel or poll again; only what ended before this point runs now.
  size_t n = readyOrder_.size();
  // A nested poll() inside a completion may already have taken entries counted in n, hence the
  // second condition.
  for (size_t i = 0; i < n && !readyOrder_.empty(); ++i) {
    HttpRequestId id = readyOrder_.front();
    readyOrder_.pop_front();
    auto it = ready_.find(id);
    if (it == ready_.end()) continue;  // cancelled
    // Moved out and erased before the call, so the completion may change ready_, and inFlight() no
    // longer counts this request.
    Ready ready = std::move(it->second);
    ready_.erase(it);
    if (ready.done) ready.done(ready.response);
  }
}

}  // namespace engine
