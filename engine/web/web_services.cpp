/*
 * Assembles the set of services a browser page runs on, mixing browser-specific ones with some
 * shared with the desktop. The documents folder must be readable beforehand, because the device
 * looks up its stored id there while it is being constructed.
 */
#include "engine/web/web_services.hpp"

#include <cstdio>

#include "engine/desktop/file_analytics.hpp"
#include "engine/desktop/sdl_mixer.hpp"
#include "engine/web/fetch_http.hpp"
#include "engine/web/idb_documents.hpp"
#include "engine/web/web_device.hpp"

namespace engine {

Services makeWebServices(const WebOptions& options) {
  Services s;
  const std::string& docs = options.documentsFolder;
  // Built first, so malformed overrides throw before the other services exist.
  s.device = std::make_unique<WebDevice>(docs, options.deviceOverrides);
  s.clock = std::make_unique<RealClock>();
  // Timers is given the clock object itself, so the clock must be made first.
  s.timers = std::make_unique<Timers>(*s.clock);
  s.http = std::make_unique<FetchHttp>();
  SdlMixer::Options mix;
  mix.assetsFolder = options.assetsFolder;
  mix.enabled = options.audio;
  s.mixer = std::make_unique<SdlMixer>(mix);
  s.files = std::make_unique<web::IdbFileStore>(docs);
  s.credentials = std::make_unique<web::IdbCredentialStore>(docs);
  s.analytics = std::make_unique<FileAnalytics>(docs);
  s.bus = std::make_unique<NotificationBus>();
  // Standard output is the console's log; one line per call.
  s.log = std::make_unique<Log>(options.logSink ? options.logSink : Log::Sink([](std::string_view line) {
    // A string_view need not end in a zero, hence the explicit length.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }));
  s.urls = std::make_unique<WebUrlOpener>();
  return s;
}

}  // namespace engine
