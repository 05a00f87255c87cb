#include "engine/web/web_device.hpp"

#include <emscripten.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "engine/desktop/atomic_file.hpp"
#include "engine/desktop/desktop_device.hpp"
#include "engine/web/idb_documents.hpp"

namespace engine {
namespace {

// (EM_JS bodies lose their backslashes: no escapes in them.)
// JavaScript, not C++: the formatter would split its operators ("===").
// clang-format off
EM_JS(char*, js_browser_version, (), {
  var ua = navigator.userAgent || "";
  var m = ua.match(new RegExp("(Firefox|Edg|OPR|Chrome|Version)/([0-9]+)"));
  var name = m ? ({Edg: "Edge", OPR: "Opera", Version: "Safari"}[m[1]] || m[1]) + " " + m[2] : "unknown";
  return stringToNewUTF8(name);
});
// clang-format on

// clang-format off
EM_JS(void, js_keep_awake, (int on), {
  if (!navigator.wakeLock) return;
  if (on) {
    navigator.wakeLock.request("screen").then(function(lock) { Module.engineWakeLock = lock; }, function() {});
  } else if (Module.engineWakeLock) {
    Module.engineWakeLock.release();
    Module.engineWakeLock = null;
  }
});
// clang-format on

// clang-format off
EM_JS(int, js_open_url, (const char* url), {
  // Only web pages and mail links leave the game; "noopener" keeps the new tab from reaching back.
  var text = UTF8ToString(url);
  if (!/^(https?:|mailto:)/i.test(text)) return 0;
  window.open(text, "_blank", "noopener");
  return 1;
});
// clang-format on

bool isDeviceId(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

}  // namespace

WebDevice::WebDevice(const std::string& documentsFolder, std::string_view overrides) {
  info_.environment = "device";
  info_.platformName = "Web";
  char* version = js_browser_version();
  info_.platformVersion = version ? version : "unknown";
  std::free(version);
  info_.model = "Browser";

  DeviceInfo probe = info_;
  std::string error;
  if (!applyDeviceOverrides(probe, overrides, &error)) throw std::invalid_argument(error);
  if (probe.deviceId.empty()) {
    std::string id;
    if (auto text = desktop::readWholeFile(documentsFolder + "/" + kIdFileName)) {
      id = *text;
      while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    }
    if (!isDeviceId(id)) {
      id = makeDeviceId();
      if (desktop::writeFileAtomically(documentsFolder, kIdFileName, id)) web::flushDocuments();
    }
    probe.deviceId = id;
  }
  info_ = probe;
}

void WebDevice::setKeepAwake(bool on) { js_keep_awake(on ? 1 : 0); }

bool WebUrlOpener::open(const std::string& url) { return !url.empty() && js_open_url(url.c_str()) == 1; }

}  // namespace engine
