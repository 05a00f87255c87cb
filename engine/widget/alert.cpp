/*
 * Shows modal alerts as display groups on a given layer and reports which button was pressed.
 * show() fills in an Alert, build() lays out its view, and open_ holds it until it is closed. A
 * tap on a button goes through press(), which closes the alert and then calls its listener;
 * cancel() closes it without calling the listener. Both act only while the alert is open, so an
 * alert ends once.
 */
#include "engine/widget/alert.hpp"

#include <algorithm>

#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"

namespace engine {

namespace {
constexpr double kPanelWidth = 270;
constexpr double kPad = 16;
constexpr double kButtonHeight = 40;
constexpr double kButtonGap = 8;
const Color kPanelFill = Color::rgb255(242, 242, 246, 250);
const Color kButtonFill = Color::rgb255(255, 255, 255);
const Color kButtonStroke = Color::rgb255(190, 190, 200);
const Color kButtonText = Color::rgb255(0, 122, 255);
}  // namespace

Alerts::Alerts(Ref<Group> layer, double screenWidth, double screenHeight, std::shared_ptr<const FontMetrics> metrics)
    : layer_(std::move(layer)), w_(screenWidth), h_(screenHeight), metrics_(std::move(metrics)) {}

std::shared_ptr<Alert> Alerts::show(const std::string& title, const std::string& message,
                                    std::vector<std::string> buttons, Listener listener) {
  auto alert = std::make_shared<Alert>();
  alert->title_ = title;
  alert->message_ = message;
  // At least one button is guaranteed, since the blocker takes the taps outside the panel and
  // would leave the player no way out. It also keeps the row count in build() at one or more.
  if (buttons.empty()) buttons.push_back("OK");
  alert->buttons_ = std::move(buttons);
  alert->listener_ = std::move(listener);
  build(alert);
  open_.push_back(alert);
  return alert;
}

void Alerts::build(const std::shared_ptr<Alert>& alert) {
  auto view = Group::make();
  view->id = "alert";

  // Dims and swallows everything below, the letterbox bars included.
  auto blocker = Rect::make(w_ * 3, h_ * 3);
  // Centred at three times the screen size, the blocker reaches one full screen beyond each edge.
  blocker->placeAt(ReferencePoint::Center, w_ / 2, h_ / 2);
  blocker->fill = Color{0, 0, 0, 0.4f};
  blocker->isHitTestable = true;
  blocker->id = "alert_blocker";
  blocker->addTouchListener([](const TouchEvent&) { return true; });
  blocker->addTapListener([](const TapEvent&) { return true; });
  view->insert(blocker);

  const double inner = kPanelWidth - 2 * kPad;
  auto title = Text::make(alert->title_, kBoldFont, 17, metrics_);
  title->setWrapWidth(inner);
  title->align = TextAlign::Center;
  auto message = Text::make(alert->message_, kFont, 13, metrics_);
  message->setWrapWidth(inner);
  message->align = TextAlign::Center;

  // Two buttons side by side, otherwise one per row, as the phones' own alerts do.
  const size_t n = alert->buttons_.size();
  const bool sideBySide = n == 2;
  const double rows = sideBySide ? 1 : static_cast<double>(n);
  // Gaps lie only between rows: three buttons take 3 * 40 + 2 * 8 = 136, while two side by side
  // take 40.
  const double buttonsHeight = rows * kButtonHeight + (rows - 1) * kButtonGap;
  // An empty text counts as zero height and is not inserted further down; the gap of 6 appears
  // only when both texts are there.
  const double titleH = alert->title_.empty() ? 0 : title->height();
  const double messageH = alert->message_.empty() ? 0 : message->height();
  const double panelH = kPad + titleH + (titleH > 0 && messageH > 0 ? 6 : 0) + messageH + kPad + buttonsHeight + kPad;

  const double left = (w_ - kPanelWidth) / 2;
  // A panel taller than the screen allows starts at 10 rather than above the top edge, so it runs
  // over at the bottom instead.
  const double top = std::max(10.0, (h_ - panelH) / 2);
  auto panel = RoundedRect::make(kPanelWidth, panelH, 12);
  panel->placeAt(ReferencePoint::TopLeft, left, top);
  panel->fill = kPanelFill;
  view->insert(panel);

  double y = top + kPad;
  if (titleH > 0) {
    title->placeAt(ReferencePoint::TopLeft, left + kPad, y);
    view->insert(title);
    y += titleH + (messageH > 0 ? 6 : 0);
  }
  if (messageH > 0) {
    message->placeAt(ReferencePoint::TopLeft, left + kPad, y);
    view->insert(message);
    y += messageH;
  }
  y += kPad;

  // The alert holds its view and the view holds the button listeners, so a strong pointer captured
  // there would close a cycle and keep the alert alive.
  std::weak_ptr<Alert> weak = alert;
  // The inner width is 270 - 32 = 238, so a pair of buttons gets (238 - 8) / 2 = 115 each.
  const double bw = sideBySide ? (inner - kButtonGap) / 2 : inner;
  for (size_t i = 0; i < n; ++i) {
    auto button = Group::make();
    button->id = "alert_button_" + std::to_string(i + 1);
    auto bg = RoundedRect::make(bw, kButtonHeight, 8);
    bg->fill = kButtonFill;
    bg->stroke = kButtonStroke;
    bg->strokeWidth = 1;
    button->insert(bg);
    auto label = Text::make(alert->buttons_[i], kBoldFont, 16, metrics_);
    label->color = kButtonText;
    label->placeAt(ReferencePoint::Center, bw / 2, kButtonHeight / 2);
    button->insert(label);
    // On a screen 320 wide, left is 25: paired buttons start at 41 and 164, and the second ends at
    // 279, 16 short of the panel's edge.
    double bx = left + kPad + (sideBySide ? static_cast<double>(i) * (bw + kButtonGap) : 0);
    double by = y + (sideBySide ? 0 : static_cast<double>(i) * (kButtonHeight + kButtonGap));
    button->placeAt(ReferencePoint::TopLeft, bx, by);
    // Listeners receive button numbers counted from 1, matching the id above and the range press()
    // accepts.
    const int index = static_cast<int>(i) + 1;
    // The Alerts object may be gone before the tree is (the runtime tears down in order):
    // the scope's token says whether `this` still stands.
    button->addTapListener([this, weak, token = scope_.token(), index](const TapEvent&) {
      if (token.expired()) return true;
      if (auto a = weak.lock()) press(a, index);
      return true;
    });
    button->addTouchListener([](const TouchEvent&) { return true; });
    view->insert(button);
  }
  alert->view_ = view;
  // The view joins the layer last, when it is complete.
  layer_->insert(view);
}

void Alerts::close(const std::shared_ptr<Alert>& alert) {
  // Marked closed first, so a further press() or cancel() on the same alert returns false.
  alert->open_ = false;
  if (alert->view_) alert->view_->removeSelf();
  std::erase(open_, alert);
}

bool Alerts::cancel(const std::shared_ptr<Alert>& alert) {
  if (!alert || !alert->open_) return false;
  close(alert);
  return true;
}

bool Alerts::press(const std::shared_ptr<Alert>& alert, int buttonIndex) {
  if (!alert || !alert->open_) return false;
  if (buttonIndex < 1 || buttonIndex > static_cast<int>(alert->buttons_.size())) return false;
  // Closing comes before the listener, so the listener can show another alert with this one
  // already gone.
  close(alert);
  // Moving the listener out releases what it captured once the call is over, even if someone still
  // holds the alert. An empty listener is skipped, and the press still counts.
  if (auto fn = std::move(alert->listener_)) fn(buttonIndex);
  return true;
}

}  // namespace engine
