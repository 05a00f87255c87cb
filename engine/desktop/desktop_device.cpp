/*
 * Describes the desktop machine as a device, keeps its id between starts, and opens URLs in the
 * system's program. The device starts from values of SDL and uname, then overrides are laid over
 * them, and only without an id override is the stored id read or a new one made. The URL opener
 * either asks SDL or, on Linux with timers available, starts xdg-open itself and checks on the
 * child from timer callbacks until it can report the outcome.
 */
#include "engine/desktop/desktop_device.hpp"

#include <SDL.h>
#include <sys/utsname.h>
#if defined(__linux__) && !defined(__ANDROID__)
#include <spawn.h>
#include <sys/wait.h>
#define QUARRIMO_WATCH_XDG_OPEN 1
extern char** environ;
#endif

#include <cctype>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "engine/desktop/atomic_file.hpp"

namespace engine {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Decides whether the stored text can serve as an id: 1 to 128 letters, digits or dashes. An empty
// or damaged file fails here and leads to a new id.
bool isDeviceId(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

}  // namespace

// Reads a comma-separated list of key=value items into a copy, so info changes only when the whole
// list is valid. For " scale = 2,,model=X" it trims the spaces, skips the empty item and sets both
// fields. Only the first "=" splits an item, so a value may contain another, but not a comma.
bool applyDeviceOverrides(DeviceInfo& info, std::string_view list, std::string* error) {
  DeviceInfo out = info;
  auto fail = [&](const std::string& why) {
    if (error) *error = "device overrides: " + why;
    return false;
  };
  while (!trim(list).empty()) {
    size_t comma = list.find(',');
    std::string_view item = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return fail("\"" + std::string(item) + "\" is not key=value");
    std::string key(trim(item.substr(0, eq)));
    std::string value(trim(item.substr(eq + 1)));
    if (key == "environment") {
      out.environment = value;
    } else if (key == "platform") {
      out.platformName = value;
    } else if (key == "version") {
      out.platformVersion = value;
    } else if (key == "model") {
      out.model = value;
    } else if (key == "id") {
      if (value.empty()) return fail("the id is empty");
      out.deviceId = value;
    } else if (key == "orientation") {
      out.orientation = value;
    } else if (key == "scale") {
      char* end = nullptr;
      double scale = std::strtod(value.c_str(), &end);
      // The end check turns away trailing text such as "2x", and the negated comparison also
      // catches NaN, which "scale <= 0" would let through. Exactly 16 is accepted.
      if (value.empty() || *end != '\0' || !(scale > 0) || scale > 16)
        return fail("scale \"" + value + "\" is not a positive number");
      out.contentScale = scale;
    } else {
      return fail("unknown key \"" + key + "\" (environment, platform, version, model, id, scale, orientation)");
    }
  }
  info = out;
  return true;
}

std::string makeDeviceId() {
  std::random_device rd;
  std::uniform_int_distribution<int> nibble(0, 15);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    // Dashes before digits 8, 12, 16 and 20 give groups of 8-4-4-4-12, 36 characters in all.
    if (i == 8 || i == 12 || i == 16 || i == 20) id.push_back('-');
    int v = nibble(rd);
    if (i == 12) v = 4;            // version 4: random
    // Keeps the two low random bits and sets the top one: 6 becomes 8 | 2 = 10, written "a". The
    // digit is thus 8, 9, a or b.
    if (i == 16) v = 8 | (v & 3);  // RFC 4122 variant
    id.push_back(kHex[v]);
  }
  return id;
}

DesktopDevice::DesktopDevice(const std::string& documentsFolder, std::string_view overrides) {
  init(documentsFolder, overrides);
}

void DesktopDevice::init(const std::string& documentsFolder, std::string_view overrides) {
  const char* platform = SDL_GetPlatform();
  info_.environment = "device";
  info_.platformName = platform && *platform && std::string(platform) != "Unknown" ? platform : "Linux";
  struct utsname u {};
  info_.platformVersion = ::uname(&u) == 0 ? std::string(u.release) : std::string("1.0");
  info_.model = "Desktop";

  DeviceInfo probe = info_;
  std::string error;
  // Bad overrides throw here, before the id file is read or written.
  if (!applyDeviceOverrides(probe, overrides, &error)) throw std::invalid_argument(error);
  bool idOverridden = probe.deviceId != info_.deviceId;

  // An overridden id holds for this run only; the stored one is left as it is.
  if (!idOverridden) {
    // The id is kept so that the social service sees the same device at every start.
    std::string id;
    if (!documentsFolder.empty()) {
      if (auto text = desktop::readWholeFile(documentsFolder + "/" + kIdFileName)) id = std::string(trim(*text));
    }
    if (!isDeviceId(id)) {
      id = makeDeviceId();
      // A failed write is not an error: the new id serves this run, and the next start makes
      // another. The same happens without a documents folder.
      if (!documentsFolder.empty() && desktop::makeFolders(documentsFolder))
        desktop::writeFileAtomically(documentsFolder, kIdFileName, id);
    }
    probe.deviceId = id;
  }
  info_ = probe;
}

void DesktopDevice::setKeepAwake(bool on) {
  if (on)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

bool SdlUrlOpener::open(const std::string& url) {
  if (url.empty()) return false;
  if (!enabled_) {
    if (report_) report_("not opening " + url);
    return false;
  }
  return SDL_OpenURL(url.c_str()) == 0;
}

// Reports through done, which may run before this returns: at once when xdg-open cannot be started
// or SDL is used, otherwise when watch() reaches a verdict.
void SdlUrlOpener::open(const std::string& url, std::function<void(bool opened)> done) {
#ifdef QUARRIMO_WATCH_XDG_OPEN
  if (enabled_ && timers_ && !url.empty()) {
    // SDL hands the URL to xdg-open and never hears how it went.
    pid_t pid = 0;
    // The URL is passed as a single argument with no shell between, so its special characters are
    // not interpreted.
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
      if (report_) report_("cannot run xdg-open for " + url);
      done(false);
      return;
    }
    watch(pid, 0, std::move(done));
    return;
  }
#endif
  done(open(url));
}

void SdlUrlOpener::watch(long pid, int64_t waitedMs, std::function<void(bool)> done) {
#ifdef QUARRIMO_WATCH_XDG_OPEN
  // xdg-open ends at once when it finds no program for the URL; a program it starts may keep it
  // running, and after a while that counts as opened (the child is still reaped later).
  constexpr int64_t kStepMs = 100, kVerdictMs = 5000;
  int status = 0;
  // WNOHANG makes this return 0 at once while the child is running, so the frame never waits for
  // it.
  const pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  // A negative result means there is no child to wait for; it counts as not opened.
  if (r == static_cast<pid_t>(pid) || r < 0) {
    const bool ok = r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && report_) report_("xdg-open could not open the link (status " + std::to_string(status) + ")");
    if (done) done(ok);
    return;
  }
  if (waitedMs >= kVerdictMs && done) {
    done(true);
    // Cleared so that done is called only once; the later checks serve just to reap the child,
    // which would otherwise stay a zombie.
    done = nullptr;
  }
  // Checks come every 100 ms until waitedMs reaches 5000, then once a second. Binding through
  // scope_ stops them when the scope ends, so the callback does not use a dead this.
  timers_->after(waitedMs >= kVerdictMs ? 1000 : kStepMs,
                 scope_.bind([this, pid, waitedMs, done = std::move(done)] { watch(pid, waitedMs + kStepMs, done); }));
#else
  (void)pid;
  (void)waitedMs;
  if (done) done(true);
#endif
}

}  // namespace engine
