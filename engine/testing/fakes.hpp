#pragma once
// Test doubles of the platform services. They record what the code under test asked of them
// and let a test decide every answer; nothing here touches the network, audio or the disk.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/platform/services.hpp"

namespace engine::testing {

// ---------------------------------------------------------------------------------------------
// HTTP: every request is recorded and stays pending until the test answers it (or an
// auto-responder does). Answers are delivered only from poll(), never from request(), and
// an answer may be delayed on the clock so that a test can make a reply arrive after 8 s.
class FakeHttp final : public Http {
 public:
  // The text a network failure carries unless the test gives another.
  static constexpr const char* kNoServer = "Could not connect to the server.";

  struct Call {
    HttpRequestId id = 0;
    HttpRequest request;
    int64_t sentAtMs = 0;
    bool answered = false;   // an answer is scheduled or delivered
    bool delivered = false;  // the completion ran
    bool cancelled = false;
  };

  // An answer and how long after it is given it reaches the completion.
  struct Answer {
    HttpResponse response;
    int64_t delayMs = 0;
  };
  using Responder = std::function<std::optional<Answer>(const HttpRequest&)>;

  // Without a clock, delays must be 0 and answers arrive at the next poll().
  explicit FakeHttp(const Clock* clock = nullptr) : clock_(clock) {}

  HttpRequestId request(HttpRequest req, Done done) override;
  void cancel(HttpRequestId id) override;
  void poll() override;
  size_t inFlight() const override;

  // Answers a pending request. False when the id is unknown, cancelled or already answered.
  bool reply(HttpRequestId id, std::string body, int httpStatus = 200, int64_t delayMs = 0);
  bool fail(HttpRequestId id, std::string error = kNoServer, int64_t delayMs = 0);
  bool respond(HttpRequestId id, HttpResponse response, int64_t delayMs = 0);
  // Answers the oldest pending request whose URL contains the text; 0 when there is none.
  HttpRequestId replyTo(const std::string& urlContains, std::string body, int httpStatus = 200, int64_t delayMs = 0);
  HttpRequestId failTo(const std::string& urlContains, std::string error = kNoServer, int64_t delayMs = 0);

  // Consulted for every new request (not for those already pending). Returning nothing
  // leaves the request pending for the test.
  void setResponder(Responder responder) { responder_ = std::move(responder); }
  void clearResponder() { responder_ = nullptr; }

  const std::vector<Call>& calls() const { return calls_; }
  const Call* call(HttpRequestId id) const;
  const Call* last() const { return calls_.empty() ? nullptr : &calls_.back(); }
  // Requests that have no answer yet and were not cancelled, oldest first.
  std::vector<const Call*> pending() const;
  std::vector<const Call*> matching(const std::string& urlContains) const;
  size_t count(const std::string& urlContains) const { return matching(urlContains).size(); }
  void clearLog();  // forgets answered and cancelled calls; pending ones stay

  static HttpResponse ok(std::string body, int httpStatus = 200);
  static HttpResponse networkFailure(std::string error = kNoServer);

 private:
  Call* find(HttpRequestId id);
  int64_t now() const { return clock_ ? clock_->nowMs() : 0; }

  struct Scheduled {
    HttpRequestId id;
    int64_t dueMs;
    uint64_t order;
    HttpResponse response;
  };
  const Clock* clock_;
  Responder responder_;
  std::vector<Call> calls_;
  std::map<HttpRequestId, Done> done_;
  std::vector<Scheduled> scheduled_;
  HttpRequestId next_ = 1;
  uint64_t order_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Mixer: channels 1..32; records every load, play, stop and volume change. A channel plays
// until it is stopped, or, for an effect whose length the test set, until that length (times
// its repetitions) has passed on the clock.
class RecordingMixer final : public Mixer {
 public:
  struct Load {
    SoundId id;  // 0 when the load failed
    std::string path;
    bool stream;
  };
  struct Play {
    SoundId id;
    std::string path;
    int channel;
    int loops;
    int fadeInMs;
    float volume;  // the channel's volume when it started
    int64_t atMs;
  };
  struct VolumeChange {
    int channel;
    float volume;
  };

  explicit RecordingMixer(const Clock* clock = nullptr, int channels = 32);

  SoundId loadSound(const std::string& path) override;
  SoundId loadStream(const std::string& path) override;
  void dispose(SoundId id) override;
  int play(SoundId id, PlayOptions options) override;
  void stop(int channel) override;
  bool isPlaying(int channel) const override;
  int findFreeChannel() const override;
  int channelCount() const override { return static_cast<int>(channels_.size()); }
  void setVolume(int channel, float volume) override;
  float volume(int channel) const override;
  void setMasterVolume(float volume) override { master_ = volume; }
  float masterVolume() const override { return master_; }

  // Loads of this path fail from now on (a missing asset).
  void failLoadsOf(const std::string& path) { failing_.insert(path); }
  // Effects of this path stop by themselves after ms on the clock (needs a clock).
  void setLength(const std::string& path, int64_t ms) { lengths_[path] = ms; }

  const std::vector<Load>& loads() const { return loads_; }
  const std::vector<Play>& plays() const { return plays_; }
  const std::vector<int>& stops() const { return stops_; }  // 0 = stop all
  const std::vector<VolumeChange>& volumeChanges() const { return volumes_; }
  std::vector<Play> playsOf(const std::string& path) const;
  // The path of what a channel plays now, or "" when it is silent.
  std::string playingPath(int channel) const;
  std::vector<int> playingChannels() const;
  bool isLoaded(SoundId id) const;
  size_t loadedCount() const;
  void clearLog();

