/*
 * Stands in for network, sound, storage, device and analytics services in memory, so a test can
 * steer a program and then read back what it asked for. Network answers take two steps: a request
 * is logged and its completion kept, an answer is queued with a due time, and a later poll runs
 * the completion. Sound playback is only bookkeeping, where channels run out by comparing end
 * times with the clock. makeFakeServices puts timers, network and mixer on one manual clock, so
 * moving that clock moves them together, and hands out raw pointers for steering the fakes after
 * the program has taken the services.
 */
#include "engine/testing/fakes.hpp"

#include <algorithm>
#include <stdexcept>

namespace engine::testing {

// ---------------------------------------------------------------------------------------------
// FakeHttp

HttpRequestId FakeHttp::request(HttpRequest req, Done done) {
  HttpRequestId id = next_++;
  Call call;
  call.id = id;
  call.request = std::move(req);
  call.sentAtMs = now();
  calls_.push_back(std::move(call));
  done_[id] = std::move(done);
  // The call and its completion are on record before the responder runs, because respond() looks
  // the call up by id. An answer given here is only queued, so the completion waits for a poll()
  // even with a delay of 0.
  if (responder_) {
    // Copy: the responder may itself send requests, which grows calls_.
    HttpRequest copy = calls_.back().request;
    if (auto answer = responder_(copy)) respond(id, std::move(answer->response), answer->delayMs);
  }
  return id;
}

// Drops the completion and any answer already queued, so an answered request can still be
// cancelled until it is delivered. The call stays in the log, marked cancelled. Unknown ids and
// delivered calls are left alone.
void FakeHttp::cancel(HttpRequestId id) {
  Call* c = find(id);
  if (!c || c->delivered) return;
  c->cancelled = true;
  done_.erase(id);
  scheduled_.erase(
      std::remove_if(scheduled_.begin(), scheduled_.end(), [id](const Scheduled& s) { return s.id == id; }),
      scheduled_.end());
}

void FakeHttp::poll() {
  // Only what is due when the poll starts: answers given by completions wait for the next poll.
  int64_t t = now();
  // Due answers move to a local list first, since completions may send, answer or cancel requests
  // and so change scheduled_ during the loop below.
  std::vector<Scheduled> due;
  for (auto it = scheduled_.begin(); it != scheduled_.end();) {
    if (it->dueMs <= t) {
      due.push_back(std::move(*it));
      it = scheduled_.erase(it);
    } else {
      ++it;
    }
  }
  // Delivery follows due time, then the order of answering. An answer given at 100 with delay 50
  // is due at 150, one given at 120 with delay 10 at 130; a poll at 200 delivers the second first.
  std::sort(due.begin(), due.end(), [](const Scheduled& a, const Scheduled& b) {
    return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
  });
  for (auto& s : due) {
    auto it = done_.find(s.id);
    if (it == done_.end()) continue;  // cancelled by an earlier completion of this poll
    // Taken out of done_ before it runs, so inside its own completion the request no longer counts
    // as in flight and cannot be cancelled.
    Done done = std::move(it->second);
    done_.erase(it);
    if (Call* c = find(s.id)) c->delivered = true;
    if (done) done(s.response);
  }
}

// Counts requests whose completion has yet to run, including those answered but not yet polled;
// pending() leaves the answered ones out.
size_t FakeHttp::inFlight() const { return done_.size(); }

// The first answer wins: a second one, or one for a cancelled or unknown request, returns false
// and queues nothing.
bool FakeHttp::respond(HttpRequestId id, HttpResponse response, int64_t delayMs) {
  Call* c = find(id);
  if (!c || c->cancelled || c->answered) return false;
  // Checked before the call is marked answered, so after the throw it can still be answered
  // without a delay.
  if (delayMs > 0 && !clock_) throw std::logic_error("FakeHttp: a delayed answer needs a clock");
  c->answered = true;
  // order_ breaks ties between answers due at the same millisecond.
  scheduled_.push_back({id, now() + delayMs, order_++, std::move(response)});
  return true;
}

bool FakeHttp::reply(HttpRequestId id, std::string body, int httpStatus, int64_t delayMs) {
  return respond(id, ok(std::move(body), httpStatus), delayMs);
}

bool FakeHttp::fail(HttpRequestId id, std::string error, int64_t delayMs) {
  return respond(id, networkFailure(std::move(error)), delayMs);
}

// Answers the oldest unanswered request whose URL contains the text and returns its id, or 0 when
// none matches. Repeated calls with the same text thus work through the matches in the order they
// were sent.
HttpRequestId FakeHttp::replyTo(const std::string& urlContains, std::string body, int httpStatus, int64_t delayMs) {
  for (const Call* c : pending()) {
    if (c->request.url.find(urlContains) != std::string::npos) {
      HttpRequestId id = c->id;
      reply(id, std::move(body), httpStatus, delayMs);
      return id;
    }
  }
  return 0;
}

HttpRequestId FakeHttp::failTo(const std::string& urlContains, std::string error, int64_t delayMs) {
  for (const Call* c : pending()) {
    if (c->request.url.find(urlContains) != std::string::npos) {
      HttpRequestId id = c->id;
      fail(id, std::move(error), delayMs);
      return id;
    }
  }
  return 0;
}

const FakeHttp::Call* FakeHttp::call(HttpRequestId id) const {
  for (const Call& c : calls_)
    if (c.id == id) return &c;
  return nullptr;
}

FakeHttp::Call* FakeHttp::find(HttpRequestId id) {
  for (Call& c : calls_)
    if (c.id == id) return &c;
  return nullptr;
}

// The pointers lead into calls_, so don't keep them across clearLog(), which erases and shifts
// entries.
std::vector<const FakeHttp::Call*> FakeHttp::pending() const {
  std::vector<const Call*> out;
  for (const Call& c : calls_)
    if (!c.answered && !c.cancelled) out.push_back(&c);
  return out;
}

std::vector<const FakeHttp::Call*> FakeHttp::matching(const std::string& urlContains) const {
  std::vector<const Call*> out;
  for (const Call& c : calls_)
    if (c.request.url.find(urlContains) != std::string::npos) out.push_back(&c);
  return out;
}

// Requests still waiting for their completion survive, so they can be answered or cancelled
// afterwards.
void FakeHttp::clearLog() {
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(),
                              [this](const Call& c) { return c.delivered || c.cancelled || !done_.count(c.id); }),
               calls_.end());
}

