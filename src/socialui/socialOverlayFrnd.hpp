/*
 * Keeps two row lists, friends_ and requests_, and shares one set of private helpers between them
 * by passing in the List to work on. The tab handlers only hand a Sub value to selectSub, and sub_
 * starts at Friends. Accept, decline and delete take the user together with the row and override
 * SocialOverlay's versions, so code that knows only the base class can call them. Edit mode is
 * read back from a button's visibility.
 */
#pragma once
// social_overlay_frnd, the Friends tab, with three sub-tabs: Friends (friends and sent
// invitations, with an edit mode that shows delete buttons), Requests (received invitations,
// accept and decline) and Invite (a user name and "add"). Every action goes through the
// model's friend actions; the rows change here once the service agreed.
#include <string>

#include "engine/widget/text_field.hpp"
#include "src/socialui/socialOverlay.hpp"

namespace quarrimo {

class SocialOverlayFrnd final : public SocialOverlay {
 public:
  // The values count up from 0 in this order, so Friends is 0 and Invite is 2. Code that uses them
  // as numbers depends on the order.
  enum class Sub { Friends, Requests, Invite };
  explicit SocialOverlayFrnd(SocialHost& parent);

  void reload(const Json& notification) override;
  void clean() override;
  void showNative() override;
  void hideNative() override;

  void touchFriendTab() { selectSub(Sub::Friends); }
  void touchRequestsTab() { selectSub(Sub::Requests); }
  void touchInviteTab() { selectSub(Sub::Invite); }
  void touchEditBtn();
  void touchDoneBtn();
  void touchAcceptFriendBtn(const Json& user, const engine::Ref<UserRow>& row) override;
  void touchDeclineFriendBtn(const Json& user, const engine::Ref<UserRow>& row) override;
  void touchDeleteFriendBtn(const Json& user, const engine::Ref<UserRow>& row) override;
  void touchInviteIDAddBtn();
  void _inviteID();

  engine::Ref<UserRow> findRequestRow(const Json& user) override;
  void _removeRequestFromList(const Json& user, const engine::Ref<UserRow>& row) override;
  void _updateFriendsTabLocal(const Json& user) override;
  // Called without an argument, failure is a null Json, so a caller with nothing to report can
  // leave it out.
  void completeReload(const Json& failure = Json());

  // "Friends (99)", "Friends(100)".
  static std::string countTitle(const std::string& word, size_t count);

  Sub selectedSub() const { return sub_; }
  // There is no separate flag to keep in step: hiding doneBtn_ ends edit mode as far as callers
  // can tell. The null test makes the answer false while the button does not exist.
  bool inEditMode() const { return doneBtn_ && doneBtn_->isVisible; }
  // These getters return references to the members themselves. Copy the Ref to hold on to a group
  // that a later redraw may replace.
  const engine::Ref<engine::Group>& allFriendRowsGroup() const { return friends_.rows; }
  const engine::Ref<engine::Group>& allReqRowsGroup() const { return requests_.rows; }
  const engine::Ref<engine::TextField>& inviteField() const { return nativeTextField_InviteID_; }
  const engine::Ref<engine::Text>& frndTabText() const { return frndTabText_; }
  const engine::Ref<engine::Text>& reqTabText() const { return reqTabText_; }
  const engine::Ref<engine::Text>& inviteError() const { return inviteError_; }
  const engine::Ref<engine::Group>& invitedLabelGroup() const { return invitedLabelGroup_; }

 private:
  // Bundles the widgets and texts of one scrolling list, so that a helper given a List touches
  // nothing of the other one.
  struct List {
    engine::Ref<engine::ScrollView> scrollView;
    engine::Ref<engine::Group> rows;
    engine::Ref<engine::Text> emptyLbl;
    engine::Ref<engine::Rect> overflowRect;
    std::string emptyText;
    std::string rowType;
  };
  void selectSub(Sub sub);
  void markSub();
  void makeList(List& list, const engine::Ref<engine::Group>& overlay, const std::string& id);
  void drawList(List& list, const Json& entries, const Json& failure);
  engine::Ref<UserRow> addRow(List& list, const Json& user, int idx);
  void removeRow(List& list, const engine::Ref<UserRow>& row);
  void showEmpty(List& list, bool empty);
  void fit(List& list);
  void setTitles();
  void setEditMode(bool on);
  void makeInvitePanel();
  void showInviteError(const std::string& text);
  void showInvited(const std::string& name);
  void onInviteLookup(const std::string& name, const Json& result);
  void onInviteAnswer(const Json& notification);
  bool tabShown() const;

  engine::Ref<engine::Rect> bg_;
  engine::Ref<engine::Image> frndSelectedImg_, reqsSelectedImg_, invsSelectedImg_;
  engine::Ref<engine::Text> frndTabText_, reqTabText_;
  engine::Ref<engine::Text> subTitles_[3];
  engine::Ref<engine::Rect> subMark_;
  engine::Ref<engine::Group> friendOverlay_, requestsOverlay_, inviteOverlay_;
  engine::Ref<engine::Button> editBtn_, doneBtn_, inviteIDAddBtn_;
  List friends_, requests_;
  engine::Ref<engine::TextField> nativeTextField_InviteID_;
  engine::Ref<engine::Group> invitedLabelGroup_;
  engine::Ref<engine::Text> invitedName_;
  engine::Ref<engine::Text> inviteError_;
  Sub sub_ = Sub::Friends;
};

}  // namespace quarrimo