 private:
  struct Sound {
    std::string path;
    bool stream;
    bool disposed = false;
  };
  struct Channel {
    SoundId sound = 0;
    bool active = false;
    int64_t endsAtMs = -1;  // -1: until stopped
    float volume = 1.0f;
  };
  SoundId load(const std::string& path, bool stream);
  bool validChannel(int channel) const { return channel >= 1 && channel <= channelCount(); }

  const Clock* clock_;
  std::vector<Channel> channels_;
  std::map<SoundId, Sound> sounds_;
  std::set<std::string> failing_;
  std::map<std::string, int64_t> lengths_;
  std::vector<Load> loads_;
  std::vector<Play> plays_;
  std::vector<int> stops_;
  std::vector<VolumeChange> volumes_;
  float master_ = 1.0f;
  SoundId next_ = 1;
};

// ---------------------------------------------------------------------------------------------
class MemoryFileStore final : public FileStore {
 public:
  std::optional<std::string> load(const std::string& name) const override;
  bool save(const std::string& name, const std::string& text) override;
  bool exists(const std::string& name) const override;
  bool remove(const std::string& name) override;
  bool rename(const std::string& from, const std::string& to) override;
  std::string folder() const override { return {}; }

  // While set, every save fails and keeps the old text (a full disk).
  void setFailSaves(bool on) { failSaves_ = on; }
  int saveCount(const std::string& name) const;
  const std::map<std::string, std::string>& files() const { return files_; }

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, int> saves_;
  bool failSaves_ = false;
};

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& service, const std::string& account) const override;
  bool set(const std::string& service, const std::string& account, const std::string& secret) override;
  bool remove(const std::string& service, const std::string& account) override;
  size_t size() const { return secrets_.size(); }

 private:
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

// ---------------------------------------------------------------------------------------------
class FakeDevice final : public Device {
 public:
  FakeDevice();
  explicit FakeDevice(DeviceInfo info) : info_(std::move(info)) {}

  const DeviceInfo& info() const override { return info_; }
  DeviceInfo& mutableInfo() { return info_; }
  void setInfo(DeviceInfo info) { info_ = std::move(info); }

  void setKeepAwake(bool on) override { keepAwakeCalls_.push_back(on); }
  void hideStatusBar() override { ++hideStatusBarCount_; }
  bool canWatchReachability() const override { return canWatch_; }
  bool reachable(const std::string& host) const override;
  void requestExit() override { ++exitRequests_; }
  bool exitRequested() const override { return exitRequests_ > 0; }

  void setCanWatchReachability(bool on) { canWatch_ = on; }
  void setReachable(const std::string& host, bool on) { reachable_[host] = on; }
  void setDefaultReachable(bool on) { defaultReachable_ = on; }

  const std::vector<bool>& keepAwakeCalls() const { return keepAwakeCalls_; }
  bool keepAwake() const { return !keepAwakeCalls_.empty() && keepAwakeCalls_.back(); }
  int hideStatusBarCount() const { return hideStatusBarCount_; }
  int exitRequests() const { return exitRequests_; }
  void clearExitRequest() { exitRequests_ = 0; }

 private:
  DeviceInfo info_;
  std::vector<bool> keepAwakeCalls_;
  int hideStatusBarCount_ = 0;
  int exitRequests_ = 0;
  bool canWatch_ = false;
  bool defaultReachable_ = true;
  std::map<std::string, bool> reachable_;
};

class RecordingUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override {
    opened_.push_back(url);
    return result_;
  }
  void setResult(bool ok) { result_ = ok; }
  const std::vector<std::string>& opened() const { return opened_; }

 private:
  std::vector<std::string> opened_;
  bool result_ = true;
};

class RecordingAnalytics final : public Analytics {
 public:
  struct Event {
    std::string name;
    Json params;
  };
  void start(const std::string& applicationKey) override { starts_.push_back(applicationKey); }
  void logEvent(const std::string& name, const Json& params = Json::object()) override {
    events_.push_back({name, params});
  }
  const std::vector<std::string>& starts() const { return starts_; }
  const std::vector<Event>& events() const { return events_; }
  std::vector<std::string> names() const;
  size_t count(const std::string& name) const;
  void clear() { events_.clear(); }

 private:
  std::vector<std::string> starts_;
  std::vector<Event> events_;
};

// ---------------------------------------------------------------------------------------------
// A full set of services on a manual clock. The raw pointers point into `services` and stay
// valid when the struct is moved, as long as `services` keeps its members.
struct FakeServices {
  Services services;
  ManualClock* clock = nullptr;
  FakeHttp* http = nullptr;
  RecordingMixer* mixer = nullptr;
  MemoryFileStore* files = nullptr;
  MemoryCredentialStore* credentials = nullptr;
  FakeDevice* device = nullptr;
  RecordingUrlOpener* urls = nullptr;
  RecordingAnalytics* analytics = nullptr;
  // Every line written to services.log (it goes nowhere else).
  std::shared_ptr<std::vector<std::string>> logLines;
};

FakeServices makeFakeServices();
FakeServices makeFakeServices(DeviceInfo device);

}  // namespace engine::testing
