#pragma once
// The parent gate: a question a young child cannot answer and a grown-up can at a glance
// ("Type the number forty-seven", with digit buttons). It lies over everything and takes every
// touch until it closes: answered (passed), cancelled, or after three wrong answers.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/display/text.hpp"

namespace quarrimo {

class App;

class ParentGate {
 public:
  static constexpr int kTries = 3;
  static constexpr const char* kId = "parentGate";

  // Called once when the gate closes; passed is true only for the right answer. The gate is
  // already off the screen then.
  using Done = std::function<void(bool passed)>;

  // number: the two-digit number to ask for (21 to 99, not a multiple of ten, so it is read
  // in two words). Drawn into parent, on top.
  ParentGate(App& app, const engine::Ref<engine::Group>& parent, int number, Done done);
  ~ParentGate();
  ParentGate(const ParentGate&) = delete;
  ParentGate& operator=(const ParentGate&) = delete;

  bool isOpen() const { return group_ != nullptr; }
  int number() const { return number_; }
  int wrongAnswers() const { return wrong_; }
  // Closes it as a cancel would (a scene that goes away, the back key).
  void cancel() { close(false); }

  // "forty-seven" for 47; the words of any number from 1 to 99.
  static std::string numberWords(int n);

 private:
  void build(const engine::Ref<engine::Group>& parent);
  void addDigitButton(int digit, double x, double y);
  void onDigit(int digit);
  void close(bool passed);

  App& app_;
  int number_;
  Done done_;
  std::string typed_;
  int wrong_ = 0;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::Text> answer_, message_;
  engine::Scope scope_;  // guards the buttons' handlers
};

}  // namespace quarrimo
