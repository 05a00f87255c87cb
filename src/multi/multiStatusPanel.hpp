#pragma once
// The status panel over the board: what the room is doing (starting, a game in progress,
// waiting for players with growing dots, a new round's count) and a rotating power-up tip.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/font_metrics.hpp"
#include "engine/display/group.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/tweens.hpp"

namespace quarrimo::multi {

// Tips in the order of the power-up catalogue.
struct Tip {
  const char* kind;
  const char* text;
};
const std::vector<Tip>& tips();

// The order tips are shown in: every cycle shows all four, none twice in a row.
class TipCycle {
 public:
  // randomInt(m): a whole number from 1 to m.
  explicit TipCycle(std::function<int(int)> randomInt) : randomInt_(std::move(randomInt)) {}
  int next();  // index into tips()

 private:
  std::function<int(int)> randomInt_;
  std::vector<int> shown_;
  int current_ = -1;
};

class MultiStatusPanel {
 public:
  MultiStatusPanel(engine::Ref<engine::Group> layer, engine::Timers& timers, engine::TweenSet& tweens,
                   std::shared_ptr<const engine::FontMetrics> metrics, std::string font, double width, double height,
                   std::function<int(int)> randomInt);
  ~MultiStatusPanel();
  MultiStatusPanel(const MultiStatusPanel&) = delete;
  MultiStatusPanel& operator=(const MultiStatusPanel&) = delete;

  void showStarting();
  void showInProgress();
  void showWaiting();
  // "NEW ROUND!" and "Starting in: " + seconds.
  void showNewRound(int seconds);
  void setSecondsLeft(int seconds);
  void stopDots();
  // Shrinks away after a pause and is removed; done runs once it is gone.
  void shrinkAway(int64_t delayMs, int64_t durationMs, std::function<void()> done = nullptr);
  const engine::Ref<engine::Group>& group() const { return group_; }

 private:
  void setStatus(const std::string& text, double top);
  void clearBelow();
  void showTip(int index);

  engine::Ref<engine::Group> layer_;
  engine::TimerSet timers_;
  engine::TweenSet& tweens_;
  std::shared_ptr<const engine::FontMetrics> metrics_;
  std::string font_;
  double width_, height_, panelW_, panelH_, top_;
  engine::Ref<engine::Group> group_;  // origin at the panel's centre, so it shrinks about it
  engine::Ref<engine::Text> status_;
  engine::Ref<engine::Group> below_;
  engine::Ref<engine::Text> seconds_;
  engine::Ref<engine::Group> tip_;
  engine::TimerId dots_ = 0;
  TipCycle cycle_;
  engine::Scope scope_;
};

}  // namespace quarrimo::multi
