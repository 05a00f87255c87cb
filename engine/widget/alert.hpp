#pragma once
// The in-game modal alert that stands in for the platform's native alert: a dimmed full
// screen that swallows every touch below it, a panel with the title, the message and a row of
// buttons. Drawn in the native layer, above everything. Each button is a group with the id
// "alert_button_<n>" (n from 1) holding its label text, so tests find it by id or by label.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scope.hpp"
#include "engine/display/font_metrics.hpp"
#include "engine/display/group.hpp"

namespace engine {

class Alerts;

class Alert {
 public:
  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& buttons() const { return buttons_; }
  bool isOpen() const { return open_; }
  const Ref<Group>& view() const { return view_; }

 private:
  friend class Alerts;
  std::string title_, message_;
  std::vector<std::string> buttons_;
  std::function<void(int)> listener_;
  Ref<Group> view_;
  bool open_ = true;
};

class Alerts {
 public:
  // Called with the 1-based index of the pressed button, after the alert has closed.
  using Listener = std::function<void(int buttonIndex)>;
  static constexpr const char* kFont = "native.systemFont";
  static constexpr const char* kBoldFont = "native.systemFontBold";

  // layer: where alerts are drawn (the runtime's native layer); screen: the logical screen.
  Alerts(Ref<Group> layer, double screenWidth, double screenHeight,
         std::shared_ptr<const FontMetrics> metrics = nullptr);
  Alerts(const Alerts&) = delete;
  Alerts& operator=(const Alerts&) = delete;

  // No buttons: one "OK".
  std::shared_ptr<Alert> show(const std::string& title, const std::string& message,
                              std::vector<std::string> buttons = {"OK"}, Listener listener = {});
  // Closes without calling the listener. False when it was not open.
  bool cancel(const std::shared_ptr<Alert>& alert);
  // Closes the alert as if its button n (1-based) was pressed.
  bool press(const std::shared_ptr<Alert>& alert, int buttonIndex);

  size_t openCount() const { return open_.size(); }
  std::shared_ptr<Alert> top() const { return open_.empty() ? nullptr : open_.back(); }
  const std::vector<std::shared_ptr<Alert>>& open() const { return open_; }

 private:
  void build(const std::shared_ptr<Alert>& alert);
  void close(const std::shared_ptr<Alert>& alert);

  Ref<Group> layer_;
  double w_, h_;
  std::shared_ptr<const FontMetrics> metrics_;
  std::vector<std::shared_ptr<Alert>> open_;
  Scope scope_;  // last: guards button listeners
};

}  // namespace engine
