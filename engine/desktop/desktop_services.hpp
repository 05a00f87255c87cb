#pragma once
#include <string>

#include "engine/platform/services.hpp"

namespace engine {

struct DesktopOptions {
  std::string applicationName = "quarrimo";  // names the default documents folder
  std::string documentsFolder;               // empty: defaultDocumentsFolder(applicationName)
  std::string assetsFolder;                  // empty: the source tree's assets/
  std::string deviceOverrides;               // "model=iPad,platform=iPhone OS,..." (see applyDeviceOverrides)
  bool manualClock = false;                  // a ManualClock that the caller advances (--fast, tools)
  bool audio = true;                         // false: a silent mixer that never opens the audio device
  bool openUrls = true;                      // false: URLs go to the log instead of a browser (headless runs)
  Log::Sink logSink;                         // empty: standard error
};

// The real services of a desktop run. Throws std::invalid_argument for malformed device
// overrides and std::runtime_error when the documents folder cannot be made.
Services makeDesktopServices(const DesktopOptions& options);

}  // namespace engine
