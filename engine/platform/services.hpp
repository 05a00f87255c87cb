#pragma once
// The platform services an application runs on: real ones for the program, fakes for tests.
#include <memory>

#include "engine/core/clock.hpp"
#include "engine/core/timers.hpp"
#include "engine/platform/analytics.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/file_store.hpp"
#include "engine/platform/http.hpp"
#include "engine/platform/log.hpp"
#include "engine/platform/mixer.hpp"
#include "engine/platform/notification_bus.hpp"

namespace engine {

struct Services {
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Timers> timers;  // on *clock
  std::unique_ptr<Http> http;
  std::unique_ptr<Mixer> mixer;
  std::unique_ptr<FileStore> files;
  std::unique_ptr<CredentialStore> credentials;
  std::unique_ptr<Device> device;
  std::unique_ptr<UrlOpener> urls;
  std::unique_ptr<Analytics> analytics;
  std::unique_ptr<NotificationBus> bus;
  std::unique_ptr<Log> log;
};

}  // namespace engine
