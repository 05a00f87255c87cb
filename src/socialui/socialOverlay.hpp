#pragma once
// social_overlay: the base of the social window's four tabs. It owns the tab's group, draws
// the user rows that the Friends and Community tabs list, runs a row's "visit" button (the
// visited user's profile view) and the invitation that view starts.
//
// A tab reaches the window only through SocialHost, which the window implements; the window
// owns its tabs, so a tab's reference to it never dangles. Every callback a tab hands out
// (buttons, replies, announcements) goes through the tab's scope.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/widget/button.hpp"
#include "src/social/mySocialData.hpp"
#include "src/socialui/overlayUtil.hpp"

namespace quarrimo {

class SocialOverlay;
class ViewUserOverlay;

// What a tab needs of the social window.
class SocialHost {
 public:
  virtual ~SocialHost() = default;
  virtual App& app() = 0;
  virtual SocialOverlayUtil& util() = 0;
  // The model the window shows: the social model's record, or the built-in sample.
  virtual engine::Ref<MySocialData> state() = 0;
  // The Friends tab, to which the profile view's invitations add their rows; null outside a window.
  virtual SocialOverlay* friendsTab() = 0;
  // Lets the Profile tab's own view redraw the signed-in user's summary (friend counts).
  virtual void redrawOwnSummary() = 0;
  // The layer the visited profile view is drawn in (above the tabs).
  virtual engine::Ref<engine::Group> overlayLayer() = 0;
  // The platform's activity indicator over the window.
  virtual void setActivityIndicator(bool on) { (void)on; }
  // True while the built-in sample is shown: nothing is fetched then.
  virtual bool showsSampleData() const { return false; }
  // The Profile tab, whose own view shows the signed-in user; null outside a window.
  virtual SocialOverlay* profileTab() { return nullptr; }
};

// A row of a user list: a group that remembers its place and its user.
class UserRow : public engine::Group {
 public:
  static engine::Ref<UserRow> make() { return engine::Ref<UserRow>(new UserRow()); }
  int rowIdx = 0;
  Json userId;
  Json user;
  std::string rowType;
  engine::Ref<engine::Button> visitBtn, acceptBtn, declineBtn, deleteBtn;

 private:
  UserRow() = default;
};

class SocialOverlay {
 public:
  explicit SocialOverlay(SocialHost& parent);
  virtual ~SocialOverlay();
  SocialOverlay(const SocialOverlay&) = delete;
  SocialOverlay& operator=(const SocialOverlay&) = delete;

  const engine::Ref<engine::Group>& group() const { return group_; }
  SocialHost& parent() { return parent_; }

  virtual void show();
  virtual void hide();
  virtual void showNative() {}
  virtual void hideNative() {}
  // The window's routing of a "modelUpdated" announcement.
  virtual void reload(const Json& notification) { (void)notification; }
  virtual void clean();

  // Row types: "friends", "request", "community", "news" (and "owner" for the view).
  struct RowParams {
    double x = 0, y = 0;
    int idx = 1;
    std::string rowType;
    bool doneSelected = false;
  };
  engine::Ref<UserRow> _makeUserRow(const RowParams& params, const Json& user);
  // The visited user's profile by row type, or null when the model has none.
  Json findProfile(const Json& userId, const std::string& rowType);
  void touchVisitFriendBtn(const Json& userId, const std::string& rowType);
  // Shows the profile in the visited user's view (made on the first visit, then reused).
  void renderProfileData(const Json& profile, const std::string& rowType);
  // The profile view's invitation (an invite, or the accept of a request for rowType "request").
  // completion(status): 200 once the friendship is recorded; a failure status when the service
  // refused it. A reply that never came shows the connect-failed alert instead.
  void onBasicInvite(const Json& userId, const std::string& rowType, std::function<void(int status)> completion);

  virtual void touchAcceptFriendBtn(const Json& user, const engine::Ref<UserRow>& row) { (void)user, (void)row; }
  virtual void touchDeclineFriendBtn(const Json& user, const engine::Ref<UserRow>& row) { (void)user, (void)row; }
  virtual void touchDeleteFriendBtn(const Json& user, const engine::Ref<UserRow>& row) { (void)user, (void)row; }

  // The Friends tab's part of an invitation; nothing in the other tabs.
  virtual engine::Ref<UserRow> findRequestRow(const Json& user) {
    (void)user;
    return nullptr;
  }
  virtual void _removeRequestFromList(const Json& user, const engine::Ref<UserRow>& row) { (void)user, (void)row; }
  virtual void _updateFriendsTabLocal(const Json& user) { (void)user; }

  const std::shared_ptr<ViewUserOverlay>& otherUserProfileOverlay() const { return otherUserProfileOverlay_; }

 protected:
  SocialOverlayUtil& util() { return parent_.util(); }
  App& app() { return parent_.app(); }
  // Lists of any length scroll smoothly: only the rows near the visible part of a list are
  // drawn. Runs now and then every frame; rows are the direct children of `rows`, each
  // `pitch` high from its y.
  void keepRowsCulled(std::function<engine::Ref<engine::ScrollView>()> view,
                      std::function<engine::Ref<engine::Group>()> rows, double pitch);
  static void cullRows(const engine::ScrollView& view, const engine::Group& rows, double pitch);
  // Tells the view how tall its rows are (at least `minimum`), so that it need not measure
  // every row while a finger drags it.
  static void fitContent(engine::ScrollView& view, const engine::Group& rows, double pitch, double minimum = 0);
  // The model's answer to an action: what a tab shows when it failed; true when it did.
  bool showActionFailure(const Json& notification, const std::string& what);

  SocialHost& parent_;
  engine::Ref<engine::Group> group_;
  std::shared_ptr<ViewUserOverlay> otherUserProfileOverlay_;
  engine::TimerSet timers_;
  engine::Scope scope_;
};

}  // namespace quarrimo
