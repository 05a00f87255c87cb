/*
 * Hosts four tab views over one model and keeps one of them selected. Making a window takes two
 * steps: the constructor fills the members, then build() picks the model, makes the drawing, the
 * tabs and the bus listener, and leaves the window hidden. A tab press swaps the views first and
 * then asks the social model for a fetch if the list is due; announcements from the bus are routed
 * to the tab they concern. clean() ends this once, and the cleaned flag turns later presses and
 * announcements away.
 */
#include "src/socialui/socialWindow.hpp"
#include "src/app/util.hpp"

#include "src/app/app.hpp"
#include "src/socialui/socialOverlayComm.hpp"
#include "src/socialui/socialOverlayFrnd.hpp"
#include "src/socialui/socialOverlayNews.hpp"
#include "src/socialui/socialOverlayProf.hpp"
#include "src/socialui/socialRules.hpp"
#include "src/socialui/socialSample.hpp"

namespace quarrimo {

namespace {

using util::field;

// The strip's parts are placed from this y: the labels land at 48 and the selection bar at 66.
constexpr double kStripTop = 40;

}  // namespace

const std::array<SocialUiNormal::TabSpec, 4>& SocialUiNormal::tabTable() {
  // Row i belongs to tab position i + 1, so the order must match the Tab enum. The touch areas
  // meet edge to edge: 71 + 78 = 149, 149 + 106 = 255, and the last ends at 315, within the
  // 316-wide strip images.
  static const std::array<TabSpec, 4> table = {{
      {"Profile", "tabProf", "ovlyProf", "prof", 0, 71},
      {"Friends", "tabFrnd", "ovlyFrnd", "frnd", 71, 78},
      {"Community", "tabComm", "ovlyComm", "comm", 149, 106},
      {"News", "tabNews", "ovlyNews", "news", 255, 60},
  }};
  return table;
}

SocialUiNormal::SocialUiNormal(App& app, Options options)
    : app_(app),
      bus_(*app.services().bus),
      util_(app),
      options_(std::move(options)),
      busy_(app.runtime().nativeLayer(), app.timers(), app.runtime().width(), app.runtime().height()) {}

// Runs while the tabs and the other members still exist; it does nothing if the host has already
// cleaned the window.
SocialUiNormal::~SocialUiNormal() { clean(); }

std::shared_ptr<SocialUiNormal> SocialUiNormal::make(App& app, const engine::Ref<engine::Group>& gameGroup,
                                                     Options options) {
  // The constructor is private, so make_shared cannot reach it. build() runs only once the
  // shared_ptr owns the window, so shared_from_this() already works for whatever it makes.
  std::shared_ptr<SocialUiNormal> w(new SocialUiNormal(app, std::move(options)));
  w->build(gameGroup);
  return w;
}

void SocialUiNormal::build(const engine::Ref<engine::Group>& gameGroup) {
  group_ = engine::Group::make();
  group_->id = "socialui_normal";
  if (gameGroup) gameGroup->insert(group_);

  // A family game that runs in landscape lays the social screens out for portrait; this
  // game is portrait, so only the flag is kept.
  const Json& splash = field(field(app_.config(), "game"), "splashOrientation");
  if (splash == "landscapeRight") {
    const std::string device = app_.services().device ? app_.services().device->info().orientation : "portrait";
    // A prefix test, so "landscapeLeft" and "landscapeRight" both count. In this branch the flag
    // ends up false only for a landscape device whose orientation option is not "portrait".
    const bool landscape = device.rfind("landscape", 0) == 0;
    movedToPortrait_ = (landscape && options_.orientation == "portrait") || !landscape;
  }

  const Json& social = field(app_.config(), "social");
  sample_ = field(social, "debug_fake_socialprofile_data") == true;
  if (sample_)
    state_ = socialui::makeSampleSocialData(app_.clock().unixMs());
  else
    state_ = options_.state ? options_.state : app_.socialModel().mySocialData();
  // Tab presses read state_->lastFetched without a null check, so an empty record is used when
  // there is no model. The choice is made once here; the window keeps this record for its whole
  // life.
  if (!state_) state_ = std::make_shared<MySocialData>();

  SocialOverlayUtil& u = util_;
  const auto blue = socialui::rgbOf(socialui::kSocialBlue);
  u._insertRect(group_, socialui::kW / 2, socialui::kH / 2, 1000, 1000, 0, blue, blue, RP_C);
  // An iPad screen is 3:4, so at a height of 480 the picture must be 360 wide instead of 320.
  u._insertImageRect(group_, socialui::BACKGROUND, socialui::kW / 2, 0,
                     u.platform().iPad ? 0.75 * socialui::kH : socialui::kW, socialui::kH, RP_TC);
  closeBtn_ = u._insertUIBtnNonText(group_, "images/social/btn2_close.png", "images/social/btn2_close_roll.png", 33, 33,
                                    scope_.bind([this] { touchCloseBtn(); }), "closeBtn", socialui::kW - 5, 2, RP_TR);
  makeTabs();
  u._insertImageRect(group_, "images/social/logo2_hold.png", socialui::kW / 2, 22, 205, 40, RP_C);
  overlayLayer_ = engine::Group::make();
  overlayLayer_->id = "socialOverlayLayer";
  group_->insert(overlayLayer_);

  onModelUpdatedCB_ =
      bus_.add("modelUpdated", scope_.bind([this](const Json& notification) { onModelUpdated(notification); }));
  hide();
}

void SocialUiNormal::makeTabs() {
  SocialOverlayUtil& u = util_;
  const auto& table = tabTable();
  for (size_t i = 0; i < table.size(); ++i) {
    // Each image covers the whole strip and all four lie on the same spot; the window shows the
    // selected tab's image and hides the other three.
    auto img = u._insertImageRect(group_, "images/social/toptab" + std::to_string(i + 1) + ".png", socialui::TABS_X,
                                  kStripTop, 316, 29);
    img->id = std::string(table[i].tabid) + "Img";
    img->isVisible = false;
    topTabImages_[i] = img;
  }
  for (size_t i = 0; i < table.size(); ++i) {
    const int position = static_cast<int>(i) + 1;
    auto area = u._insertTouchRect(group_, socialui::TABS_X + table[i].areaLeft, kStripTop - 1, table[i].areaWidth, 30);
    area->id = table[i].tabid;
    // position is captured by value, so each area keeps its own number after the loop has moved
    // on.
    area->addTapListener(
        [f = scope_.bind([this, position] { _tabBtnTouch(position); })](const engine::TapEvent&) mutable {
          f();
          return true;
        });
    tabLabels_[i] = u._insertText(group_, table[i].label, socialui::TABS_X + table[i].areaLeft + 9, kStripTop - 1 + 9,
                                  u.fonts().main, 16, engine::Color::white());
  }
  // The selected tab is also marked by a bar under its label, not by its colour alone.
  selectedMark_ = u._insertRect(group_, 0, kStripTop + 26, 10, 2, 0, engine::Color::white(), engine::Color::white());
  selectedMark_->id = "selectedTabMark";

  // The slot order is fixed: redrawOwnSummary() casts slot 0 to SocialOverlayProf and
  // _tabBtnTouch() casts slot 3 to SocialOverlayNews, with no check at run time.
  tabsOverlays_[0] = std::make_unique<SocialOverlayProf>(*this);
  tabsOverlays_[1] = std::make_unique<SocialOverlayFrnd>(*this);
  tabsOverlays_[2] = std::make_unique<SocialOverlayComm>(*this);
  tabsOverlays_[3] = std::make_unique<SocialOverlayNews>(*this);
  for (auto& t : tabsOverlays_) group_->insert(t->group());
  // Starts at 1 because Profile is the first selection and stays shown, in step with the index and
  // strip image set below.
  for (size_t i = 1; i < tabsOverlays_.size(); ++i) tabsOverlays_[i]->hide();
  selectedTabIndex_ = kProfile;
  topTabImages_[0]->isVisible = true;
  markSelected();
}

// Fits the bar to the label's drawn width, not to the wider touch area. It reads
// selectedTabIndex_, so call it after the index has changed; the bar's y never moves.
void SocialUiNormal::markSelected() {
  const auto& label = tabLabels_[static_cast<size_t>(selectedTabIndex_ - 1)];
  const engine::Bounds b = label->contentBounds();
  selectedMark_->setSize(b.width(), 2);
  selectedMark_->x = b.xMin;
}

// Null for a position outside 1 to 4, and also for a slot that makeTabs() has not filled yet.
SocialOverlay* SocialUiNormal::tab(int position) const {
  if (position < 1 || position > 4) return nullptr;
  return tabsOverlays_[static_cast<size_t>(position - 1)].get();
}

void SocialUiNormal::show() {
  group_->isVisible = true;
  if (auto* t = tab(selectedTabIndex_)) t->showNative();
}

void SocialUiNormal::hide() {
  group_->isVisible = false;
  for (auto& t : tabsOverlays_)
    if (t) t->hideNative();
}

void SocialUiNormal::touchCloseBtn() {
  if (cleaned_ || !options_.onClose) return;
  // The handler may clean and drop this window, which would destroy options_ and the function
  // inside it during the call. The local copy keeps it alive; no member may be touched after the
  // call.
  auto onClose = options_.onClose;
  onClose();
}

int64_t SocialUiNormal::cacheLifetime() const {
  const Json& v = field(field(app_.config(), "social"), "cache_object_lifetime");
  // Falls back to 30 seconds when the setting is absent or not a number.
  return v.is_number() ? v.get<int64_t>() : 30;
}

void SocialUiNormal::_tabBtnTouch(int p) {
  if (cleaned_ || p < 1 || p > 4) return;
  util_.dropFocus();
  // The old view and its strip image are found through selectedTabIndex_, so both must be hidden
  // before the index changes. Pressing the tab already selected takes the same path: it is hidden,
  // shown again, and its list's age is checked anew.
  if (auto* old = tab(selectedTabIndex_)) old->hide();
  topTabImages_[static_cast<size_t>(selectedTabIndex_ - 1)]->isVisible = false;
  selectedTabIndex_ = p;
  topTabImages_[static_cast<size_t>(p - 1)]->isVisible = true;
  tab(p)->show();
  markSelected();

  SocialModel& model = app_.socialModel();
  const Json userId = app_.settings().getValue("user_id");
  using socialui::rules::Fetch;
  const Fetch fetch =
      socialui::rules::fetchOnSelect(p, state_->lastFetched, model.nowSeconds(), cacheLifetime(), sample_);
  if (fetch == Fetch::News) model.modelGetNewsItems(false, userId);
  if (fetch == Fetch::FriendsAndRequests) model.modelGetFriendsList(false, userId);
  if (fetch == Fetch::Community) {
    // Switched on before the request, so that an answer arriving at once can still switch it off.
    busy_.setActive(true);
    model.modelGetRandomUsersList(false);
  }
  const bool fetchedNews = fetch == Fetch::News;
  // With no fetch started, no announcement is due, so the news is redrawn here from what is
  // loaded. After a fetch, the "news" announcement reloads the tab instead. The sample model
  // always comes this way.
  if (p == kNews && !fetchedNews) static_cast<SocialOverlayNews*>(tab(kNews))->updateDisplayOnly();
}

void SocialUiNormal::onModelUpdated(const Json& notification) {
  if (cleaned_) return;
  const Json& obj = field(notification, "obj");
  const Json& type = field(obj, "type");
  // get_ref below throws for a value that is not a string, so such announcements are dropped here.
  if (!type.is_string()) return;
  using socialui::rules::Route;
  switch (socialui::rules::routeOf(type.get_ref<const std::string&>())) {
    case Route::Community:
      return tab(kCommunity)->reload(notification);
    case Route::Friends:
      return tab(kFriends)->reload(notification);
    case Route::Profile:
      return tab(kProfile)->reload(notification);
    case Route::News:
      return tab(kNews)->reload(notification);
    case Route::InvitationCallback:
      // The profile view's invitation hears every answer, so that a refusal ends it too.
      app_.socialModel().runCallback(notification);
      return;
    case Route::None:
      return;
  }
}

void SocialUiNormal::redrawOwnSummary() {
  if (auto* prof = static_cast<SocialOverlayProf*>(tab(kProfile))) prof->redrawSummary();
}

void SocialUiNormal::setActivityIndicator(bool on) { busy_.setActive(on); }

void SocialUiNormal::clean() {
  if (cleaned_) return;
  // Set before the teardown, so that presses and announcements raised during it return at once.
  cleaned_ = true;
  for (int p = 4; p >= 1; --p)
    if (auto* t = tab(p)) t->clean();
  // The id is 0 until build() has registered the listener, so a window destroyed before that
  // removes nothing.
  if (onModelUpdatedCB_) bus_.remove(onModelUpdatedCB_);
  onModelUpdatedCB_ = 0;
  busy_.setActive(false);
  scope_.reset();
}

}  // namespace quarrimo
