#pragma once
#include <string>

#include "engine/platform/services.hpp"

namespace engine {

struct WebOptions {
  std::string documentsFolder;  // mounted and read back already (web::mountDocuments)
  std::string assetsFolder;
  std::string deviceOverrides;
  bool audio = true;
  Log::Sink logSink;  // empty: the browser's console
};

// The real services of a page. Throws std::invalid_argument for malformed device overrides.
Services makeWebServices(const WebOptions& options);

}  // namespace engine
