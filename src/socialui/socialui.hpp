#pragma once
// The entry points of the social screens, through which the other screens reach them: the
// social window, the sign-in screens, and the avatar colour and landscape turn they share.
#include <functional>
#include <memory>
#include <string>

#include "engine/display/group.hpp"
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
