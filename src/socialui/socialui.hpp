#pragma once
// The entry points of the social screens, through which the other screens reach them: the
// social window, the sign-in screens, and the avatar colour and landscape turn they share.
#include <functional>
#include <memory>
#include <string>

#include "engine/display/group.hpp"
#include "src/account/pobbleLogin.hpp"
#include "src/account/pobbleSigninGroup.hpp"
#include "src/account/signupFlow.hpp"
#include "src/social/avatars.hpp"
#include "src/social/mySocialData.hpp"

namespace quarrimo {

class App;
class SocialUiNormal;

namespace socialui {

struct ProfileDialogOptions {
  std::function<void()> onClose;
  engine::Ref<MySocialData> state;  // null: the social model's current record
  bool hasAccount = true;           // not used by the window
  std::string orientation = "portrait";
};
// The social window, made hidden inside group; the host shows it, and on onClose calls its
// clean() and drops it.
std::shared_ptr<SocialUiNormal> newProfileDialog(App& app, const engine::Ref<engine::Group>& group,
                                                 ProfileDialogOptions options);

// The login box (made hidden in group; the host shows it and cleans it before it closes).
std::unique_ptr<PobbleLogin> newPobbleLoginDialog(App& app, const engine::Ref<engine::Group>& group,
                                                  PobbleLogin::Options options);
// The four registration screens (made hidden in group; the first name is asked for at once).
std::unique_ptr<SignupFlow> newSignupDialog(App& app, const engine::Ref<engine::Group>& group,
                                            SignupFlow::Options options);
// The strip of "Log In", "Sign Up" and "Guest", inserted into group; cleanPobbleSigninGroup
// removes its buttons (their handlers do nothing afterwards).
std::unique_ptr<PobbleSigninGroup> makePobbleSigninGroup(App& app, const engine::Ref<engine::Group>& group,
                                                         PobbleSigninGroup::Options options);
void cleanPobbleSigninGroup(PobbleSigninGroup* strip);

// The turn a landscape game applies to its stage while a social screen is open: the stage's
// reference point goes to its bottom-left corner.
struct TransformObj {
  double myRotation = -90;
  double myXMove = 320;
  double myYMove = 0;
};
TransformObj createTransformObj(const engine::Ref<engine::Group>& stage);

// getAvatarBgColor(backgroundId): src/social/avatars.hpp.
}  // namespace socialui
}  // namespace quarrimo
