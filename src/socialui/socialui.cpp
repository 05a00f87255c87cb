/*
 * Forwards each request for a social screen to that screen's own make function, moving the options
 * in and handing ownership to the caller. The social window comes back as a shared_ptr, the
 * sign-in screens as unique_ptrs. No state is kept here between calls.
 */
#include "src/socialui/socialui.hpp"

#include "src/app/app.hpp"
#include "src/socialui/socialWindow.hpp"

namespace quarrimo::socialui {

std::shared_ptr<SocialUiNormal> newProfileDialog(App& app, const engine::Ref<engine::Group>& group,
                                                 ProfileDialogOptions options) {
  // The two option structs are separate types, so an option reaches the window only if it is
  // copied here.
  SocialUiNormal::Options o;
  o.onClose = std::move(options.onClose);
  o.state = std::move(options.state);
  o.orientation = std::move(options.orientation);
  return SocialUiNormal::make(app, group, std::move(o));
}

std::unique_ptr<PobbleLogin> newPobbleLoginDialog(App& app, const engine::Ref<engine::Group>& group,
                                                  PobbleLogin::Options options) {
  return PobbleLogin::make(app, group, std::move(options));
}

std::unique_ptr<SignupFlow> newSignupDialog(App& app, const engine::Ref<engine::Group>& group,
                                            SignupFlow::Options options) {
  return SignupFlow::make(app, group, std::move(options));
}

std::unique_ptr<PobbleSigninGroup> makePobbleSigninGroup(App& app, const engine::Ref<engine::Group>& group,
                                                         PobbleSigninGroup::Options options) {
  return PobbleSigninGroup::make(app, group, std::move(options));
}

void cleanPobbleSigninGroup(PobbleSigninGroup* strip) {
  // Null is accepted. The strip is cleaned but not freed; it still belongs to the caller.
  if (strip) strip->clean();
}

TransformObj createTransformObj(const engine::Ref<engine::Group>& stage) {
  // Only the reference point changes here. The rotation and moves are returned for the caller to
  // apply, and a null stage gets the same values.
  if (stage) stage->setReferencePoint(engine::ReferencePoint::BottomLeft);
  return {};
}

}  // namespace quarrimo::socialui
