#pragma once
// The platform's busy indicator: a spinner in the middle of the screen, drawn in the native
// layer above everything, that swallows every touch while it is on.
#include <cstdint>

#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"

namespace engine {

class BusyIndicator {
 public:
  static constexpr const char* kId = "busyIndicator";
  static constexpr int kSpokes = 12;
  static constexpr int64_t kStepMs = 80;  // one spoke further per step

  // layer: the runtime's native layer; the screen's logical size.
  BusyIndicator(Ref<Group> layer, Timers& timers, double screenWidth, double screenHeight);
  ~BusyIndicator();
  BusyIndicator(const BusyIndicator&) = delete;
  BusyIndicator& operator=(const BusyIndicator&) = delete;

  // Turning it on twice still shows one spinner; it comes to the front each time.
  void setActive(bool on);
  bool isActive() const { return view_ != nullptr; }
  const Ref<Group>& view() const { return view_; }
  const Ref<Group>& spinner() const { return spinner_; }

 private:
  Ref<Group> layer_;
  Timers* timers_;  // the runtime's; outlives this indicator
  double w_, h_;
  Ref<Group> view_;
  Ref<Group> spinner_;
  TimerId timer_ = 0;
};

}  // namespace engine
