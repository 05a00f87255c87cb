#pragma once
// Whole game Apps in the test process against a real gameserver: the scene-test harness's fake
// screen, sound and storage, with the real HTTP client in place of the fake one.
#include <memory>
#include <string>

#include "engine/desktop/curl_http.hpp"
#include "engine/testing/harness.hpp"
#include "tests/app/appRig.hpp"

namespace quarrimo::testing {

// The services of one device (its own device id) whose requests reach the network.
inline engine::testing::FakeServices realHttpServices(const std::string& deviceId) {
  engine::DeviceInfo device = AppRig::desktop();
  device.deviceId = deviceId;
  auto fakes = engine::testing::makeFakeServices(device);
  fakes.services.http = std::make_unique<engine::CurlHttp>();
  fakes.http = nullptr;
  return fakes;
}

}  // namespace quarrimo::testing
