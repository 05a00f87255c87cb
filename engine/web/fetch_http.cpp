/*
 * Runs HTTP requests through the browser and hands back their results from poll(). request()
 * either files a transfer under a new id or, when it fails early, queues a failure; the browser's
 * callbacks lead to ended(), which turns the transfer into a response and queues it. Completions
 * therefore run from poll(), not from inside request() or a browser callback. An id moves from
 * transfers_ to ready_, and cancel() looks in both. The heap-allocated Tag in userData ties a
 * browser fetch to its id, and clearing that pointer makes later reports harmless.
 */
#include "engine/web/fetch_http.hpp"

#include <emscripten/fetch.h>

#include <cstring>
#include <vector>

namespace engine {
namespace {

// A request's id travels in userData (the browser keeps no C++ object alive for us).
struct Tag {
  FetchHttp* http;
  HttpRequestId id;
};

// A closed request has no tag left; its abort report is dropped here.
void onSuccess(emscripten_fetch_t* fetch) {
  if (auto* tag = static_cast<Tag*>(fetch->userData)) tag->http->ended(fetch, true);
}

void onError(emscripten_fetch_t* fetch) {
  if (auto* tag = static_cast<Tag*>(fetch->userData)) tag->http->ended(fetch, false);
}

HttpResponse failure(std::string error) {
  HttpResponse r;
  r.networkError = true;
  r.error = std::move(error);
  return r;
}

}  // namespace

FetchHttp::FetchHttp() : FetchHttp(Options{}) {}
FetchHttp::FetchHttp(Options options) : options_(options) {}

FetchHttp::~FetchHttp() {
  closing_ = true;
  // The tag is freed and userData cleared before the close, because closing reports an abort
  // through onError, which then finds no tag and stays out of this half-destroyed object.
  for (auto& [id, t] : transfers_) {
    if (!t->fetch) continue;
    delete static_cast<Tag*>(t->fetch->userData);
    t->fetch->userData = nullptr;
    emscripten_fetch_close(t->fetch);
  }
}

void FetchHttp::queue(HttpRequestId id, HttpResponse response, Done done) {
  // The response waits in ready_ and the order in readyOrder_, so a cancel can drop the response
  // by id without searching the deque.
  ready_[id] = Ready{std::move(response), std::move(done)};
  readyOrder_.push_back(id);
}

HttpRequestId FetchHttp::request(HttpRequest req, Done done) {
  const HttpRequestId id = next_++;
  if (req.url.rfind("http://", 0) != 0 && req.url.rfind("https://", 0) != 0) {
    queue(id, failure("not an HTTP URL: " + req.url), std::move(done));
    return id;
  }
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  const std::string method = req.method.empty() ? "GET" : req.method;
  // The >= keeps one byte of the fixed array for the terminating zero that strcpy writes below.
  if (method.size() >= sizeof attr.requestMethod) {
    queue(id, failure("bad method " + method), std::move(done));
    return id;
  }
  std::strcpy(attr.requestMethod, method.c_str());
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned>(req.timeoutMs > 0 ? req.timeoutMs : options_.defaultTimeoutMs);
  attr.onsuccess = &onSuccess;
  attr.onerror = &onError;
  attr.userData = new Tag{this, id};
  auto t = std::make_unique<Transfer>();
  t->done = std::move(done);
  // The request moves to its final place before header pointers are taken: c_str() of a short
  // string can point inside the string object itself, so a later move would leave it dangling.
  t->request = std::move(req);
  for (const auto& [name, value] : t->request.headers) {
    t->headers.push_back(name.c_str());
    t->headers.push_back(value.c_str());
  }
  // The browser API expects name, value, name, value and a closing null. data() is taken only
  // after the last push_back, since growth would move the array.
  t->headers.push_back(nullptr);
  attr.requestHeaders = t->headers.data();
  if (!t->request.body.empty()) {
    attr.requestData = t->request.body.data();
    attr.requestDataSize = t->request.body.size();
  }
  // In the table before the browser starts, in case it reports the end at once.
  Transfer* raw = t.get();
  transfers_[id] = std::move(t);
  emscripten_fetch_t* fetch = emscripten_fetch(&attr, raw->request.url.c_str());
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return id;  // already ended and queued
  if (!fetch) {
    delete static_cast<Tag*>(attr.userData);
    // The callback is moved out first, as erasing the entry destroys the Transfer that raw points
    // to.
    Done d = std::move(raw->done);
    transfers_.erase(it);
    queue(id, failure("the browser refused the request"), std::move(d));
    return id;
  }
  raw->fetch = fetch;
  return id;
}

void FetchHttp::ended(emscripten_fetch_t* fetch, bool success) {
  auto* tag = static_cast<Tag*>(fetch->userData);
  // Set while this class closes a fetch itself, closing_ keeps the resulting abort report from
  // counting as a second end.
  if (closing_ || !tag) return;
  auto it = transfers_.find(tag->id);
  if (it == transfers_.end()) return;
  const HttpRequestId id = tag->id;
  Done done = std::move(it->second->done);
  transfers_.erase(it);

  HttpResponse r;
  // A reply with any status came back; status 0 is no reply (refused, offline, timed out,
  // refused by the origin rules).
  if (success || (fetch->readyState == 4 && fetch->status > 0 && fetch->status != 0xffff)) {
    // Exactly maxBodyBytes still passes; with the default, 16777216 bytes are accepted and
    // 16777217 fail.
    if (fetch->numBytes > options_.maxBodyBytes) {
      r = failure("the reply is larger than " + std::to_string(options_.maxBodyBytes) + " bytes");
    } else {
      r.httpStatus = fetch->status;
      if (fetch->data && fetch->numBytes) r.body.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
    }
  } else {
    r = failure(fetch->statusText[0] ? std::string("network error: ") + fetch->statusText
                                     : std::string("network error (no reply)"));
  }
  // The body and status text were copied above, because closing releases the fetch and its data.
  delete tag;
  fetch->userData = nullptr;
  closing_ = true;
  emscripten_fetch_close(fetch);
  closing_ = false;
  queue(id, std::move(r), std::move(done));
}

void FetchHttp::cancel(HttpRequestId id) {
  auto it = transfers_.find(id);
  if (it != transfers_.end()) {
    emscripten_fetch_t* fetch = it->second->fetch;
    // Erasing the entry drops the callback too, so a cancelled request's completion is not run.
    transfers_.erase(it);
    if (!fetch) return;
    delete static_cast<Tag*>(fetch->userData);
    fetch->userData = nullptr;
    closing_ = true;
    emscripten_fetch_close(fetch);
    closing_ = false;
  }
  ready_.erase(id);  // its place in readyOrder_ is skipped
}

void FetchHttp::poll() {
  // Completions may send, cancel or poll again; only what ended before this point runs now.
  size_t n = readyOrder_.size();
  // The empty check covers a nested poll: with three ids queued, the first completion may poll and
  // take the other two, leaving nothing at i = 1 although n is 3.
  for (size_t i = 0; i < n && !readyOrder_.empty(); ++i) {
    HttpRequestId id = readyOrder_.front();
    readyOrder_.pop_front();
    auto it = ready_.find(id);
    if (it == ready_.end()) continue;
    // The entry is taken out before its completion runs, so that callback can cancel ids or poll
    // without touching the entry in use, and inFlight() no longer counts it.
    Ready ready = std::move(it->second);
    ready_.erase(it);
    if (ready.done) ready.done(ready.response);
  }
}

}  // namespace engine
