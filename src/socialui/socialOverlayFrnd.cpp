/*
 * Runs the Friends tab: a friends list, a request list and a panel for inviting by user name, of
 * which one is visible at a time. Both lists go through the same List routines, which tell them
 * apart by row type. Row actions and invitations go to the social model, and reload() passes the
 * answers back to the handlers bound here; a success then adds or removes single rows, while a
 * "friends" announcement redraws both lists. Rows are numbered from 1 without gaps, and their
 * positions depend on that. The native name field lies outside the tab's groups, so its visibility
 * is handled separately at each switch.
 */
#include "src/socialui/socialOverlayFrnd.hpp"
#include "src/app/util.hpp"

#include "src/app/app.hpp"
#include "src/social/socialComm.hpp"
#include "src/socialui/socialRules.hpp"

namespace quarrimo {

namespace {

using util::field;

constexpr double kPitch = socialui::USER_ROW.pitch();
constexpr double kBarX = socialui::OVLY_TOP.x + 8;
constexpr double kBarY = socialui::OVLY_TOP.y + 6;
// Everything in the lower part of the invite panel follows from this: the add button is centred at
// 190 + 12.5 = 202.5 and the messages start at 190 + 25 + 40 = 255.
constexpr double kFieldTop = 190;
constexpr const char* kSignInAgain = "Please sign in again, then try once more.";

}  // namespace

std::string SocialOverlayFrnd::countTitle(const std::string& word, size_t count) {
  return socialui::rules::countTitle(word, count);
}

SocialOverlayFrnd::SocialOverlayFrnd(SocialHost& parent) : SocialOverlay(parent) {
  group_->id = "ovlyFrnd";
  SocialOverlayUtil& u = util();
  const auto& f = u.fonts();

  // Behind the tab's content only: the window's strip and close button above it stay reachable.
  bg_ = u._insertTouchRect(group_, 0, 72, socialui::kW, socialui::kH - 72);
  // The wrapper supplies the return value that a tap listener must give, as the bound callback
  // returns none.
  bg_->addTapListener([f = scope_.bind([this] { util().dropFocus(); })](const engine::TapEvent&) mutable {
    f();
    return true;
  });

  frndSelectedImg_ = u._insertImageRect(group_, "images/social/tab_friend1.png", kBarX, kBarY, 220, 30);
  reqsSelectedImg_ = u._insertImageRect(group_, "images/social/tab_friend2.png", kBarX, kBarY, 220, 30);
  invsSelectedImg_ = u._insertImageRect(group_, "images/social/tab_friend3.png", kBarX, kBarY, 220, 30);
  // All start hidden; selectSub() at the end of the constructor shows the one that belongs to the
  // selected sub-tab.
  for (auto* img : {&frndSelectedImg_, &reqsSelectedImg_, &invsSelectedImg_}) (*img)->isVisible = false;
  u._insertRect(group_, 0, kBarY + 30, u.platform().iPad ? 360 : socialui::kW, 2, 0, engine::Color::white(),
                engine::Color::white());

  struct Area {
    double left, width;
    const char* id;
    void (SocialOverlayFrnd::*touch)();
  };
  // The areas join up across the 220 wide strip image: 0 to 82, 82 to 174 and 174 to 220. Changing
  // one width means moving the areas after it.
  const Area areas[] = {{0, 82, "frndSubTab", &SocialOverlayFrnd::touchFriendTab},
                        {82, 92, "reqSubTab", &SocialOverlayFrnd::touchRequestsTab},
                        {174, 46, "invSubTab", &SocialOverlayFrnd::touchInviteTab}};
  engine::Ref<engine::Text> titles[3];
  int k = 0;
  for (const Area& a : areas) {
    auto area = u._insertTouchRect(group_, kBarX + a.left, kBarY + 2, a.width, 30);
    area->id = a.id;
    // Copied out of the array, which is local: the listener outlives the constructor and must not
    // refer to it.
    auto touch = a.touch;
    area->addTapListener([f = scope_.bind([this, touch] { (this->*touch)(); })](const engine::TapEvent&) mutable {
      f();
      return true;
    });
    // Centred in its area, so "Requests" sits at 82 + 92 / 2 = 128 from the strip's left edge.
    titles[k++] = u._insertText(group_, "", kBarX + a.left + a.width / 2, kBarY + 2 + 15, f.casual, 14,
                                engine::Color::white(), RP_C);
  }
  frndTabText_ = titles[0];
  reqTabText_ = titles[1];
  titles[2]->setText("Invite");
  // The order Friends, Requests, Invite is the one markSub() indexes by.
  for (int i = 0; i < 3; ++i) subTitles_[i] = titles[i];
  // The selected sub-tab is marked by a bar under its title, not by its colour alone.
  subMark_ = u._insertRect(group_, 0, kBarY + 25, 10, 2, 0, engine::Color::white(), engine::Color::white());
  subMark_->id = "selectedSubTabMark";

  friendOverlay_ = engine::Group::make();
  requestsOverlay_ = engine::Group::make();
  inviteOverlay_ = engine::Group::make();
  friendOverlay_->id = "friendOverlay";
  requestsOverlay_->id = "requestsOverlay";
  inviteOverlay_->id = "inviteOverlay";
  for (auto* g : {&friendOverlay_, &requestsOverlay_, &inviteOverlay_}) group_->insert(*g);

  auto edit = SocialOverlayUtil::addEditDoneBtn("editBtn", "edit", f.casual, 18, socialui::rgbOf(socialui::kHeaderBlue));
  edit.onRelease = scope_.bind([this] { touchEditBtn(); });
  editBtn_ = u._insertWidgetBtn(friendOverlay_, edit, socialui::kW - 10, socialui::OVLY_TOP.y, RP_TR);
  // Starts as a copy, so id, text and onRelease must all be replaced; a forgotten handler would
  // make "done" enter the edit mode again. Both buttons share one place and take turns being
  // visible.
  SocialOverlayUtil::WidgetBtn done = edit;
  done.id = "doneBtn";
  done.text = "done";
  done.onRelease = scope_.bind([this] { touchDoneBtn(); });
  doneBtn_ = u._insertWidgetBtn(friendOverlay_, done, socialui::kW - 10, socialui::OVLY_TOP.y, RP_TR);
  doneBtn_->isVisible = false;

  // Set before makeList() and drawList(), which read them. The row type also decides which buttons
  // a row gets and where a visit looks for the profile.
  friends_.emptyText = "No friends";
  friends_.rowType = "friends";
  requests_.emptyText = "No friend requests";
  requests_.rowType = "request";
  makeList(friends_, friendOverlay_, "friend");
  makeList(requests_, requestsOverlay_, "requests");
  auto model = parent_.state();
  // The null third argument means that no load has failed, so an empty list shows its plain text.
  drawList(friends_, model ? model->friends : Json::array(), Json());
  drawList(requests_, model ? model->friend_requests : Json::array(), Json());
  setTitles();

  makeInvitePanel();
  // Comes after the invite panel and all three images exist, because it sets the visibility of
  // each.
  selectSub(Sub::Friends);
  keepRowsCulled([this] { return friends_.scrollView; }, [this] { return friends_.rows; }, kPitch);
  keepRowsCulled([this] { return requests_.scrollView; }, [this] { return requests_.rows; }, kPitch);
}

// Call this after any change to the rows: it updates the scrolling height and then hides rows
// outside the visible part at once, without waiting for the next frame.
void SocialOverlayFrnd::fit(List& list) {
  fitContent(*list.scrollView, *list.rows, kPitch, list.overflowRect ? 476 : 0);
  cullRows(*list.scrollView, *list.rows, kPitch);
}

// The label and the scroll view are made once per list; drawList() replaces just the row group
// inside.
void SocialOverlayFrnd::makeList(List& list, const engine::Ref<engine::Group>& overlay, const std::string& id) {
  SocialOverlayUtil& u = util();
  list.emptyLbl = u._insertNotice(overlay, list.emptyText, socialui::OVLY_TOP.y + 70, 18);
  list.emptyLbl->id = id + "EmptyLbl";
  list.emptyLbl->isVisible = false;
  list.scrollView = u._makeScrollView({socialui::OVLY_TOP.x, socialui::OVLY_TOP.y + 38, socialui::LIST_SCROLL.width,
                                       socialui::LIST_SCROLL.height, rgb(0, 0, 0, 0)});
  list.scrollView->id = id + "Scroll";
  overlay->insert(list.scrollView);
}

// `idx` counts from 1, so index 3 lies two pitches down. A friend added while the list is being
// edited gets its delete button shown straight away, like the rows around it.
engine::Ref<UserRow> SocialOverlayFrnd::addRow(List& list, const Json& user, int idx) {
  const bool edit = list.rowType == "friends" && inEditMode();
  auto row =
      _makeUserRow({.x = 0, .y = (idx - 1) * kPitch, .idx = idx, .rowType = list.rowType, .doneSelected = edit}, user);
  list.rows->insert(row);
  // From the fifth row on, an invisible rectangle 476 high sits in the content and fit() uses the
  // same height as its minimum. It is made once and stays when rows are removed, so the two
  // numbers must agree.
  if (idx >= 5 && !list.overflowRect) {
    list.overflowRect = util()._makeRect(0, 0, 1, 476, 0, rgb(0, 0, 0, 0), rgb(0, 0, 0, 0));
    list.overflowRect->alpha = 0;
    list.scrollView->insertContent(list.overflowRect);
  }
  fit(list);
  return row;
}

void SocialOverlayFrnd::showEmpty(List& list, bool empty) {
  list.scrollView->isVisible = !empty;
  list.emptyLbl->isVisible = empty;
}

// Redraws one list from the model's entries; anything but an array counts as empty. `failure` is
// null after a successful load and otherwise the answer that failed.
void SocialOverlayFrnd::drawList(List& list, const Json& entries, const Json& failure) {
  if (list.rows) list.rows->removeSelf();
  // A new group is needed before the loop, since addRow() inserts into list.rows and sizes the
  // view by it.
  list.rows = engine::Group::make();
  list.rows->id = list.rowType + "Rows";
  list.scrollView->insertContent(list.rows);
  int i = 1;
  if (entries.is_array())
    for (const Json& entry : entries) addRow(list, field(entry, "friend_profile"), i++);
  const bool empty = list.rows->numChildren() == 0;
  std::string text = list.emptyText;
  // The reason is added just when no row could be drawn, for example "No friends\nThe server did
  // not answer." Friends the model still holds are shown without any note.
  if (empty && !failure.is_null()) {
    if (SocialOverlayUtil::isNoResponse(failure))
      text += "\nThe server did not answer.";
    else if (SocialOverlayUtil::isSessionExpired(failure))
      text += "\nPlease sign in again.";
    else
      text += "\nThe list could not be loaded.";
  }
  list.emptyLbl->setText(text);
  showEmpty(list, empty);
  list.scrollView->scrollToTop();
  fit(list);
}

void SocialOverlayFrnd::setTitles() {
  auto model = parent_.state();
  frndTabText_->setText(countTitle("Friends", model ? model->friends.size() : 0));
  reqTabText_->setText(countTitle("Requests", model ? model->friend_requests.size() : 0));
  // A changed count changes the title's width, so the mark under it has to be measured again.
  if (subMark_) markSub();
}

// Both lists come from the same load, so one failure is passed to each.
void SocialOverlayFrnd::completeReload(const Json& failure) {
  auto model = parent_.state();
  // Rows drawn again keep the edit mode the buttons show.
  drawList(friends_, model ? model->friends : Json::array(), failure);
  drawList(requests_, model ? model->friend_requests : Json::array(), failure);
  setTitles();
}

void SocialOverlayFrnd::reload(const Json& notification) {
  const Json& obj = field(notification, "obj");
  // An announcement of type "friends" concerns the whole lists, and its status is read from obj.
  // The handlers of single actions read the status from the notification itself.
  if (field(obj, "type") == "friends") {
    completeReload(SocialOverlayUtil::statusOf(obj) == 200 ? Json() : obj);
    return;
  }
  // The row actions and the invitation hear of every answer, failures included.
  app().socialModel().runCallback(notification);
}

// Focus is dropped first, so the keyboard does not stay up for a field that is about to be hidden.
void SocialOverlayFrnd::selectSub(Sub sub) {
  util().dropFocus();
  sub_ = sub;
  frndSelectedImg_->isVisible = sub == Sub::Friends;
  reqsSelectedImg_->isVisible = sub == Sub::Requests;
  invsSelectedImg_->isVisible = sub == Sub::Invite;
  friendOverlay_->isVisible = sub == Sub::Friends;
  requestsOverlay_->isVisible = sub == Sub::Requests;
  inviteOverlay_->isVisible = sub == Sub::Invite;
  // The panel's group does not carry the native field, hence the separate switch. The tab must be
  // shown too, or selecting a sub-tab in a hidden tab would put the field over another one.
  if (nativeTextField_InviteID_) nativeTextField_InviteID_->isVisible = sub == Sub::Invite && tabShown();
  markSub();
}

// Takes its size and place from the title's drawn bounds: a title from 40 to 100 gets a mark 60
// wide at x 40.
void SocialOverlayFrnd::markSub() {
  const auto& title = subTitles_[sub_ == Sub::Friends ? 0 : sub_ == Sub::Requests ? 1 : 2];
  const engine::Bounds b = title->contentBounds();
  subMark_->setSize(b.width(), 2);
  subMark_->x = b.xMin;
}

bool SocialOverlayFrnd::tabShown() const { return group_->isShown(); }

// Returning to the tab brings the field back just if Invite is still selected; hideNative() hides
// it whichever sub-tab is open.
void SocialOverlayFrnd::showNative() {
  if (nativeTextField_InviteID_ && sub_ == Sub::Invite) nativeTextField_InviteID_->show();
}

void SocialOverlayFrnd::hideNative() {
  if (nativeTextField_InviteID_) nativeTextField_InviteID_->hide();
}

void SocialOverlayFrnd::setEditMode(bool on) {
  editBtn_->isVisible = !on;
  doneBtn_->isVisible = on;
  for (const auto& child : friends_.rows->children()) {
    auto row = std::dynamic_pointer_cast<UserRow>(child);
    // Rows without a delete button are skipped and keep "visit", otherwise they would be left with
    // no button at all.
    if (!row || !row->deleteBtn) continue;
    row->visitBtn->isVisible = !on;
    row->deleteBtn->isVisible = on;
  }
}

void SocialOverlayFrnd::touchEditBtn() { setEditMode(true); }
void SocialOverlayFrnd::touchDoneBtn() { setEditMode(false); }

void SocialOverlayFrnd::removeRow(List& list, const engine::Ref<UserRow>& row) {
  // The list may have been redrawn while the answer was on its way, or the row removed already.
  // Such a row belongs to another group or to none, and removing it again would shift the wrong
  // rows and lower the count twice.
  if (!row || row->parent() != list.rows) return;
  // Count and index are taken before the removal. If row 2 of 4 goes, rows 3 and 4 become 2 and 3
  // and move up one pitch, and the title shows 4 - 1 = 3.
  const size_t m = list.rows->numChildren();
  const int k = row->rowIdx;
  if (row->visitBtn) row->visitBtn->removeSelf();
  row->removeSelf();
  for (const auto& child : list.rows->children()) {
    auto r = std::dynamic_pointer_cast<UserRow>(child);
    if (!r || r->rowIdx <= k) continue;
    r->y -= kPitch;
    r->rowIdx -= 1;
  }
  (list.rowType == "friends" ? frndTabText_ : reqTabText_)
      ->setText(countTitle(list.rowType == "friends" ? "Friends" : "Requests", m - 1));
  if (list.rows->numChildren() == 0) {
    // Sets the plain text again, because drawList() may have added the reason for an earlier
    // failure.
    list.emptyLbl->setText(list.emptyText);
    showEmpty(list, true);
  }
  fit(list);
}

// Nothing changes on the screen until the model answers 200, so a failed accept leaves the request
// in place. The row is held weakly, since a reload may replace it before then.
void SocialOverlayFrnd::touchAcceptFriendBtn(const Json& user, const engine::Ref<UserRow>& row) {
  std::weak_ptr<UserRow> weak = row;
  app().socialModel().approveFriend(user, scope_.bind([this, weak](const Json& notification) {
    if (showActionFailure(notification, "Could not accept this friend request. Please try again.")) return;
    // The user is taken from the answer, not from the row. The friend is added even if the request
    // row has gone in the meantime.
    const Json& accepted = field(field(notification, "obj"), "user");
    if (auto r = weak.lock()) removeRow(requests_, r);
    _updateFriendsTabLocal(accepted);
    parent_.redrawOwnSummary();
  }));
}

// Unlike an accept, this touches just the request list.
void SocialOverlayFrnd::touchDeclineFriendBtn(const Json& user, const engine::Ref<UserRow>& row) {
  std::weak_ptr<UserRow> weak = row;
  app().socialModel().denyFriend(user, scope_.bind([this, weak](const Json& notification) {
    if (showActionFailure(notification, "Could not decline this friend request. Please try again.")) return;
    if (auto r = weak.lock()) removeRow(requests_, r);
    parent_.redrawOwnSummary();
  }));
}

// The row stays until the model confirms the removal. The remaining rows keep their delete
// buttons, as the edit mode is not left.
void SocialOverlayFrnd::touchDeleteFriendBtn(const Json& user, const engine::Ref<UserRow>& row) {
  std::weak_ptr<UserRow> weak = row;
  app().socialModel().ignoreFriend(user, scope_.bind([this, weak](const Json& notification) {
    if (showActionFailure(notification, "Could not remove this friend. Please try again.")) return;
    if (auto r = weak.lock()) removeRow(friends_, r);
    parent_.redrawOwnSummary();
  }));
}

// Returns null when the user has no request listed; callers then skip the removal.
engine::Ref<UserRow> SocialOverlayFrnd::findRequestRow(const Json& user) {
  const Json& id = field(user, "user_id");
  for (const auto& child : requests_.rows->children())
    if (auto r = std::dynamic_pointer_cast<UserRow>(child); r && MySocialData::sameId(r->userId, id)) return r;
  return nullptr;
}

// Called through the base class by an invitation from the profile view; the row alone identifies
// what to remove.
void SocialOverlayFrnd::_removeRequestFromList(const Json& user, const engine::Ref<UserRow>& row) {
  (void)user;
  removeRow(requests_, row);
}

void SocialOverlayFrnd::_updateFriendsTabLocal(const Json& user) {
  // A user already listed (an invitation that became a friendship) keeps the one row.
  const Json& id = field(user, "user_id");
  bool listed = false;
  for (const auto& child : friends_.rows->children())
    if (auto r = std::dynamic_pointer_cast<UserRow>(child); r && MySocialData::sameId(r->userId, id)) listed = true;
  // The new row goes to the end: with 4 rows listed it gets index 5 and lies four pitches down.
  if (!listed) addRow(friends_, user, static_cast<int>(friends_.rows->numChildren()) + 1);
  // The list may have been empty until now, with its label shown and its scroll view hidden.
  showEmpty(friends_, false);
  auto model = parent_.state();
  // The model's count is preferred; the drawn rows are counted just when there is no model.
  frndTabText_->setText(countTitle("Friends", model ? model->friends.size() : friends_.rows->numChildren()));
}

// --- the invitation by user name ---------------------------------------------------------

void SocialOverlayFrnd::makeInvitePanel() {
  SocialOverlayUtil& u = util();
  const auto& f = u.fonts();
  const auto blue = socialui::rgbOf(socialui::kHeaderBlue);
  const double top = kBarY + 36;
  u._insertRoundedRect(inviteOverlay_, socialui::OVLY_TOP.x, top, 310, socialui::kH - top - 10, 12, 4,
                       engine::Color::white(), blue);
  u._insertRoundedRect(inviteOverlay_, 15, top + 10, 290, 160, 8, 1, engine::Color::white(), rgb(160, 160, 160));
  u._insertText(inviteOverlay_, "Enter your friend's username", socialui::kW / 2, top + 22, f.main, 14, blue, RP_TC);
  u._insertText(inviteOverlay_, "to add them as a friend", socialui::kW / 2, top + 40, f.main, 14, blue, RP_TC);

  SocialOverlayUtil::TextFieldOptions o;
  o.id = "inviteIDField";
  o.x = 25;
  o.y = kFieldTop;
  o.width = 180;
  o.height = 25;
  o.size = 18;
  // Created hidden because the constructor opens on Friends. selectSub() and showNative() reveal
  // it later.
  o.visible = false;
  o.listener = scope_.bind([this](const engine::TextField::Event& e) {
    // Typing and focus changes are ignored. Submitting from the keyboard leads to the same
    // _inviteID() as the add button.
    if (e.phase == engine::TextField::Phase::Submitted) {
      util().dropFocus();
      _inviteID();
    }
  });
  nativeTextField_InviteID_ = u._insertNativeTextField(o);

  SocialOverlayUtil::WidgetBtn add;
  add.id = "inviteIDAddBtn";
  add.text = "add";
  add.defaultSrc = "images/social/btn_add.png";
  add.overSrc = "images/social/btn_add_roll.png";
  add.defaultX = 63;
  add.defaultY = 30;
  add.font = f.bold;
  add.size = 16;
  add.textColor = blue;
  add.onRelease = scope_.bind([this] { touchInviteIDAddBtn(); });
  inviteIDAddBtn_ = u._insertWidgetBtn(inviteOverlay_, add, 25 + 180 + 10, kFieldTop + 12.5, RP_CL);

  // The success label and the error text share this position, so showInvited() and
  // showInviteError() each hide the other; setting one visible directly would print them on top of
  // each other.
  const double lines = kFieldTop + 25 + 40;
  invitedLabelGroup_ = engine::Group::make();
  invitedLabelGroup_->id = "invitedLabelGroup";
  u._insertText(invitedLabelGroup_, "You've invited", socialui::kW / 2, lines, f.main, 16, blue, RP_TC);
  invitedName_ = u._insertText(invitedLabelGroup_, "", socialui::kW / 2, lines + 22, f.main, 16, blue, RP_TC);
  invitedLabelGroup_->isVisible = false;
  inviteOverlay_->insert(invitedLabelGroup_);
  inviteError_ = u._insertText(inviteOverlay_, "", socialui::kW / 2, lines, f.main, 16, rgb(200, 30, 30), RP_TC);
  inviteError_->id = "inviteError";
  inviteError_->setWrapWidth(270);
  inviteError_->isVisible = false;
}

void SocialOverlayFrnd::showInviteError(const std::string& text) {
  invitedLabelGroup_->isVisible = false;
  inviteError_->setText(text);
  inviteError_->isVisible = true;
}

void SocialOverlayFrnd::showInvited(const std::string& name) {
  invitedName_->setText(name + "!");
  invitedLabelGroup_->isVisible = true;
  inviteError_->isVisible = false;
}

void SocialOverlayFrnd::touchInviteIDAddBtn() { _inviteID(); }

// Checks everything that can be decided locally before asking the service to look the name up. The
// model is called later, from onInviteLookup(), with the record that was found.
void SocialOverlayFrnd::_inviteID() {
  std::string name = socialui::rules::inviteName(nativeTextField_InviteID_->text());
  const Json& social = app().config().value("social", Json::object());
  // With this setting on, the typed name is ignored and the configured one used. If that is
  // missing, the name is empty and the check below reports it.
  if (social.value("debug_fake_auth_data", false) == true) name = social.value("debug_fake_inviteuser", std::string());
  // Removes the success message of an earlier invitation, so it cannot be taken for the result of
  // this one.
  invitedLabelGroup_->isVisible = false;
  util().dropFocus();
  if (name.empty()) return showInviteError("Type your friend's username first.");
  if (parent_.showsSampleData()) return showInviteError("Inviting needs a real sign-in.");
  app().socialComm().getUserByAvatarName(
      name, scope_.bind([this, name](const Json& result) { onInviteLookup(name, result); }));
}

// Sorts the reply by cause, from the most specific to the general: no answer, expired session,
// 404, any other failure. Just a reply with a user object goes on to addFriend().
void SocialOverlayFrnd::onInviteLookup(const std::string& name, const Json& result) {
  (void)name;
  const int status = SocialOverlayUtil::statusOf(result);
  if (SocialOverlayUtil::isNoResponse(result)) return util().showConnectFailedAlert();
  if (status == 401) return showInviteError(kSignInAgain);
  if (status == 404) {
    // The service answers 404 both for a name nobody has and for a session it no longer
    // knows; asking for the own profile tells them apart.
    const Json mid = app().socialComm().mid();
    // Without an own id there is no profile to ask for, so this counts as a lost session straight
    // away.
    if (mid.is_null()) return showInviteError(kSignInAgain);
    app().socialComm().getViewProfile(mid, scope_.bind([this](const Json& own) {
      // If the own profile loads, the session is good and the name must be unknown. If it is
      // refused, the session is the cause; if no answer comes, neither can be concluded and the
      // connection alert is shown.
      if (SocialOverlayUtil::isOk(own))
        showInviteError("Failed to invite to unknown user.");
      else if (SocialOverlayUtil::isNoResponse(own))
        util().showConnectFailedAlert();
      else
        showInviteError(kSignInAgain);
    }));
    return;
  }
  if (!SocialOverlayUtil::isOk(result) || !field(result, "data").is_object())
    return showInviteError("Could not send the invitation. Please try again.");
  // Copied so that the two fields can be set; the reply itself is const.
  Json user = result["data"];
  user["level"] = 1;
  user["reputation"] = 0;
  app().socialModel().addFriend(user, scope_.bind([this](const Json& n) { onInviteAnswer(n); }));
  // Cleared as soon as the request is handed over. The success message does not need the field, as
  // it takes the name from the answer.
  nativeTextField_InviteID_->setText("");
}

void SocialOverlayFrnd::onInviteAnswer(const Json& notification) {
  const int status = SocialOverlayUtil::statusOf(notification);
  const Json& obj = field(notification, "obj");
  const Json& user = field(obj, "user");
  if (status == 200) {
    showInvited(field(user, "avatar_name").is_string() ? user["avatar_name"].get<std::string>() : "");
    // Already invited users are also answered with 200. The error call hides the label that
    // showInvited() has just shown, and returning here leaves the friends list and the summary
    // alone.
    if (field(obj, "friendAlreadyInList") == true) return showInviteError("You've already invited this user.");
    _updateFriendsTabLocal(user);
    parent_.redrawOwnSummary();
    return;
  }
  // Tested before the general failures, which would otherwise hide this cause behind the "try
  // again" text.
  if (status == 409) return showInviteError("You cannot invite yourself.");
  if (SocialOverlayUtil::isNoResponse(notification)) return util().showConnectFailedAlert();
  if (SocialOverlayUtil::isSessionExpired(notification)) return showInviteError(kSignInAgain);
  showInviteError("Could not send the invitation. Please try again.");
}

// Safe to run with parts missing, since each pointer is tested first. The tab's own widgets go
// before the base class stops the timers and resets the scope.
void SocialOverlayFrnd::clean() {
  for (List* list : {&friends_, &requests_}) {
    if (list->rows)
      for (const auto& child : list->rows->children())
        if (auto r = std::dynamic_pointer_cast<UserRow>(child); r && r->visitBtn) r->visitBtn->removeSelf();
    if (list->rows) list->rows->removeSelf();
    if (list->scrollView) list->scrollView->removeSelf();
  }
  // Removed explicitly, because taking down the groups does not reach a native field. The pointer
  // is cleared before the base class runs, so its hideNative() call finds nothing to hide.
  if (nativeTextField_InviteID_) nativeTextField_InviteID_->remove();
  nativeTextField_InviteID_.reset();
  for (auto* b : {&editBtn_, &doneBtn_, &inviteIDAddBtn_})
    if (*b) (*b)->removeSelf();
  SocialOverlay::clean();
}

}  // namespace quarrimo
