#pragma once
// The drawing helpers of the social screens: each makes one display object, places it by a
// reference point, puts it into the given group (when one is given) and returns it. Also the
// native text field with its device rules, the social alert, the keyboard focus rule, the
// reading of a failed reply, and the background switcher.
//
//   SocialOverlayUtil u(app);
//   u._insertText(group, "Friends", 10, 20, u.fonts().main, 16, socialui::rgbOf(socialui::kNameBlue));
//   if (u.isNoResponse(result)) u.showConnectFailedAlert();
#include <functional>
#include <optional>
#include <string>

#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "engine/widget/text_field.hpp"
#include "src/socialui/socialuiConstants.hpp"
#include "src/ui/displayUtil.hpp"

namespace quarrimo {

class App;

namespace socialui {
inline engine::Color rgbOf(const std::array<int, 3>& c) { return rgb(c[0], c[1], c[2]); }
}  // namespace socialui

// A two-image button with a label that can be switched off: off, it shows its disabled image,
// ignores presses and draws at alpha 0.6 unless a disabled image is given.
class WordButton : public engine::Group {
 public:
  struct Options {
    std::string id;
    std::string text;
    std::string defaultSrc, overSrc, disabledSrc;
    double width = 0, height = 0;
    std::string font;
    double size = 14;
    engine::Color textColor = engine::Color::white();
    std::function<void()> onRelease;
  };
  static engine::Ref<WordButton> make(engine::Input& input, Options options, double labelOffset, bool centreLabel,
                                      std::shared_ptr<const engine::FontMetrics> metrics);

  void setEnabled(bool on);
  bool isEnabled() const { return enabled_; }
  void setLabel(const std::string& text);
  void setLabelColor(engine::Color color);
  const std::string& label() const { return button_->label(); }
  const engine::Ref<engine::Button>& button() const { return button_; }

 private:
  WordButton() = default;
  Options options_;
  engine::Ref<engine::Button> button_;
  engine::Ref<engine::Image> disabled_;
  engine::Ref<engine::Text> disabledLabel_;
  bool enabled_ = true;
};

class SocialOverlayUtil {
 public:
  explicit SocialOverlayUtil(App& app);

  App& app() { return app_; }
  const socialui::Constants& constants() const { return constants_; }
  const socialui::Fonts& fonts() const { return constants_.fonts; }
  const socialui::Platform& platform() const { return constants_.platform; }

  using G = engine::Ref<engine::Group>;
  engine::Ref<engine::Text> _insertText(const G& group, const std::string& text, double x, double y,
                                        const std::string& font, double size, engine::Color color, RP rp = RP_TL);
  // A centred notice on the social blue (an empty list, a failed fetch), wrapped to width.
  engine::Ref<engine::Text> _insertNotice(const G& group, const std::string& text, double y, double size,
                                          double width = 290);
  engine::Ref<engine::Image> _insertImageRect(const G& group, const std::string& path, double x, double y, double width,
                                              double height, RP rp = RP_TL);
  engine::Ref<engine::RoundedRect> _insertRoundedRect(const G& group, double x, double y, double width, double height,
                                                      double radius, double strokeWidth, engine::Color fill,
                                                      engine::Color stroke, RP rp = RP_TL);
  engine::Ref<engine::Rect> _makeRect(double x, double y, double width, double height, double strokeWidth,
                                      engine::Color fill, engine::Color stroke, RP rp = RP_TL);
  engine::Ref<engine::Rect> _insertRect(const G& group, double x, double y, double width, double height,
                                        double strokeWidth, engine::Color fill, engine::Color stroke, RP rp = RP_TL);
  // A transparent rectangle that still takes touches (tap areas, backgrounds that drop focus).
  engine::Ref<engine::Rect> _insertTouchRect(const G& group, double x, double y, double width, double height,
                                             RP rp = RP_TL);
  engine::Ref<engine::ScrollView> _makeScrollView(const DisplayUtil::ScrollViewOptions& options);

  struct TextFieldOptions {
    std::string id;
    std::string text;
    double x = 0, y = 0;
    RP rp = RP_TL;
    double width = 180, height = 25;
    std::string font;  // empty: the system font
    double size = 18;
    engine::Color color = engine::Color::black();
    engine::TextField::Listener listener;
    bool visible = true;
    bool secure = false;
    std::string inputType;  // "email", or empty
  };
  // In the native layer, above everything drawn. On Android a field is 40 points high with
  // size 14, unless the screen is at least 800 pixels wide or the model is a "Xoom".
  engine::Ref<engine::TextField> _insertNativeTextField(const TextFieldOptions& options);

  struct WidgetBtn {
    std::string id;
    std::string text;
    std::string defaultSrc, overSrc;
    double defaultX = 0, defaultY = 0;  // width and height
    std::optional<double> offset;       // the label's; the platform's when not given
    std::string font;
    double size = 16;
    engine::Color textColor = engine::Color::white();
    std::function<void()> onRelease;
  };
  // The pale grey 63 x 30 button of the "add", "edit" and "done" words (black letters by default:
  // white ones vanish on it).
  static WidgetBtn addEditDoneBtn(std::string id, std::string text, std::string font, double size,
                                  engine::Color textColor = engine::Color::black()) {
    WidgetBtn b;
    b.id = std::move(id);
    b.text = std::move(text);
    b.defaultSrc = "images/social/btn_addeditdone.png";
    b.overSrc = "images/social/btn_addeditdone_roll.png";
    b.defaultX = 63;
    b.defaultY = 30;
    b.font = std::move(font);
    b.size = size;
    b.textColor = textColor;
    return b;
  }
  engine::Ref<engine::Button> _insertWidgetBtn(const G& group, const WidgetBtn& btn, double x, double y, RP rp = RP_TL);
  engine::Ref<engine::Button> wBtn(const G& group, const WidgetBtn& btn, double x, double y, RP rp = RP_TL) {
    return _insertWidgetBtn(group, btn, x, y, rp);
  }
  // Without a label; its size is adjusted for the iPad.
  engine::Ref<engine::Button> _insertUIBtnNonText(const G& group, const std::string& defaultSrc,
                                                  const std::string& overSrc, double width, double height,
                                                  std::function<void()> onRelease, const std::string& id, double x,
                                                  double y, RP rp = RP_TL);
  engine::Ref<WordButton> _insertWordBtnDisable(const G& group, WordButton::Options options, double x, double y,
                                                RP rp = RP_TL);

  // Ten palette swatches in two rows of five from y; a tap hands the swatch's id (1..10) on.
  G drawBackgroundSwitcher(const G& group, double y, std::function<void(int backgroundId)> onTouchBgColor);

  // --- focus, alerts and failed replies ---
  void dropFocus();
  // A field listener that drops the keyboard focus when the field's text is submitted.
  engine::TextField::Listener dropFocusOnSubmit();
  // "Pobble Social" with one "OK".
  void showAlert(const std::string& message);
  void showConnectFailedAlert();
  // No answer from the server: 500 "No response", or the transport's 555 and 557.
  static bool isNoResponse(const engine::Json& result);
  // An expired or unknown session: 401, or 404 from a request signed with the session.
  static bool isSessionExpired(const engine::Json& result);
  static bool isOk(const engine::Json& result);
  static int statusOf(const engine::Json& result);

  // Calendar time now, for ages and dates.
  int64_t nowUnixMs() const;

 private:
  App& app_;
  socialui::Constants constants_;
};

}  // namespace quarrimo
