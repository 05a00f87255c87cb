/*
 * Small stateless helpers that the account screens call to get a uniform look and uniform results.
 * The text, alert and native field helpers go through a SocialOverlayUtil made for that one call,
 * while the two button helpers fill a ButtonOptions and hand it to the App's DisplayUtil. The
 * record helpers build the JSON a pop-up closes with, which AccountScene later takes apart to
 * decide where the player goes next.
 */
#include "src/account/accountKit.hpp"

#include "src/app/app.hpp"
#include "src/app/configValues.hpp"
#include "src/socialui/overlayUtil.hpp"

namespace quarrimo::account {

std::string mainFont(App& app) { return SocialOverlayUtil(app).fonts().main; }

void showAlert(App& app, const std::string& message) { SocialOverlayUtil(app).showAlert(message); }

void showConnectFailed(App& app) { SocialOverlayUtil(app).showConnectFailedAlert(); }

bool isNoResponse(const Json& result) { return SocialOverlayUtil::isNoResponse(result); }

// It has no "result" key, so AccountScene::onSignInClosed does not count it as a success, and
// onSocialWindowClosed answers its type by going to the menu.
Json closedRecord() { return Json{{"type", "close"}}; }

// AccountScene matches type "login" or "register" together with result "success", then reads the
// session from the whole server reply kept under "mesg". A changed key here must be changed there
// too.
Json successRecord(const std::string& type, const Json& reply, const std::string& password) {
  return Json{{"type", type}, {"result", "success"}, {"mesg", reply}, {"password", password}};
}

engine::Ref<engine::Button> colorButton(App& app, const engine::Ref<engine::Group>& parent, const std::string& color,
                                        const std::string& id, const std::string& label, double width, double height,
                                        double size, double x, double y, RP rp, engine::Button::Handler onRelease) {
  DisplayUtil::ButtonOptions b;
  b.id = id;
  // Any name other than "red" or "green" gets the blue images, so a misspelt colour shows as blue
  // and raises no error.
  if (color == "red") {
    b.defaultImage = "images/social/btn_red2_small.png";
    b.overImage = "images/social/btn_red2_small_roll.png";
  } else if (color == "green") {
    b.defaultImage = "images/social/btn_green.png";
    b.overImage = "images/social/btn_green_roll.png";
  } else {
    b.defaultImage = "images/social/btn_blue.png";
    b.overImage = "images/social/btn_blue_roll.png";
  }
  b.width = width;
  b.height = height;
  b.label = label;
  b.font = mainFont(app);
  b.size = size;
  b.onRelease = std::move(onRelease);
  return app.displayUtil().wBtn(parent, b, x, y, rp);
}

engine::Ref<engine::Button> closeButton(App& app, const engine::Ref<engine::Group>& parent, const std::string& id,
                                        double x, double y, RP rp, engine::Button::Handler onRelease, bool purple) {
  DisplayUtil::ButtonOptions b;
  b.id = id;
  if (purple) {
    // One image serves both states, so the purple button looks the same while pressed.
    b.defaultImage = b.overImage = "images/social/btn_close_purple.png";
    b.width = b.height = 30;
  } else {
    b.defaultImage = "images/social/btn2_close_small.png";
    b.overImage = "images/social/btn2_close_small_roll.png";
    b.width = b.height = 29;
  }
  b.onRelease = std::move(onRelease);
  return app.displayUtil().wBtn(parent, b, x, y, rp);
}

engine::Ref<engine::RoundedRect> roundedRect(const engine::Ref<engine::Group>& parent, double x, double y, double w,
                                             double h, double radius, double strokeWidth, engine::Color fill,
                                             engine::Color stroke, RP rp) {
  auto r = engine::RoundedRect::make(w, h, radius);
  r->fill = fill;
  r->stroke = stroke;
  r->strokeWidth = strokeWidth;
  r->placeAt(rp, x, y);
  // Without a parent the rectangle is still built and placed; the returned reference is then what
  // keeps it alive.
  if (parent) parent->insert(r);
  return r;
}

engine::Ref<engine::TextField> nativeTextField(App& app, const std::string& id, const std::string& text, double x,
                                               double y, double w, double h, double size,
                                               engine::TextField::Kind kind) {
  SocialOverlayUtil::TextFieldOptions o;
  o.id = id;
  o.text = text;
  o.x = x;
  o.y = y;
  o.width = w;
  o.height = h;
  o.size = size;
  // The field starts hidden, so the caller has to show it once its screen is ready.
  o.visible = false;
  o.secure = kind == engine::TextField::Kind::Secure;
  if (kind == engine::TextField::Kind::Email) o.inputType = "email";
  return SocialOverlayUtil(app)._insertNativeTextField(o);
}

}  // namespace quarrimo::account
