/*
 * Asks for a number written in words and reports through one callback whether it was typed
 * correctly. The constructor draws the whole gate, and from then on the digit and cancel handlers
 * drive it: digits collect in typed_, the second one triggers the check, and a right answer, a
 * cancel or the last wrong try ends in close(). A non-null group_ marks the gate as open, so the
 * handlers and close() test it first. The callback runs last because it may destroy the gate.
 */
#include "src/ui/parentGate.hpp"

#include <array>

#include "src/app/app.hpp"

namespace quarrimo {

namespace {

constexpr double kBoxWidth = 280;
// The keypad needs this height: the 0 key ends at 110 + 64 + 3 * 50 + 44 = 368 below the top of
// the box.
constexpr double kBoxHeight = 380;
constexpr double kKeyWidth = 70;
constexpr double kKeyHeight = 44;
constexpr double kKeyGap = 10;

const engine::Color kBrown = engine::Color::rgb255(100, 51, 23);

}  // namespace

std::string ParentGate::numberWords(int n) {
  static constexpr std::array<const char*, 20> small = {
      "zero", "one",    "two",    "three",    "four",     "five",    "six",     "seven",     "eight",    "nine",
      "ten",  "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  static constexpr std::array<const char*, 10> tens = {"",      "",      "twenty",  "thirty", "forty",
                                                       "fifty", "sixty", "seventy", "eighty", "ninety"};
  // Outside 0 to 99 there are no words to look up, so the number comes back in digits.
  if (n < 0 || n > 99) return std::to_string(n);
  if (n < 20) return small[static_cast<size_t>(n)];
  // 47 gives tens[4] and small[7], "forty-seven"; 40 has no unit and stays "forty".
  std::string words = tens[static_cast<size_t>(n / 10)];
  if (n % 10) words += std::string("-") + small[static_cast<size_t>(n % 10)];
  return words;
}

ParentGate::ParentGate(App& app, const engine::Ref<engine::Group>& parent, int number, Done done)
    : app_(app), number_(number), done_(std::move(done)) {
  build(parent);
}

// Takes a gate that is still open off the screen without calling done; an owner that needs an
// answer has to call cancel() first.
ParentGate::~ParentGate() {
  if (group_) group_->removeSelf();
}

void ParentGate::build(const engine::Ref<engine::Group>& parent) {
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  const double W = ui.W(), H = ui.H();

  group_ = engine::Group::make();
  group_->id = kId;
  auto [bgW, bgH] = ui.getBGDimensions();
  auto veil = ui._insertRect(group_, W / 2, H / 2, bgW, bgH, RP_C, 0, rgb(0, 0, 0), rgb(0, 0, 0));
  veil->alpha = 0.6;
  // Nothing below may be touched while a grown-up is being asked.
  veil->addTouchListener([](const engine::TouchEvent&) { return true; });
  veil->addTapListener([](const engine::TapEvent&) { return true; });

  const double left = (W - kBoxWidth) / 2, top = (H - kBoxHeight) / 2;
  ui.newBox(group_, left, top, kBoxWidth, kBoxHeight, rgb(255, 255, 255), rgb(120, 120, 120), rgb(190, 190, 190));
  ui._insertRect(group_, left + 5, top + 5, kBoxWidth - 10, 96, RP_TL, 0, rgb(160, 220, 246), rgb(160, 220, 246));

  auto title = ui.newText(group_, "Ask a grown-up", W / 2, top + 12, k.FONT_APPLECASUAL, 26, rgb(224, 5, 5), RP_TC);
  title->id = "parentGate_title";
  auto line1 = ui.newText(group_, "Type the number", W / 2, top + 46, k.FONT_DEF, 18, kBrown, RP_TC);
  line1->id = "parentGate_question";
  auto line2 = ui.newText(group_, numberWords(number_), W / 2, top + 70, k.FONT_DEF, 22, kBrown, RP_TC);
  line2->id = "parentGate_number";

  const double answerTop = top + 110;
  auto field = ui._insertRect(group_, W / 2, answerTop, 110, 36, RP_TC, 2, rgb(255, 255, 255), rgb(49, 36, 86));
  field->id = "parentGate_field";
  answer_ = ui.newText(group_, "_ _", W / 2, answerTop + 18, k.FONT_DEF, 24, kBrown, RP_C);
  answer_->id = "parentGate_answer";
  message_ = ui.newText(group_, "", W / 2, answerTop + 44, k.FONT_DEF, 14, rgb(224, 5, 5), RP_TC);
  message_->id = "parentGate_message";

  // 1 2 3 / 4 5 6 / 7 8 9 / Cancel 0, like a phone's keypad.
  const double keysTop = answerTop + 64;
  const double pitchX = kKeyWidth + kKeyGap, pitchY = kKeyHeight + 6;
  // Digit 6 has column 5 % 3 - 1 = 1 and row 5 / 3 = 1, so it sits 80 right of the centre and 50
  // below the first row.
  for (int d = 1; d <= 9; ++d) addDigitButton(d, W / 2 + ((d - 1) % 3 - 1) * pitchX, keysTop + ((d - 1) / 3) * pitchY);
  addDigitButton(0, W / 2, keysTop + 3 * pitchY);

  DisplayUtil::ButtonOptions cancel;
  cancel.id = "parentGate_cancel";
  cancel.defaultImage = "images/social/btn2_close.png";
  cancel.overImage = "images/social/btn2_close_roll.png";
  cancel.width = cancel.height = 36;
  // The button lives inside group_, which this gate owns; scope_ ends with the gate.
  cancel.onRelease = scope_.bind([this](const engine::ButtonEvent&) {
    if (!group_) return;
    app_.sounds().playSound(Sounds::Effect::tapSound);
    close(false);
  });
  ui.wBtn(group_, cancel, left + kBoxWidth - 4, top + 4, RP_TR);

  parent->insert(group_);
}

void ParentGate::addDigitButton(int digit, double x, double y) {
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  DisplayUtil::ButtonOptions b;
  b.id = "parentGate_digit" + std::to_string(digit);
  b.defaultImage = "images/small_btn_up" + k.BTN_SUFFIX + ".png";
  b.overImage = "images/small_btn_down" + k.BTN_SUFFIX + ".png";
  b.width = kKeyWidth;
  b.height = kKeyHeight;
  b.label = std::to_string(digit);
  b.font = k.FONT_DEF;
  b.size = 22;
  b.onRelease = scope_.bind([this, digit](const engine::ButtonEvent&) {
    if (!group_) return;
    onDigit(digit);
  });
  ui.wBtn(group_, b, x, y, RP_TC);
}

void ParentGate::onDigit(int digit) {
  app_.sounds().playSound(Sounds::Effect::tapSound);
  typed_ += static_cast<char>('0' + digit);
  answer_->setText(typed_.size() == 1 ? typed_ + " _" : typed_);
  if (typed_.size() < 2) return;
  // Compared as text, so number_ must have exactly two digits. For 47, a first "4" shows as "4 _"
  // and then "47" passes.
  if (typed_ == std::to_string(number_)) {
    // done may have destroyed this gate by the time close() returns, so no member is touched after
    // it.
    close(true);
    return;
  }
  ++wrong_;
  typed_.clear();
  // On the third wrong answer the gate closes before any text is updated, because close() clears
  // answer_ and message_.
  if (wrong_ >= kTries) {
    close(false);
    return;
  }
  answer_->setText("_ _");
  const int left = kTries - wrong_;
  message_->setText(left == 1 ? "Not quite. One more try." : "Not quite. Try again.");
}

// A second call returns at once, so done runs at most once. The references are dropped first, so
// isOpen() is already false when the owner hears the result.
void ParentGate::close(bool passed) {
  if (!group_) return;
  group_->removeSelf();
  group_.reset();
  answer_.reset();
  message_.reset();
  // Last: the owner may drop this gate from inside the call.
  if (auto done = std::move(done_)) done(passed);
}

}  // namespace quarrimo
