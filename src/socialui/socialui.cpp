#include "src/socialui/socialui.hpp"

#include "src/app/app.hpp"
#include "src/socialui/socialWindow.hpp"

namespace quarrimo::socialui {

std::shared_ptr<SocialUiNormal> newProfileDialog(App& app, const engine::Ref<engine::Group>& group,
                                                 ProfileDialogOptions options) {
  SocialUiNormal::Options o;
  o.onClose = std::move(options.onClose);
  o.state = std::move(options.state);
  o.orientation = std::move(options.orientation);
  return SocialUiNormal::make(app, group, std::move(o));
}

TransformObj createTransformObj(const engine::Ref<engine::Group>& stage) {
  if (stage) stage->setReferencePoint(engine::ReferencePoint::BottomLeft);
  return {};
}

}  // namespace quarrimo::socialui
