#pragma once
// view_user_overlay: one "Pobble Social" user — avatar on its colour, name, a short summary,
// the four personal facts and the maker's games the user has played. The player's own profile
// (inside the Profile tab, with "edit") or another user's (a full-screen overlay with a close
// button and an invite button that follows the friendship), reused for each further user.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "src/social/mySocialData.hpp"

namespace quarrimo {

class App;
class WordButton;

class ViewUserOverlay {
 public:
  using InviteDone = std::function<void(int status)>;
  struct Params {
    Json profileData;     // the user record to show
    std::string rowType;  // "owner", "friends", "request", "community" or "news"
    bool ownerprofile = false;
    std::function<void()> onEdit;  // own profile: "edit" released
    // Other users: invite (or, for state "request", accept) the user; done(200) once recorded.
    std::function<void(const Json& userId, const std::string& state, InviteDone done)> onInvite;
    std::optional<std::pair<double, double>> pos;  // the scrolling area's top-left; (5, 55) when absent
    // The model whose friends and requests decide the invite button; the social model's when null.
    engine::Ref<MySocialData> state;
  };
  static constexpr double kAreaWidth = 315;
  static constexpr double kAreaHeight = 400;
  static constexpr double kRowHeight = 25;

  // Built visible, inserted into parent (when given).
  static std::unique_ptr<ViewUserOverlay> make(App& app, const engine::Ref<engine::Group>& parent, Params params);
  ~ViewUserOverlay();
  ViewUserOverlay(const ViewUserOverlay&) = delete;
  ViewUserOverlay& operator=(const ViewUserOverlay&) = delete;

  void show();
  void hide();
  bool isShown() const;
  // Removes the edit button; the rest goes with the group.
  void clean();
  // Shows another user in the same overlay.
  void loadAnotherUser(const Json& user, const std::string& rowType);

  // Fills user["metaFields"] from its "meta" text (defaults for absent, empty or broken meta)
  // and returns the user.
  static Json explodeMetaFields(Json user);
  // Rewrites the four fact values from user["metaFields"].
  void _makeMessage(const Json& user);
  // Rewrites the summary lines.
  void _updateUserSummary(const Json& user);
  // Replaces the avatar picture (in the content group) and returns the new one.
  engine::Ref<engine::Image> _redrawAvatarImage(const Json& avatarId);
  void showInviteButtonState(const Json& user, const std::string& rowType);
  void touchInviteBtn();

  const engine::Ref<engine::Group>& group() const { return group_; }
  const engine::Ref<engine::Image>& avatarImg() const { return avatarImg_; }
  const engine::Ref<engine::Rect>& avatarBgRect() const { return avatarBgRect_; }
  engine::Ref<engine::Group> viewUserScrollViewGroup() const;
  // The shown user, with its metaFields.
  const Json& shownUser() const { return user_; }
  // The invite button's state: "friends", "request", "invite", or "" when it is hidden.
  const std::string& inviteState() const { return inviteState_; }

 private:
  ViewUserOverlay(App& app, Params params);
  void build(const engine::Ref<engine::Group>& parent);
  void drawFrame();
  void drawFacts(double top);
  void drawGamesPlayed();
  void colourAvatarBackground(const Json& user);
  engine::Ref<MySocialData> model() const;
  bool isOwnUser(const Json& user) const;

  App& app_;
  Params params_;
  Json user_;
  std::string inviteState_;
  uint64_t loads_ = 0;  // which user a completion belongs to
  std::string font_;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::ScrollView> area_;
  engine::Ref<engine::Text> nameLabel_;
  engine::Ref<engine::Rect> avatarBgRect_;
  engine::Ref<engine::Image> avatarImg_;
  engine::Ref<engine::Group> summary_;
  engine::Ref<engine::Text> factValues_[4];
  engine::Ref<engine::Group> gamesPlayed_;
  double gamesPlayedY_ = 230;
  engine::Ref<engine::Button> editBtn_;
  engine::Ref<WordButton> inviteBtn_;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
