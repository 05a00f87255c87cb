#pragma once
// The drawing kit: texts, images, boxes, rectangles, buttons and scroll views made one way
// everywhere, placed by one of nine reference points, inserted on top of their parent.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "src/app/deviceProfile.hpp"

namespace quarrimo {

using RP = engine::ReferencePoint;
inline constexpr RP RP_TL = RP::TopLeft;
inline constexpr RP RP_TC = RP::TopCenter;
inline constexpr RP RP_TR = RP::TopRight;
inline constexpr RP RP_CL = RP::CenterLeft;
inline constexpr RP RP_C = RP::Center;
inline constexpr RP RP_CR = RP::CenterRight;
inline constexpr RP RP_BL = RP::BottomLeft;
inline constexpr RP RP_BC = RP::BottomCenter;
inline constexpr RP RP_BR = RP::BottomRight;

// Colours as the screens write them: whole numbers 0 to 255.
inline engine::Color rgb(int r, int g, int b, int a = 255) { return engine::Color::rgb255(r, g, b, a); }

class DisplayUtil {
 public:
  // The keys callers pass to wBtn.
  struct ButtonOptions {
    std::string defaultImage;  // "default": the normal state
    std::string overImage;     // "over": the pressed state
    double width = 0;
    double height = 0;
    std::string label;
    std::string font;
    double size = 14;                         // the label's font size
    std::optional<engine::Color> labelColor;  // white when not given
    engine::Button::Handler onRelease;
    std::string id;
  };

  DisplayUtil(engine::Runtime& runtime, const DeviceFlags& flags, const DeviceConstants& constants);
  DisplayUtil(const DisplayUtil&) = delete;
  DisplayUtil& operator=(const DisplayUtil&) = delete;

  const DeviceFlags& flags() const { return flags_; }
  double W() const { return flags_.W; }
  double H() const { return flags_.H; }
  bool IS_IPAD() const { return flags_.IS_IPAD; }
  bool IS_ANDROID() const { return flags_.IS_ANDROID; }
  bool IS_IOS() const { return flags_.IS_IOS; }
  bool IS_IOS5() const { return flags_.IS_IOS5; }
  double FONT_ZOOM_FACTOR() const { return flags_.FONT_ZOOM_FACTOR; }

  // parent may be null (the text is then in no group); no text makes an empty one.
  engine::Ref<engine::Text> newText(const engine::Ref<engine::Group>& parent, const std::optional<std::string>& text,
                                    double x, double y, const std::string& font, double size, engine::Color color,
                                    RP referencePoint = RP_TL);
  engine::Ref<engine::Button> wBtn(const engine::Ref<engine::Group>& parent, const ButtonOptions& options, double x,
                                   double y, RP referencePoint = RP_TL);
  // The standard button's look: the "btn_up"/"btn_down" images of this device, BTN_HEIGHT high,
  // its label in FONT_DEF. The caller adds the handler.
  ButtonOptions standardButton(const std::string& id, const std::string& label, double width, double labelSize) const;
  engine::Ref<engine::Image> newImageRect(const engine::Ref<engine::Group>& parent, const std::string& path, double x,
                                          double y, double width, double height, RP referencePoint = RP_TL);
  // A framed panel: a 4-point outer border, an inner panel inset by 2 with a 1-point border,
  // and optionally a corner image overhanging the top-right corner.
  engine::Ref<engine::Group> newBox(const engine::Ref<engine::Group>& parent, double left, double top, double width,
                                    double height, engine::Color fill, engine::Color outerBorder,
                                    engine::Color innerBorder, const std::string& cornerImage = "",
                                    double cornerWidth = 0, double cornerHeight = 0);
  // The background art's size (WIDTH, HEIGHT).
  std::pair<double, double> getBGDimensions() const { return {constants_.WIDTH, constants_.HEIGHT}; }

  engine::Ref<engine::Text> _insertText(const engine::Ref<engine::Group>& parent,
                                        const std::optional<std::string>& text, double x, double y,
                                        const std::string& font, double size, engine::Color color,
                                        RP referencePoint = RP_TL) {
    return newText(parent, text, x, y, font, size, color, referencePoint);
  }
  engine::Ref<engine::Image> _insertImageRect(const engine::Ref<engine::Group>& parent, const std::string& path,
                                              double x, double y, double width, double height, RP referencePoint) {
    return newImageRect(parent, path, x, y, width, height, referencePoint);
  }
  engine::Ref<engine::Rect> _insertRect(const engine::Ref<engine::Group>& parent, double x, double y, double width,
                                        double height, RP referencePoint, double borderWidth, engine::Color fill,
                                        engine::Color border);
  engine::Ref<engine::Rect> _makeRect(double x, double y, double width, double height, RP referencePoint,
                                      double borderWidth, engine::Color fill, engine::Color border) const;

  struct ScrollViewOptions {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    engine::Color bgColor = engine::Color::white();
  };
  // Clipped through "widget_ios/scrollView/mask-<height>.png".
  engine::Ref<engine::ScrollView> _makeScrollView(const ScrollViewOptions& options);
  static std::string scrollViewMask(double height);

  double iPadAdjustFont(double size) const;

 private:
  engine::Runtime& runtime_;
  DeviceFlags flags_;
  DeviceConstants constants_;
};

}  // namespace quarrimo
