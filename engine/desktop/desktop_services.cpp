/*
 * Builds the services of a desktop run in dependency order. The documents folder is made first and
 * its path goes to the device, the credentials and the analytics; the clock feeds the timers, and
 * the timers and the log feed the URL opener. A failure on the way is thrown while the set is
 * still local, so the caller never sees a half-built one.
 */
#include "engine/desktop/desktop_services.hpp"

#include <cstdio>
#include <stdexcept>

#include "engine/desktop/curl_http.hpp"
#include "engine/desktop/desktop_device.hpp"
#include "engine/desktop/dir_file_store.hpp"
#include "engine/desktop/file_analytics.hpp"
#include "engine/desktop/sdl_mixer.hpp"

namespace engine {

Services makeDesktopServices(const DesktopOptions& options) {
  Services s;
  std::string docs =
      options.documentsFolder.empty() ? defaultDocumentsFolder(options.applicationName) : options.documentsFolder;
  auto files = std::make_unique<DirFileStore>(docs);
  if (!files->ok()) throw std::runtime_error(files->lastError());
  // The store has trimmed trailing slashes, so "/data/q/" is now "/data/q"; the services below
  // build their paths from this same spelling.
  docs = files->folder();

  // The device first: a malformed override list should stop start-up before anything opens.
  s.device = std::make_unique<DesktopDevice>(docs, options.deviceOverrides);
  if (options.manualClock)
    s.clock = std::make_unique<ManualClock>();
  else
    s.clock = std::make_unique<RealClock>();
  s.timers = std::make_unique<Timers>(*s.clock);
  s.http = std::make_unique<CurlHttp>();

  SdlMixer::Options mix;
  mix.assetsFolder = options.assetsFolder.empty() ? std::string(QUARRIMO_SOURCE_DIR) + "/assets" : options.assetsFolder;
  mix.enabled = options.audio;
  // The sink is captured by value because the mixer keeps this callback after options may be gone.
  mix.report = [sink = options.logSink](const std::string& line) {
    if (sink)
      sink(line);
    else
      std::fprintf(stderr, "%s\n", line.c_str());
  };
  s.mixer = std::make_unique<SdlMixer>(mix);

  s.files = std::move(files);
  s.credentials = std::make_unique<FileCredentialStore>(docs);
  s.analytics = std::make_unique<FileAnalytics>(docs);
  s.bus = std::make_unique<NotificationBus>();
  s.log = options.logSink ? std::make_unique<Log>(options.logSink) : std::make_unique<Log>();
  // A copy of the log's sink, so the opener depends on nothing else in Services.
  s.urls = std::make_unique<SdlUrlOpener>(
      options.openUrls, [log = *s.log](const std::string& line) { log.write(line); }, s.timers.get());
  // The opener's pointer to the timers stays good: handing over s moves the owning pointers, not
  // the objects they own.
  return s;
}

}  // namespace engine
