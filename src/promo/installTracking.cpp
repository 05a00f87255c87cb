/*
 * Reports the installation to the server with a signed POST and remembers success in a small JSON
 * file. The constructor reads the configuration and loads that record; trackInstall() then sends
 * only if the record does not yet say "installed". The reply handler is what sets and saves the
 * mark, so a start without an answer leaves the next one free to try again.
 */
#include "src/promo/installTracking.hpp"

#include <cmath>

#include "engine/platform/digest.hpp"
#include "src/app/deviceProfile.hpp"

namespace quarrimo {

namespace {

using engine::Json;

const Json& sectionOf(const Json& app, const char* name) {
  // Static, because a reference is returned: callers may hold the empty section as freely as a
  // real one.
  static const Json empty = Json::object();
  auto it = app.find(name);
  return it != app.end() && it->is_object() ? *it : empty;
}

std::string textOf(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  // Numbers and other values become their JSON text, so 7 and "7" both give "7".
  return v.dump();
}

}  // namespace

TandrelInstallTracking::TandrelInstallTracking(const Json& application, engine::DeviceInfo device, engine::Http& http,
                                               engine::FileStore& files, engine::Log& log, UnixSecondsFn unixSeconds)
    : device_(std::move(device)), http_(http), files_(files), log_(log), unixSeconds_(std::move(unixSeconds)) {
  const Json& server = sectionOf(application, "server");
  serverAddr_ = server.value("server_addr", std::string());
  secret_ = server.value("secret_key", std::string());
  debug_ = server.value("debug_install_tracking", false);
  const Json& game = sectionOf(application, "game");
  // The default applies only when the key is absent; a null game_id gives an empty text.
  gameId_ = game.contains("game_id") ? textOf(game["game_id"]) : "2";
  appstore_ = sectionOf(application, "appstore");
  initInstallTracker();
}

void TandrelInstallTracking::debug(const std::string& line) const {
  if (debug_) log_.write(line);
}

void TandrelInstallTracking::initInstallTracker() {
  record_ = Json::object();
  auto text = files_.load(kFileName);
  if (!text || *text == "0") return;
  // Parsing without exceptions turns broken text into a value that is not an object, so a damaged
  // file leaves the empty record set above and counts as not installed.
  Json decoded = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (decoded.is_object()) record_ = std::move(decoded);
}

void TandrelInstallTracking::writeInstallTracker() { files_.save(kFileName, record_.dump()); }

std::string TandrelInstallTracking::getApplicationID() const {
  const char* key = device_.platformName == "iPhone OS" ? "ios" : "android";
  // The key is tested first because a const Json must not be indexed with an absent one.
  return appstore_.contains(key) ? textOf(appstore_[key]) : std::string();
}

std::string TandrelInstallTracking::osName() const {
  const DeviceFlags flags = computeDeviceFlags(device_);
  if (flags.IS_ANDROID) return "android";
  // The iPad test precedes the scale test, so an iPad with two pixels per point is still "ipad".
  if (flags.IS_IPAD) return "ipad";
  // The engine counts device pixels per point; 2 of them is a content scale of 0.5.
  if (flags.IS_IOS && std::abs(device_.contentScale - 2.0) < 1e-6) return "iphone4";
  return "iphone";
}

std::string TandrelInstallTracking::sign(const std::string& deviceId, const std::string& appId,
                                         const std::string& gameId, int64_t timestamp, const std::string& secret) {
  // The parts are joined without separators, in this order. Device "d1", app "7", game "2", time
  // 100 and secret "k" hash the text "d172100k"; changing the order or the number format changes
  // the signature.
  return engine::sha1Hex(deviceId + appId + gameId + std::to_string(timestamp) + secret);
}

void TandrelInstallTracking::trackInstall() {
  if (record_.value("installed", false) == true) return;
  writeToAdTrackers();
}

void TandrelInstallTracking::writeToAdTrackers() {
  // Read once, so that the signature and the body carry the same time; without a clock function it
  // is 0.
  const int64_t timestamp = unixSeconds_ ? unixSeconds_() : 0;
  const std::string appId = getApplicationID();
  Json body = {{"os_version", device_.platformVersion},
               {"os", osName()},
               {"device_id", device_.deviceId},
               {"timestamp", timestamp},
               {"game_id", gameId_},
               {"app_id", appId}};
  engine::HttpRequest req;
  req.method = "POST";
  // Always plain HTTP: the tracking endpoint does not follow the ssl switch.
  req.url = "http://" + serverAddr_ +
            "/dezedoviror/trackinstall/?sign=" + sign(device_.deviceId, appId, gameId_, timestamp, secret_);
  req.headers = {{"Content-Type", "application/json"}, {"Accept-Language", "en-US"}};
  req.body = body.dump();
  debug("writeToAdTrackers: REQUEST URL=" + req.url);
  debug("writeToAdTrackers: REQUEST BODY=" + req.body);
  // Bound to the scope, so a reply that arrives after the scope has ended does not touch this
  // object.
  http_.request(std::move(req), scope_.bind([this](const engine::HttpResponse& resp) {
    if (resp.networkError) {
      debug("writeToAdTrackers: Network error!");
      return;  // sent again at the next start
    }
    debug("writeToAdTrackers: RESPONSE: " + resp.body);
    // Added to the loaded record, so other keys in the file survive the rewrite.
    record_["installed"] = true;
    writeInstallTracker();
  }));
}

}  // namespace quarrimo