HttpResponse FakeHttp::ok(std::string body, int httpStatus) {
  HttpResponse r;
  r.httpStatus = httpStatus;
  r.body = std::move(body);
  return r;
}

HttpResponse FakeHttp::networkFailure(std::string error) {
  HttpResponse r;
  r.networkError = true;
  r.error = std::move(error);
  return r;
}

// ---------------------------------------------------------------------------------------------
// RecordingMixer

RecordingMixer::RecordingMixer(const Clock* clock, int channels) : clock_(clock), channels_(channels) {}

SoundId RecordingMixer::load(const std::string& path, bool stream) {
  SoundId id = 0;
  // A path set to fail gives id 0 but is still logged. Loading the same path twice gives two
  // separate sounds, each disposed on its own.
  if (!failing_.count(path)) {
    id = next_++;
    sounds_[id] = Sound{path, stream};
  }
  loads_.push_back({id, path, stream});
  return id;
}

SoundId RecordingMixer::loadSound(const std::string& path) { return load(path, false); }
SoundId RecordingMixer::loadStream(const std::string& path) { return load(path, true); }

void RecordingMixer::dispose(SoundId id) {
  auto it = sounds_.find(id);
  if (it == sounds_.end() || it->second.disposed) return;
  // The entry is flagged rather than erased, so its path can still be looked up by id.
  it->second.disposed = true;
  // Like a real mixer, a sound that is released stops wherever it plays.
  for (Channel& ch : channels_)
    if (ch.active && ch.sound == id) ch.active = false;
}

