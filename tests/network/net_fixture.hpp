#pragma once
// A manual clock, timers and a fake HTTP service, stepped like the engine's loop: each step
// runs due timers, then HTTP completions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/timers.hpp"
#include "engine/platform/log.hpp"
#include "engine/testing/fakes.hpp"

namespace quarrimo::testing {

struct NetLoop {
  engine::ManualClock clock;
  engine::Timers timers{clock};
  engine::testing::FakeHttp http{&clock};
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  engine::Log log{[l = lines](std::string_view line) { l->emplace_back(line); }};

  // One frame without moving the clock.
  void frame() {
    timers.update();
    http.poll();
  }
  // Advances the clock ms by ms, one frame per millisecond.
  void runFor(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      clock.advance(1);
      frame();
    }
  }
  std::string lastUrl() const { return http.last() ? http.last()->request.url : std::string(); }
  std::vector<const engine::testing::FakeHttp::Call*> pendingWith(const std::string& text) const {
    std::vector<const engine::testing::FakeHttp::Call*> out;
    for (auto* c : http.pending())
      if (c->request.url.find(text) != std::string::npos) out.push_back(c);
    return out;
  }
  bool logContains(const std::string& text) const {
    for (const auto& l : *lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace quarrimo::testing
