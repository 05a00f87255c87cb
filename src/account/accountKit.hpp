#pragma once
// What the sign-in and profile screens share: their colours and fonts, the alert they speak
// through, the close-result record of their pop-ups and the look of their buttons.
#include <functional>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/text_field.hpp"
#include "src/ui/displayUtil.hpp"

namespace quarrimo {

class App;

namespace account {

using engine::Json;

inline constexpr const char* kAlertTitle = "Pobble Social";
inline constexpr const char* kLoginFailed = "Login failed.  Please try again.";

inline engine::Color nameBlue() { return rgb(73, 123, 188); }
inline engine::Color headlineBlue() { return rgb(46, 76, 184); }
inline engine::Color bandBlue() { return rgb(160, 220, 246); }
inline engine::Color socialBlue() { return rgb(97, 197, 241); }
inline engine::Color panelColor() { return rgb(240, 249, 255); }
inline engine::Color borderBlue() { return rgb(130, 190, 230); }

// The social screens' rounded font, plain Helvetica on the oldest iOS devices.
std::string mainFont(App& app);

// A native alert titled "Pobble Social" with one "OK".
void showAlert(App& app, const std::string& message);
// The service's "connectfailed" text in that alert.
void showConnectFailed(App& app);
// No answer from the server (its own "No response", or the transport's): the connection
// alert is shown for it; every other failure is the screen's own business.
bool isNoResponse(const Json& result);

// Close-result records of the sign-in pop-ups.
Json closedRecord();
Json successRecord(const std::string& type, const Json& reply, const std::string& password);

// The colour buttons of the social screens: "blue", "red", "green".
engine::Ref<engine::Button> colorButton(App& app, const engine::Ref<engine::Group>& parent, const std::string& color,
                                        const std::string& id, const std::string& label, double width, double height,
                                        double size, double x, double y, RP rp, engine::Button::Handler onRelease);
// The small round close button of the social screens.
engine::Ref<engine::Button> closeButton(App& app, const engine::Ref<engine::Group>& parent, const std::string& id,
                                        double x, double y, RP rp, engine::Button::Handler onRelease,
                                        bool purple = false);

// A rounded rectangle inserted into parent.
engine::Ref<engine::RoundedRect> roundedRect(const engine::Ref<engine::Group>& parent, double x, double y, double w,
                                             double h, double radius, double strokeWidth, engine::Color fill,
                                             engine::Color stroke, RP rp = RP_TL);

// A native single-line text field in the runtime's native layer; x, y is its top-left.
engine::Ref<engine::TextField> nativeTextField(App& app, const std::string& id, const std::string& text, double x,
                                               double y, double w, double h, double size,
                                               engine::TextField::Kind kind = engine::TextField::Kind::Plain);

}  // namespace account
}  // namespace quarrimo