int RecordingMixer::play(SoundId id, PlayOptions options) {
  auto it = sounds_.find(id);
  if (it == sounds_.end() || it->second.disposed) return 0;
  int channel = options.channel;
  // Channels count from 1 and 0 asks for the first free one. A channel named outright is taken
  // over even if something is playing on it.
  if (channel == 0) channel = findFreeChannel();
  if (!validChannel(channel)) return 0;
  Channel& ch = channels_[channel - 1];
  ch.sound = id;
  ch.active = true;
  ch.endsAtMs = -1;
  int64_t t = clock_ ? clock_->nowMs() : 0;
  auto len = lengths_.find(it->second.path);
  // loops counts repeats after the first pass: a 500 ms sound with loops 2 started at 1000 ends at
  // 1000 + 500 * 3 = 2500. Negative loops, an unknown length or no clock leave endsAtMs at -1, and
  // the sound plays until stopped, disposed or replaced.
  if (clock_ && len != lengths_.end() && options.loops >= 0) ch.endsAtMs = t + len->second * (options.loops + 1);
  plays_.push_back({id, it->second.path, channel, options.loops, options.fadeInMs, ch.volume, t});
  return channel;
}

void RecordingMixer::stop(int channel) {
  // Logged before the channel is checked, so calls with an invalid channel show up too.
  stops_.push_back(channel);
  if (channel == 0) {
    for (Channel& ch : channels_) ch.active = false;
  } else if (validChannel(channel)) {
    channels_[channel - 1].active = false;
  }
}

bool RecordingMixer::isPlaying(int channel) const {
  if (!validChannel(channel)) return false;
  const Channel& ch = channels_[channel - 1];
  if (!ch.active) return false;
  // Nothing clears active when a sound runs out; the end is worked out here on each query. At
  // exactly endsAtMs the channel already counts as free.
  if (ch.endsAtMs >= 0 && clock_ && clock_->nowMs() >= ch.endsAtMs) return false;
  return true;
}

int RecordingMixer::findFreeChannel() const {
  for (int c = 1; c <= channelCount(); ++c)
    if (!isPlaying(c)) return c;
  return 0;
}

void RecordingMixer::setVolume(int channel, float volume) {
  // Clamped before logging, so a request for 1.5 is recorded as 1.0. The volume belongs to the
  // channel and carries over to later plays on it.
  volume = std::clamp(volume, 0.0f, 1.0f);
  volumes_.push_back({channel, volume});
  if (channel == 0) {
    for (Channel& ch : channels_) ch.volume = volume;
  } else if (validChannel(channel)) {
    channels_[channel - 1].volume = volume;
  }
}

float RecordingMixer::volume(int channel) const { return validChannel(channel) ? channels_[channel - 1].volume : 0.0f; }

std::vector<RecordingMixer::Play> RecordingMixer::playsOf(const std::string& path) const {
  std::vector<Play> out;
  for (const Play& p : plays_)
    if (p.path == path) out.push_back(p);
  return out;
}

std::string RecordingMixer::playingPath(int channel) const {
  if (!isPlaying(channel)) return {};
  auto it = sounds_.find(channels_[channel - 1].sound);
  return it == sounds_.end() ? std::string() : it->second.path;
}

std::vector<int> RecordingMixer::playingChannels() const {
  std::vector<int> out;
  for (int c = 1; c <= channelCount(); ++c)
    if (isPlaying(c)) out.push_back(c);
  return out;
}

bool RecordingMixer::isLoaded(SoundId id) const {
  auto it = sounds_.find(id);
  return it != sounds_.end() && !it->second.disposed;
}

size_t RecordingMixer::loadedCount() const {
  size_t n = 0;
  for (const auto& [id, s] : sounds_)
    if (!s.disposed) ++n;
  return n;
}

// Empties the logs only; loaded sounds, playing channels and their volumes stay as they are.
void RecordingMixer::clearLog() {
  loads_.clear();
  plays_.clear();
  stops_.clear();
  volumes_.clear();
}

// ---------------------------------------------------------------------------------------------
// MemoryFileStore, MemoryCredentialStore

