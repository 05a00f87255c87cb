/*
 * Draws one user's record as a scrolling panel and can redraw it in place for the next user.
 * build() lays out the fixed parts once, in an order where later steps rely on earlier ones. The
 * drawing methods then read user_, the record after explodeMetaFields() has given it a complete
 * metaFields object. loadAnotherUser() swaps user_ and runs the same redraw methods over the
 * existing widgets. The invite button's meaning is held in inviteState_, which
 * showInviteButtonState() sets and touchInviteBtn() reads, while loads_ ties an invite's reply to
 * the user it was sent for.
 */
#include "src/account/userProfileView.hpp"

#include "src/app/app.hpp"
#include "src/app/util.hpp"
#include "src/social/avatars.hpp"
#include "src/social/socialComm.hpp"
#include "src/social/socialModel.hpp"
#include "src/socialui/overlayUtil.hpp"
#include "src/socialui/overlayValues.hpp"

namespace quarrimo {

namespace {

// The index into this list pairs a label with its value: drawFacts() and _makeMessage() both walk
// it in the same order, so a reordering moves both together.
constexpr const char* kFactKeys[4] = {"mo", "co", "fo", "mu"};
constexpr double kAvatarTop = 40;
constexpr double kAvatarLeft = 8;
// 40 + 130 + 45 = 215. The button under the avatar starts at 176; the invite button is 30 high and
// so ends at 206, leaving 9 before the first fact row.
constexpr double kFactsTop = kAvatarTop + 130 + 45;

engine::Color headlineBlue() { return rgb(46, 76, 184); }
engine::Color nameBlue() { return rgb(73, 123, 188); }
engine::Color paleBlue() { return rgb(223, 243, 252); }
engine::Color headerBlue() { return rgb(74, 123, 189); }
engine::Color panelFill() { return rgb(240, 249, 255); }

using util::field;

engine::Color colourOf(const Json& backgroundId) {
  const AvatarColor c = social_overlay_util::_getAvatarBgColor(backgroundId);
  return rgb(c[0], c[1], c[2]);
}

}  // namespace

std::unique_ptr<ViewUserOverlay> ViewUserOverlay::make(App& app, const engine::Ref<engine::Group>& parent,
                                                       Params params) {
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<ViewUserOverlay> view(new ViewUserOverlay(app, std::move(params)));
  view->build(parent);
  return view;
}

ViewUserOverlay::ViewUserOverlay(App& app, Params params) : app_(app), params_(std::move(params)) {
  font_ = SocialOverlayUtil(app).fonts().main;
}

// The group is taken out of its parent here, since the parent would otherwise go on holding and
// drawing it after the view is gone.
ViewUserOverlay::~ViewUserOverlay() {
  clean();
  if (group_) group_->removeSelf();
}

// May be null when neither source has a model, so callers test the result before using it.
engine::Ref<MySocialData> ViewUserOverlay::model() const {
  return params_.state ? params_.state : app_.socialModel().mySocialData();
}

engine::Ref<engine::Group> ViewUserOverlay::viewUserScrollViewGroup() const {
  return area_ ? area_->content() : nullptr;
}

// The result has four string facts and an object "gp" whatever comes in, which lets the drawing
// code skip those checks. A user that isn't an object becomes an empty one. For example, a meta
// text of {"mo":"Up","co":3} gives mo "Up", and "None" for co (not a string), fo and mu (absent),
// with an empty gp.
Json ViewUserOverlay::explodeMetaFields(Json user) {
  if (!user.is_object()) user = Json::object();
  Json fields = Json::object();
  const Json& meta = field(user, "meta");
  if (meta.is_object()) {
    fields = meta;
  } else if (meta.is_string() && !meta.get_ref<const std::string&>().empty()) {
    // A broken text shows the defaults rather than stopping the screen.
    Json decoded = Json::parse(meta.get<std::string>(), nullptr, false);
    // Parsing runs with exceptions off, so broken text yields a discarded value; that is not an
    // object, and neither is valid text such as a number or list, so fields stays empty.
    if (decoded.is_object()) fields = std::move(decoded);
  }
  for (const char* k : kFactKeys)
    if (!fields.contains(k) || !fields[k].is_string()) fields[k] = "None";
  if (!fields.contains("gp") || !fields["gp"].is_object()) fields["gp"] = Json::object();
  user["metaFields"] = std::move(fields);
  return user;
}

void ViewUserOverlay::build(const engine::Ref<engine::Group>& parent) {
  SocialOverlayUtil u(app_);
  group_ = engine::Group::make();
  group_->id = params_.ownerprofile ? "view_user_overlay_owner" : "view_user_overlay";
  user_ = explodeMetaFields(params_.profileData);
  // Drawn before the scrolling area is inserted, so that the panel lies behind the content.
  drawFrame();

  const auto [left, top] = params_.pos.value_or(std::pair<double, double>{5, 55});
  DisplayUtil::ScrollViewOptions sv;
  sv.left = left;
  sv.top = top;
  sv.width = kAreaWidth;
  sv.height = kAreaHeight;
  sv.bgColor = panelFill();
  area_ = u._makeScrollView(sv);
  area_->id = "view_user_area";
  area_->setContentHeight(1.1 * app_.displayUtil().H());
  group_->insert(area_);
  const auto content = area_->content();
  if (!params_.ownerprofile) {
    // Over the scrolling area's corner, so that it always takes the tap.
    const double W = app_.displayUtil().W();
    u._insertUIBtnNonText(group_, "images/social/btn2_close_small.png", "images/social/btn2_close_small_roll.png", 29,
                          29, scope_.bind([this] { hide(); }), "view_user_close", W - 4, 47, RP_TR);
  }

  // 1. The name.
  const std::string name = field(user_, "avatar_name").is_string() ? user_["avatar_name"].get<std::string>() : "";
  // The player's own name is set from the left edge, another user's is centred at 157.5.
  nameLabel_ = params_.ownerprofile ? u._insertText(content, name, 10, 8, font_, 22, headlineBlue(), RP_TL)
                                    : u._insertText(content, name, kAreaWidth / 2, 8, font_, 22, headlineBlue(), RP_TC);
  nameLabel_->id = "view_user_name";

  // 2. The avatar on its colour, in a black frame.
  u._insertRect(content, kAvatarLeft, kAvatarTop, 130, 130, 2, engine::Color::black(), engine::Color::black());
  // Inset by 2 on each side of the 130 square, which leaves the black one showing as a border. The
  // white is a placeholder until colourAvatarBackground() fills it.
  avatarBgRect_ = u._insertRect(content, kAvatarLeft + 2, kAvatarTop + 2, 126, 126, 0, engine::Color::white(),
                                engine::Color::white());
  avatarBgRect_->id = "view_user_avatar_bg";
  colourAvatarBackground(user_);
  _redrawAvatarImage(field(user_, "avatar_id"));

  // 3. "edit" or the invite button.
  const double buttonY = kAvatarTop + 130 + 6;
  if (params_.ownerprofile) {
    auto b = SocialOverlayUtil::addEditDoneBtn("view_user_edit", "edit", font_, 16);
    b.onRelease = scope_.bind([this] {
      app_.analytics().logEvent("SocialPobbleSocialEditClicked");
      // A local copy keeps the callback alive while it runs, even if it leads to this view being
      // destroyed.
      auto onEdit = params_.onEdit;
      if (onEdit) onEdit();
    });
    editBtn_ = u._insertWidgetBtn(content, b, kAvatarLeft + 65, buttonY, RP_TC);
  } else {
    WordButton::Options o;
    o.id = "view_user_invite";
    o.text = "invite";
    o.defaultSrc = "images/social/btn_addeditdone2.png";
    o.overSrc = "images/social/btn_addeditdone2.png";
    // Shown once the button is disabled, which is how the "Friend" state looks; the white label
    // set there goes with this picture.
    o.disabledSrc = "images/social/btn_blue_roll.png";
    o.width = 110;
    o.height = 30;
    o.font = font_;
    o.size = 16;
    o.textColor = engine::Color::black();
    o.onRelease = scope_.bind([this] { touchInviteBtn(); });
    inviteBtn_ = u._insertWordBtnDisable(content, std::move(o), kAvatarLeft + 65, buttonY, RP_TC);
  }

  // 4.-6. The summary, the facts and the games played.
  _updateUserSummary(user_);
  drawFacts(kFactsTop);
  // 215 + 4 * 25 + 10 = 325. Must be set before drawGamesPlayed(), which places its whole panel
  // from it.
  gamesPlayedY_ = kFactsTop + 4 * kRowHeight + 10;
  drawGamesPlayed();
  // Needs the value texts made by drawFacts(), so it can't come earlier.
  _makeMessage(user_);
  if (!params_.ownerprofile) showInviteButtonState(user_, params_.rowType);

  if (parent) parent->insert(group_);
}

void ViewUserOverlay::drawFrame() {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W(), H = app_.displayUtil().H();
  if (params_.ownerprofile) {
    // The panel starts 3 above the scrolling area: 52 matches the default top of 55.
    const double top = params_.pos ? params_.pos->second - 3 : 52;
    u._insertRoundedRect(group_, W / 2, top, 316, H - top - 4, 12, 1, panelFill(), rgb(170, 210, 235), RP_TC);
    return;
  }
  auto bg = u._insertImageRect(group_, "images/social/bg2.png", W / 2, H / 2, W, H, RP_C);
  // The overlay lies over the tab it was opened from: nothing below takes a touch.
  bg->addTouchListener([](const engine::TouchEvent&) { return true; });
  bg->addTapListener([](const engine::TapEvent&) { return true; });
  const AvatarColor blue{97, 197, 241};
  u._insertRect(group_, 0, 41, W, H - 41, 0, socialui::rgbOf(blue), socialui::rgbOf(blue));
  u._insertRoundedRect(group_, W / 2, 50, 316, H - 54, 12, 1, panelFill(), rgb(170, 210, 235), RP_TC);
  u._insertImageRect(group_, "images/social/logo2_hold.png", W / 2, 1, 205, 40, RP_TC);
}

void ViewUserOverlay::colourAvatarBackground(const Json& user) {
  // The own profile takes the colour from the settings, not from the record passed in, so a
  // background stored there shows even when the record holds another.
  const Json bg = params_.ownerprofile ? app_.settings().getValue("background_id") : field(user, "background_id");
  avatarBgRect_->fill = colourOf(bg);
}

// The old picture is removed first, or the two would be stacked. The new one is centred in the
// frame, and at 123 it leaves a thin rim of the 126 colour square visible.
engine::Ref<engine::Image> ViewUserOverlay::_redrawAvatarImage(const Json& avatarId) {
  if (avatarImg_) avatarImg_->removeSelf();
  avatarImg_ =
      SocialOverlayUtil(app_)._insertImageRect(area_->content(), social_overlay_util::_makeAvatarPath(avatarId, "c"),
                                               kAvatarLeft + 65, kAvatarTop + 65, 123, 123, RP_C);
  avatarImg_->id = "view_user_avatar";
  return avatarImg_;
}

// Parts with nothing to say are left out, so the lines close up without gaps. The own profile
// counts friends and requests from the model, and drops both lines when there is none; another
// user's count comes from the record's friend_cnt. The text group is rebuilt on each call and
// replaces the previous one.
void ViewUserOverlay::_updateUserSummary(const Json& user) {
  SocialOverlayUtil u(app_);
  std::vector<std::string> lines;
  if (auto g = social_overlay_util::makeGenderText(field(user, "gender")); !g.empty()) lines.push_back(g);
  if (auto age = social_overlay_util::makeAgeText(field(user, "birthdate"), u.nowUnixMs())) lines.push_back(*age);
  if (auto c = social_overlay_util::makeCountryText(field(user, "country")); !c.empty()) lines.push_back(c);
  auto m = model();
  if (params_.ownerprofile) {
    if (m) lines.push_back("Friends: " + std::to_string(m->friends.size()));
    if (m) lines.push_back("Requests: " + std::to_string(m->friend_requests.size()));
  } else if (!field(user, "friend_cnt").is_null()) {
    lines.push_back("Friends: " + SocialComm::textOf(user["friend_cnt"]));
  }
  std::string text;
  for (const auto& l : lines) text += (text.empty() ? "" : "\n") + l;
  if (summary_) summary_->removeSelf();
  summary_ = util::wrappedText(text, 50, 16, font_, nameBlue(), "", std::nullopt, app_.runtime().fontMetrics());
  summary_->id = "view_user_summary";
  summary_->x = kAvatarLeft + 140;
  summary_->y = kAvatarTop + 12;
  area_->content()->insert(summary_);
}

void ViewUserOverlay::drawFacts(double top) {
  SocialOverlayUtil u(app_);
  const auto content = area_->content();
  const double left = 5, width = kAreaWidth - 10;
  for (int i = 0; i < 4; ++i) {
    const double y = top + i * kRowHeight;
    u._insertRect(content, left, y, width, kRowHeight, 0, i % 2 ? paleBlue() : engine::Color::white(),
                  engine::Color::white());
    const ProfileField* f = app_.contentLists().profileField(kFactKeys[i]);
    // A key without an entry in the content lists is shown as the key itself.
    const std::string label = (f ? f->viewTitle : std::string(kFactKeys[i])) + ":";
    u._insertText(content, label, left + 6, y + kRowHeight / 2, font_, 15, nameBlue(), RP_CL);
    // Kept so that _makeMessage() can change the text later without redrawing the rows.
    factValues_[i] =
        u._insertText(content, "None", left + width - 6, y + kRowHeight / 2, font_, 15, rgb(60, 60, 60), RP_CR);
    factValues_[i]->id = std::string("view_user_fact_") + kFactKeys[i];
  }
}

void ViewUserOverlay::_makeMessage(const Json& user) {
  const Json& fields = field(user, "metaFields");
  for (int i = 0; i < 4; ++i) {
    const Json& v = field(fields, kFactKeys[i]);
    factValues_[i]->setText(v.is_string() ? v.get<std::string>() : "None");
  }
}

// Rebuilds the panel from user_, so user_ must be up to date before the call. The count covers
// each key in gp, while a row is drawn just for ids that have a name in the game table; the two
// can differ.
void ViewUserOverlay::drawGamesPlayed() {
  SocialOverlayUtil u(app_);
  if (gamesPlayed_) gamesPlayed_->removeSelf();
  gamesPlayed_ = engine::Group::make();
  gamesPlayed_->id = "view_user_games";
  const Json& gp = field(field(user_, "metaFields"), "gp");
  const size_t count = gp.is_object() ? gp.size() : 0;
  const std::optional<Json>& service = app_.socialComm().getGAME_IDS();
  // The service's table wins when it has been received; the built-in one stands in until then.
  const Json& table = service ? *service : SocialComm::builtInGameTable();
  std::vector<std::string> names;
  if (gp.is_object())
    for (auto it = gp.begin(); it != gp.end(); ++it) {
      const Json& game = field(table, it.key().c_str());
      if (game.is_object() && field(game, "name").is_string()) names.push_back(game["name"].get<std::string>());
    }

  const double left = 5, width = kAreaWidth - 10, top = gamesPlayedY_;
  // The three extra rows are the heading, the row below it and one at the end. With no games this
  // is 3 * 25 + 10 = 85, with three games 160.
  const double height = (static_cast<double>(count) + 3) * kRowHeight + 10;
  u._insertRect(gamesPlayed_, left, top, width, height, 1, engine::Color::white(), headerBlue());
  u._insertRect(gamesPlayed_, left, top, width, kRowHeight, 0, headerBlue(), headerBlue());
  u._insertText(gamesPlayed_, "GAMES PLAYED: " + std::to_string(count), left + 6, top + kRowHeight / 2, font_, 15,
                engine::Color::white(), RP_CL);
  if (count == 0) {
    u._insertText(gamesPlayed_, "None", left + 10, top + 1.5 * kRowHeight, font_, 15, nameBlue(), RP_CL);
  } else {
    for (size_t i = 0; i < names.size(); ++i) {
      // Names start two rows down, leaving the row under the heading empty: with top at 325 the
      // first is at 375 and the second at 400.
      const double y = top + (2 + i) * kRowHeight;
      u._insertRect(gamesPlayed_, left + 1, y, width - 2, kRowHeight, 0, i % 2 ? engine::Color::white() : paleBlue(),
                    paleBlue());
      u._insertText(gamesPlayed_, names[i], left + 10, y + kRowHeight / 2, font_, 15, nameBlue(), RP_CL);
    }
  }
  area_->content()->insert(gamesPlayed_);
}

// The player's id can be known from the model's profile, the settings or the social connection,
// and a match with one is enough. A record without an id counts as someone else.
bool ViewUserOverlay::isOwnUser(const Json& user) const {
  const Json& id = field(user, "user_id");
  if (id.is_null()) return false;
  auto m = model();
  if (m && MySocialData::sameId(id, field(m->my_profile, "user_id"))) return true;
  return MySocialData::sameId(id, app_.settings().getValue("user_id")) ||
         MySocialData::sameId(id, app_.socialComm().mid());
}

// For "community" and "news" rows the model decides, with friendship checked before a pending
// request; other row types are taken at their word. A user found in neither list keeps the row
// type as state, which becomes "invite" below.
void ViewUserOverlay::showInviteButtonState(const Json& user, const std::string& rowType) {
  if (!inviteBtn_) return;
  std::string state = rowType;
  const Json& id = field(user, "user_id");
  if (auto m = model(); m && (rowType == "community" || rowType == "news")) {
    if (m->lookupFriend(id))
      state = "friends";
    else if (m->lookupReq(id))
      state = "request";
  }
  // The player's own name reached through a list: nothing to invite. Ids, not names, decide.
  if (isOwnUser(user)) {
    inviteBtn_->isVisible = false;
    // An empty state also makes touchInviteBtn() ignore a release.
    inviteState_.clear();
    return;
  }
  inviteBtn_->isVisible = true;
  if (state == "friends") {
    inviteBtn_->setLabel("Friend");
    inviteBtn_->setLabelColor(engine::Color::white());
    inviteBtn_->setEnabled(false);
  } else {
    inviteBtn_->setLabel(state == "request" ? "accept" : "invite");
    inviteBtn_->setLabelColor(engine::Color::black());
    inviteBtn_->setEnabled(true);
    // Folds the remaining row types, such as "community", into the one state that onInvite is
    // given for a new invitation.
    if (state != "request") state = "invite";
  }
  inviteState_ = state;
}

void ViewUserOverlay::touchInviteBtn() {
  if (!inviteBtn_ || !inviteBtn_->isEnabled() || inviteState_.empty() || inviteState_ == "friends") return;
  // State and load number are captured at the tap, because both members may have changed by the
  // time the reply comes.
  const std::string state = inviteState_;
  const uint64_t load = loads_;
  auto onInvite = params_.onInvite;
  if (!onInvite) return;
  onInvite(field(user_, "user_id"), state, scope_.bind([this, state, load](int status) {
    if (status == 200) {
      if (load != loads_) return;  // another user is shown by now
      inviteBtn_->setLabel("Friend");
      inviteBtn_->setLabelColor(engine::Color::white());
      inviteBtn_->setEnabled(false);
      inviteState_ = "friends";
      return;
    }
    // The wording follows the captured state: an accept that failed must not be reported as a
    // failed invite.
    SocialOverlayUtil(app_).showAlert(state == "request"
                                          ? "There was an error trying to accept this user's friend request."
                                          : "There was an error trying to invite this user.");
  }));
}

void ViewUserOverlay::loadAnotherUser(const Json& user, const std::string& rowType) {
  // Makes a reply still on its way for the previous user stale, so its success can't mark the new
  // user as a friend.
  ++loads_;
  user_ = explodeMetaFields(user);
  // Kept in step with the new user, although the button below is set from the argument.
  params_.rowType = rowType;
  colourAvatarBackground(user_);
  nameLabel_->setText(field(user_, "avatar_name").is_string() ? user_["avatar_name"].get<std::string>() : "");
  _redrawAvatarImage(field(user_, "avatar_id"));
  _updateUserSummary(user_);
  _makeMessage(user_);
  showInviteButtonState(user_, rowType);
  // Redrawn whole because the number of rows differs between users, whereas the four facts just
  // get new text.
  drawGamesPlayed();
}

void ViewUserOverlay::show() {
  if (group_) {
    group_->isVisible = true;
    // Siblings inserted since the last showing would otherwise cover the overlay.
    group_->toFront();
  }
}

void ViewUserOverlay::hide() {
  // The widgets stay in place, so the overlay can be loaded with another user and shown again.
  if (group_) group_->isVisible = false;
}

bool ViewUserOverlay::isShown() const { return group_ && group_->isVisible; }

void ViewUserOverlay::clean() {
  if (editBtn_) editBtn_->removeSelf();
  // Dropping the reference makes a second call harmless, which matters because the destructor
  // calls this again after an explicit clean().
  editBtn_.reset();
}

}  // namespace quarrimo
