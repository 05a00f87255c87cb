#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

struct DeviceInfo {
  std::string environment = "device";  // "device" or "simulator"
  std::string platformName;            // "Android", "iPhone OS", "Linux", ...
  std::string platformVersion;         // "4.3", "5.1.1", ...
  std::string model;                   // "iPhone", "iPad", "Nexus One", ...
  std::string deviceId;                // generated once and kept in the documents folder
  double contentScale = 2.0;           // device pixels per logical point
  std::string orientation = "portrait";
};

class Device {
 public:
  virtual ~Device() = default;
  virtual const DeviceInfo& info() const = 0;
  virtual void setKeepAwake(bool on) = 0;
  virtual void hideStatusBar() = 0;
  // Desktop platforms cannot watch a host's reachability; the game then tests the network
  // itself. Where watching works, reachable() answers from the platform's last report.
  virtual bool canWatchReachability() const = 0;
  virtual bool reachable(const std::string& host) const = 0;
  // Asks the platform to close the application at the end of this frame.
  virtual void requestExit() = 0;
  virtual bool exitRequested() const = 0;
  // A seed from the operating system's source of randomness: another one at every call and at
  // every start, unlike anything taken from the clock of a run that has just begun.
  virtual std::uint64_t randomSeed();
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // True when the platform took the URL. A desktop may take it and find no program for it
  // only later (a mail link without a mail program): the second form tells that too.
  virtual bool open(const std::string& url) = 0;
  // done(opened) runs once, on the event thread, possibly in a later frame.
  virtual void open(const std::string& url, std::function<void(bool opened)> done) { done(open(url)); }
};

}  // namespace engine