std::optional<std::string> MemoryFileStore::load(const std::string& name) const {
  if (!isPlainFileName(name)) return std::nullopt;
  auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

bool MemoryFileStore::save(const std::string& name, const std::string& text) {
  // A refused save leaves the earlier text and the save count untouched.
  if (!isPlainFileName(name) || failSaves_) return false;
  files_[name] = text;
  ++saves_[name];
  return true;
}

bool MemoryFileStore::exists(const std::string& name) const { return isPlainFileName(name) && files_.count(name) != 0; }

bool MemoryFileStore::remove(const std::string& name) { return isPlainFileName(name) && files_.erase(name) != 0; }

bool MemoryFileStore::rename(const std::string& from, const std::string& to) {
  if (!isPlainFileName(from) || !isPlainFileName(to)) return false;
  auto it = files_.find(from);
  if (it == files_.end()) return false;
  // Comes after the lookup, so renaming a file to itself succeeds only if it exists.
  if (from == to) return true;
  std::string text = std::move(it->second);
  files_.erase(it);
  // Replaces any file already under the new name. Save counts don't move along: they stay with the
  // name that was saved.
  files_[to] = std::move(text);
  return true;
}

int MemoryFileStore::saveCount(const std::string& name) const {
  auto it = saves_.find(name);
  return it == saves_.end() ? 0 : it->second;
}

std::optional<std::string> MemoryCredentialStore::get(const std::string& service, const std::string& account) const {
  auto it = secrets_.find({service, account});
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

bool MemoryCredentialStore::set(const std::string& service, const std::string& account, const std::string& secret) {
  secrets_[{service, account}] = secret;
  return true;
}

bool MemoryCredentialStore::remove(const std::string& service, const std::string& account) {
  return secrets_.erase({service, account}) != 0;
}

// ---------------------------------------------------------------------------------------------
// FakeDevice, RecordingAnalytics

FakeDevice::FakeDevice() {
  // Fixed values instead of the host's own, so results don't depend on the machine.
  info_.environment = "device";
  info_.platformName = "Linux";
  info_.platformVersion = "1.0";
  info_.model = "Desktop";
  info_.deviceId = "0123456789abcdef0123456789abcdef";
  info_.contentScale = 2.0;
}

bool FakeDevice::reachable(const std::string& host) const {
  auto it = reachable_.find(host);
  // An entry for the host overrides the default, in either direction.
  return it == reachable_.end() ? defaultReachable_ : it->second;
}

std::vector<std::string> RecordingAnalytics::names() const {
  std::vector<std::string> out;
  for (const Event& e : events_) out.push_back(e.name);
  return out;
}

size_t RecordingAnalytics::count(const std::string& name) const {
  return static_cast<size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }));
}

// ---------------------------------------------------------------------------------------------

FakeServices makeFakeServices() { return makeFakeServices(FakeDevice().info()); }

FakeServices makeFakeServices(DeviceInfo deviceInfo) {
  FakeServices f;
  auto clock = std::make_unique<ManualClock>();
  // Taken before the move, as the unique_ptr is empty afterwards. This and the pointers below stay
  // good while the services own the objects, also after services is moved elsewhere, but dangle
  // once they are destroyed.
  f.clock = clock.get();
  f.services.clock = std::move(clock);
  f.services.timers = std::make_unique<Timers>(*f.clock);

  auto http = std::make_unique<FakeHttp>(f.clock);
  f.http = http.get();
  f.services.http = std::move(http);

  auto mixer = std::make_unique<RecordingMixer>(f.clock);
  f.mixer = mixer.get();
  f.services.mixer = std::move(mixer);

  auto files = std::make_unique<MemoryFileStore>();
  f.files = files.get();
  f.services.files = std::move(files);

  auto creds = std::make_unique<MemoryCredentialStore>();
  f.credentials = creds.get();
  f.services.credentials = std::move(creds);

  auto device = std::make_unique<FakeDevice>(std::move(deviceInfo));
  f.device = device.get();
  f.services.device = std::move(device);

  auto urls = std::make_unique<RecordingUrlOpener>();
  f.urls = urls.get();
  f.services.urls = std::move(urls);

  auto analytics = std::make_unique<RecordingAnalytics>();
  f.analytics = analytics.get();
  f.services.analytics = std::move(analytics);

  f.services.bus = std::make_unique<NotificationBus>();
  f.logLines = std::make_shared<std::vector<std::string>>();
  // The log shares ownership of the lines, so it can go on writing after f is gone, and a test
  // holding logLines can read them after the log is gone.
  f.services.log = std::make_unique<Log>([lines = f.logLines](std::string_view line) { lines->emplace_back(line); });
  return f;
}

}  // namespace engine::testing
