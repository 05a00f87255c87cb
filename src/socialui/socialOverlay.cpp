/*
 * Builds the user rows that the tabs list and carries out what a row's "visit" button starts. A
 * visit looks the user up in the window's model by row type and loads the result into one profile
 * view, which is built on the first visit and kept until clean(). An invitation from that view
 * goes through two requests, the invitee's profile and then the friendship itself, and a success
 * edits the Friends tab's lists in place through its virtual methods. The remaining helpers cull
 * and size lists, and turn a failed answer into an alert.
 */
#include "src/socialui/socialOverlay.hpp"

#include "src/account/userProfileView.hpp"
#include "src/app/app.hpp"
#include "src/app/util.hpp"
#include "src/social/avatars.hpp"
#include "src/social/socialComm.hpp"
#include "src/socialui/overlayValues.hpp"

namespace quarrimo {

namespace {

std::string textOf(const Json& v) { return SocialComm::textOf(v); }

using util::field;

}  // namespace

SocialOverlay::SocialOverlay(SocialHost& parent)
    : parent_(parent), group_(engine::Group::make()), timers_(parent.app().timers()) {}

SocialOverlay::~SocialOverlay() = default;  // after ViewUserOverlay is complete

// The native hook runs as well because the invite field is created without a group, so changing
// the group's visibility alone would not reach it.
void SocialOverlay::show() {
  group_->isVisible = true;
  showNative();
}

void SocialOverlay::hide() {
  group_->isVisible = false;
  hideNative();
}

// Timers stop first, so no frame tick reads a list during the teardown. The profile view is
// cleaned explicitly before its pointer is dropped, since otherUserProfileOverlay() lets others
// hold a share of it. A derived tab takes down its own widgets before calling this, so
// hideNative() must cope with a native field that is already gone.
void SocialOverlay::clean() {
  timers_.cancelAll();
  scope_.reset();
  if (otherUserProfileOverlay_) otherUserProfileOverlay_->clean();
  otherUserProfileOverlay_.reset();
  hideNative();
}

// The row keeps the whole user record, because the accept, decline and delete handlers pass it on
// to the model. Buttons depend on the row type: "request" adds accept and decline, "friends" adds
// delete, and each row gets "visit".
engine::Ref<UserRow> SocialOverlay::_makeUserRow(const RowParams& params, const Json& user) {
  SocialOverlayUtil& u = util();
  const auto& f = u.fonts();
  auto row = UserRow::make();
  row->x = params.x;
  row->y = params.y;
  row->rowIdx = params.idx;
  row->userId = field(user, "user_id");
  row->user = user;
  row->rowType = params.rowType;
  row->id = "row_" + textOf(row->userId);

  const auto L = socialui::USER_ROW;
  u._insertRoundedRect(row, 0, 0, L.width, L.height, L.radius, 2, socialui::rgbOf(socialui::kRowFill),
                       engine::Color::white());

  const double pic = L.height - 10;
  const AvatarColor bg = social_overlay_util::_getAvatarBgColor(field(user, "background_id"));
  u._insertRoundedRect(row, 7, 5, pic, pic, 4, 1, rgb(bg[0], bg[1], bg[2]), rgb(200, 200, 200));
  u._insertImageRect(row, social_overlay_util::_makeAvatarPath(field(user, "avatar_id"), "a"), 7, 5, pic, pic);

  // The type is checked before the indexing, since a const Json must not be indexed with a missing
  // key. The size counts bytes: up to 24 are drawn at 16 and 25 or more at 14.
  const std::string name = field(user, "avatar_name").is_string() ? user["avatar_name"].get<std::string>() : "";
  auto nameText =
      u._insertText(row, name, 20 + pic, 10, f.main, name.size() > 24 ? 14 : 16, socialui::rgbOf(socialui::kNameBlue));
  nameText->id = "rowName";

  // Either part may be absent. A count of 12 with the country text "Norway" gives "Friends:
  // 12\nNorway", and with neither part no text is inserted.
  std::string info;
  if (!field(user, "friend_cnt").is_null()) info = "Friends: " + textOf(user["friend_cnt"]);
  const std::string country = social_overlay_util::makeCountryText(field(user, "country"));
  if (!country.empty()) info += (info.empty() ? "" : "\n") + country;
  if (!info.empty()) {
    // Lines are dropped from the end until two remain, so a long country text that wraps loses its
    // tail instead of growing past the space beside the picture.
    auto lines =
        util::wrappedText(info, 30, 14, f.main, rgb(90, 90, 90), "", std::nullopt, app().runtime().fontMetrics());
    while (lines->numChildren() > 2) lines->children().back()->removeSelf();
    lines->x = 20 + pic;
    lines->y = 10 + 23 + 7;
    row->insert(lines);
  }

  const bool request = params.rowType == "request";
  // Accept and decline are 25 wide at the right edge, so 35 leaves a gap of 10 between them and
  // "visit". Other row types need just the margin of 10.
  const double visitRight = L.width - (request ? 35 : 10);
  const double buttonMiddleY = L.height / 2 + 5;
  // The row holds its buttons, so a handler that held the row strongly would form a cycle and keep
  // both alive. The handlers lock this pointer and do nothing once the row is gone; "visit" needs
  // just the id and the type and copies those.
  std::weak_ptr<UserRow> weakRow = row;
  const Json userId = row->userId;
  const std::string rowType = params.rowType;

  SocialOverlayUtil::WidgetBtn visit;
  visit.id = "user_" + textOf(userId);
  visit.text = "visit";
  visit.defaultSrc = "images/social/btn2_visit.png";
  visit.overSrc = "images/social/btn2_visit_roll.png";
  visit.defaultX = 48;
  visit.defaultY = 33;
  visit.font = f.casual;
  visit.size = 16;
  visit.onRelease = scope_.bind([this, userId, rowType] { touchVisitFriendBtn(userId, rowType); });
  row->visitBtn = u._insertWidgetBtn(row, visit, visitRight, buttonMiddleY, RP_CR);
  row->visitBtn->isVisible = !params.doneSelected;

  if (request) {
    row->acceptBtn = u._insertUIBtnNonText(row, "images/social/btn_check.png", "images/social/btn_check_roll.png", 25,
                                           38, scope_.bind([this, weakRow] {
                                             if (auto r = weakRow.lock()) touchAcceptFriendBtn(r->user, r);
                                           }),
                                           "accept_" + textOf(userId), L.width, 0, RP_TR);
    // Both buttons are 38 high, so an offset of 38 puts this one directly below accept.
    row->declineBtn = u._insertUIBtnNonText(row, "images/social/btn_deny.png", "images/social/btn_deny_roll.png", 25,
                                            38, scope_.bind([this, weakRow] {
                                              if (auto r = weakRow.lock()) touchDeclineFriendBtn(r->user, r);
                                            }),
                                            "decline_" + textOf(userId), L.width, 38, RP_TR);
  }
  // A missing or null flag differs from true, so such a user can be deleted. Where the flag is
  // true deleteBtn stays null, and code that switches the edit mode has to test for that.
  if (params.rowType == "friends" && field(user, "cannotDelete") != true) {
    row->deleteBtn =
        u._insertUIBtnNonText(row, "images/social/btn2_close_small.png", "images/social/btn2_close_small_roll.png", 29,
                              29, scope_.bind([this, weakRow] {
                                if (auto r = weakRow.lock()) touchDeleteFriendBtn(r->user, r);
                              }),
                              "deluser_" + textOf(userId), visitRight - 24, buttonMiddleY, RP_C);
    // The opposite of visitBtn's visibility, so a row that has both shows one of them at a time.
    row->deleteBtn->isVisible = params.doneSelected;
  }
  return row;
}

// One extra pitch above and below keeps rows drawn shortly before they scroll in. With a pitch of
// 50, a scroll of 100 and a view 200 high, top is 50 and bottom 350: the row at y 0 is hidden (0 +
// 50 is not above 50), the one at 50 is shown, and the one at 350 is hidden.
void SocialOverlay::cullRows(const engine::ScrollView& view, const engine::Group& rows, double pitch) {
  const double top = view.scrollY() - pitch;
  const double bottom = view.scrollY() + view.viewHeight() + pitch;
  for (const auto& row : rows.children()) row->isVisible = row->y + pitch > top && row->y < bottom;
}

// The lowest row's end counts, not the number of rows. Rows at 0, 50 and 100 with a pitch of 50
// give 150, or 476 if that is the minimum.
void SocialOverlay::fitContent(engine::ScrollView& view, const engine::Group& rows, double pitch, double minimum) {
  double bottom = minimum;
  for (const auto& row : rows.children()) bottom = std::max(bottom, row->y + pitch);
  view.setContentHeight(bottom);
}

// Takes getters instead of the objects because a redraw replaces the row group; each run asks for
// the present one and skips the frame if either is null. The timer lasts until clean() cancels it.
void SocialOverlay::keepRowsCulled(std::function<engine::Ref<engine::ScrollView>()> view,
                                   std::function<engine::Ref<engine::Group>()> rows, double pitch) {
  auto cull = scope_.bind([view = std::move(view), rows = std::move(rows), pitch] {
    auto v = view();
    auto r = rows();
    if (v && r) cullRows(*v, *r, pitch);
  });
  cull();
  timers_.every(1, 0, [cull](int) mutable { cull(); });
}

// Friend and request entries wrap the profile in "friend_profile", a community entry is the
// profile itself, and news users are looked up by the id's text. Other row types, such as "owner",
// give null.
Json SocialOverlay::findProfile(const Json& userId, const std::string& rowType) {
  auto model = parent_.state();
  if (!model) return Json();
  if (rowType == "friends") {
    if (auto f = model->lookupFriend(userId)) return field(*f->entry, "friend_profile");
  } else if (rowType == "request") {
    if (auto f = model->lookupReq(userId)) return field(*f->entry, "friend_profile");
  } else if (rowType == "community") {
    if (auto f = model->lookupCommunity(userId)) return *f->entry;
  } else if (rowType == "news") {
    return model->lookupNewsfeedUsers(textOf(userId));
  }
  return Json();
}

void SocialOverlay::touchVisitFriendBtn(const Json& userId, const std::string& rowType) {
  const Json profile = findProfile(userId, rowType);
  // A user who has left the model since the row was drawn gives null, and the tap then does
  // nothing.
  if (!profile.is_object()) return;
  renderProfileData(profile, rowType);
}

void SocialOverlay::renderProfileData(const Json& profile, const std::string& rowType) {
  if (!otherUserProfileOverlay_) {
    ViewUserOverlay::Params p;
    p.profileData = profile;
    p.rowType = rowType;
    // Bound once, when the view is made, yet right for each later visit, because the user's id and
    // state arrive as arguments instead of being captured.
    p.onInvite = scope_.bind([this](const Json& userId, const std::string& state, ViewUserOverlay::InviteDone done) {
      // The view knows whether the visited user sent a request: that decides accept or invite.
      onBasicInvite(userId, state == "request" ? "request" : "invite", std::move(done));
    });
    p.state = parent_.state();
    otherUserProfileOverlay_ = ViewUserOverlay::make(app(), parent_.overlayLayer(), std::move(p));
  } else {
    otherUserProfileOverlay_->loadAnotherUser(profile, rowType);
  }
  otherUserProfileOverlay_->show();
}

// Works in two steps, since the model needs a full user record and the caller has just an id. The
// second request is sent from the first one's reply.
void SocialOverlay::onBasicInvite(const Json& userId, const std::string& rowType,
                                  std::function<void(int status)> completion) {
  app().socialComm().getViewProfile(
      userId, scope_.bind([this, rowType, completion = std::move(completion)](const Json& result) {
        if (SocialOverlayUtil::isNoResponse(result)) return util().showConnectFailedAlert();
        if (!SocialOverlayUtil::isOk(result) || !field(result, "data").is_object()) {
          if (completion) completion(SocialOverlayUtil::statusOf(result) ? SocialOverlayUtil::statusOf(result) : 500);
          return;
        }
        // A copy, because the reply is const and two fields are set on it. onInviteLookup() in the
        // Friends tab sets the same two values, so users added by either path carry the same data.
        Json user = result["data"];
        user["level"] = 1;
        user["reputation"] = 0;
        auto answered = scope_.bind([this, rowType, completion](const Json& notification) {
          const int status = SocialOverlayUtil::statusOf(notification);
          if (status != 200) {
            if (SocialOverlayUtil::isNoResponse(notification)) return util().showConnectFailedAlert();
            if (completion) completion(status);
            return;
          }
          const Json& obj = field(notification, "obj");
          if (field(obj, "friendAlreadyInList") == true) return;
          const Json& invited = field(obj, "user");
          // The invitation may start from another tab, so the Friends tab is reached through the
          // host and may be null. An accepted request leaves the request list before the user
          // joins the friends; no request row is found if it was not listed.
          if (SocialOverlay* tab = parent_.friendsTab()) {
            if (rowType == "request") {
              if (auto row = tab->findRequestRow(invited)) tab->_removeRequestFromList(invited, row);
            }
            tab->_updateFriendsTabLocal(invited);
          }
          parent_.redrawOwnSummary();
          if (completion) completion(200);
        });
        if (rowType == "request")
          app().socialModel().approveFriend(user, answered, Json{{"cmd", "approveUnsolicited"}});
        else
          app().socialModel().addFriend(user, answered, Json{{"cmd", "inviteUnsolicited"}});
      }));
}

// Callers return at once on true. The two general causes are tested before the action's own text,
// so `what` is shown just for a failure that is neither a missing answer nor an expired session.
bool SocialOverlay::showActionFailure(const Json& notification, const std::string& what) {
  if (SocialOverlayUtil::statusOf(notification) == 200) return false;
  if (SocialOverlayUtil::isNoResponse(notification))
    util().showConnectFailedAlert();
  else if (SocialOverlayUtil::isSessionExpired(notification))
    util().showAlert("Your sign-in has run out. Please sign in again.");
  else
    util().showAlert(what);
  return true;
}

}  // namespace quarrimo
