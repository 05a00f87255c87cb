/*
 * Builds a full-screen group with a toolbar, a scrolling list of catalogue rows and a "Back"
 * button, and then only switches its visibility. A row tap lights the row, waits briefly, logs the
 * click and opens the store link; the button and the back key both end in back(), which tells the
 * owner after a short delay. Callbacks go through scope_ and delays through timers_, so clean()
 * can end them all at once. Rows refer to entries of the static catalogue, which outlive the
 * overlay.
 */
#include "src/promo/crossPromoteOverlay.hpp"

#include "src/app/app.hpp"
#include "src/app/configValues.hpp"
#include "src/app/util.hpp"
#include "src/promo/storeLink.hpp"

namespace quarrimo {

namespace {

engine::Color toolbarColor() { return rgb(124, 145, 173); }

}  // namespace

std::unique_ptr<CrossPromoteOverlay> CrossPromoteOverlay::make(App& app, const engine::Ref<engine::Group>& gameGroup,
                                                               Options options) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<CrossPromoteOverlay> overlay(new CrossPromoteOverlay(app, std::move(options)));
  overlay->build(gameGroup);
  overlay->hide();
  return overlay;
}

CrossPromoteOverlay::CrossPromoteOverlay(App& app, Options options)
    : app_(app), options_(std::move(options)), timers_(app.timers()) {
  const DisplayUtil& ui = app.displayUtil();
  layout_.listWidth = ui.IS_IPAD() ? 340 : 320;
  layout_.backTop = ui.H() - 43;
  font_ = ui.IS_ANDROID() ? "native.systemFont" : "HelveticaNeue-Bold";
}

CrossPromoteOverlay::~CrossPromoteOverlay() { clean(); }

int64_t CrossPromoteOverlay::nowSeconds() const { return app_.runtime().clock().nowMs() / 1000; }

void CrossPromoteOverlay::build(const engine::Ref<engine::Group>& gameGroup) {
  DisplayUtil& ui = app_.displayUtil();
  const double W = ui.W(), H = ui.H();
  auto [bgW, bgH] = ui.getBGDimensions();
  // The background can be larger than the screen, so its edges may lie outside it. With H 480 and
  // bgH 570, bgTop is -45 and bgBottom is 525.
  const double bgTop = (H - bgH) / 2, bgBottom = (H + bgH) / 2;
  group_ = engine::Group::make();
  group_->id = "crosspromote_overlay";

  auto backdrop =
      ui._insertRect(group_, W / 2, H / 2, bgW, bgH, RP_C, 0, engine::Color::white(), engine::Color::white());
  // Nothing under the overlay may be touched while it is up.
  backdrop->addTouchListener([](const engine::TouchEvent&) { return true; });
  backdrop->addTapListener([](const engine::TapEvent&) { return true; });

  const double top = layout_.toolbarTop;
  const bool ios = ui.IS_IOS();
  if (ios) {
    ui.newImageRect(group_, "images/crosspromote/toolbargradient-bg.png", W / 2, top, bgW, kListBoxStart, RP_TC);
  } else {
    // The rectangle hangs upwards from the list's top edge. With bgTop at -45 its height is 44 +
    // 45 = 89, just enough to reach the top of the background.
    ui._insertRect(group_, W / 2, top + kListBoxStart, bgW, kListBoxStart - bgTop, RP_BC, 1, toolbarColor(),
                   engine::Color::white());
  }
  ui.newText(group_, "Awesome Tandrel Labs Games!", W / 2, top + 10, font_, 20, engine::Color::white(), RP_TC)->id =
      "crosspromote_title";

  DisplayUtil::ScrollViewOptions sv;
  sv.left = 0;
  sv.top = kListBoxStart;
  sv.width = layout_.listWidth;
  sv.height = layout_.listHeight;
  sv.bgColor = engine::Color::white();
  list_ = ui._makeScrollView(sv);
  list_->id = "crosspromote_list";
  group_->insert(list_);

  const std::string thisGame = config::text(app_.config(), "crosspromote", "this_game", "quarrimo");
  double rowTop = 0;
  for (const promo::CatalogueEntry& e : promo::catalogue()) {
    // The running game is left out, and rowTop does not advance for it, so no gap remains. With
    // the default id six rows are listed, 600 high in a view of 384. An id that matches no entry
    // leaves all seven.
    if (e.id == thisGame) continue;
    items_.push_back(&e);
    list_->insertContent(makeRow(e, rowTop));
    rowTop += layout_.rowHeight;
  }

  // One unit below the list: 44 + 384 + 1 = 429. The line runs past both screen edges to the width
  // of the background; with W 320 and bgW 360 it goes from -20 to 340.
  const double lineY = kListBoxStart + layout_.listHeight + 1;
  auto line = engine::Line::make({-(bgW - W) / 2, lineY}, {W + (bgW - W) / 2, lineY});
  line->color = engine::Color::black();
  line->strokeWidth = 1;
  group_->insert(line);
  if (ios)
    ui.newImageRect(group_, "images/crosspromote/toolbargradient-bg.png", W / 2, lineY, bgW, bgBottom - lineY, RP_TC);
  else
    ui._insertRect(group_, W / 2, lineY, bgW, bgBottom - lineY, RP_TC, 0, toolbarColor(), toolbarColor());

  DisplayUtil::ButtonOptions b;
  b.id = "backBtn";
  b.defaultImage = "images/crosspromote/btn_blue2.png";
  b.overImage = "images/crosspromote/btn_blue2_roll.png";
  b.width = 95;
  b.height = 33;
  b.label = "Back";
  b.font = font_;
  b.size = 16;
  b.onRelease = scope_.bind([this](const engine::ButtonEvent&) { back(); });
  backBtn_ = ui.wBtn(group_, b, W / 2, layout_.backTop, RP_TC);

  app_.navigation().ON_BACK_BUTTON = scope_.bind([this] { back(); });
  if (gameGroup) gameGroup->insert(group_);
}

engine::Ref<engine::Group> CrossPromoteOverlay::makeRow(const promo::CatalogueEntry& e, double top) {
  DisplayUtil& ui = app_.displayUtil();
  const double h = layout_.rowHeight, w = layout_.listWidth;
  auto row = engine::Group::make();
  row->id = "crosspromote_row_" + e.id;
  auto bg = ui._insertRect(row, 0, top, w, h, RP_TL, 1, engine::Color::white(), rgb(200, 200, 200));
  // Inserted after the white background but before the icon and texts, so that lighting it up does
  // not cover them.
  auto highlight = ui._insertRect(row, 0, top, w, h, RP_TL, 0, rgb(200, 200, 200), rgb(200, 200, 200));
  highlight->isVisible = false;
  highlight->id = "crosspromote_highlight_" + e.id;
  ui.newImageRect(row, "images/crosspromote/" + e.id + ".png", 7, top + h / 2, 60, 60, RP_CL);
  ui.newText(row, e.name, 80, top + 10, font_, 16, engine::Color::black(), RP_TL);
  auto desc = util::wrappedText(e.desc, layout_.charsPerLine, 14, font_, rgb(46, 76, 184), "", std::nullopt,
                                app_.runtime().fontMetrics());
  // wrappedText places each line by its left centre; the first line's top sits at the given y.
  desc->x = 80;
  // The last term moves from the top of the first line to its centre: 14 * 0.65 = 9.1. In the
  // second row, where top is 100, y becomes 142.1.
  desc->y = top + 10 + 23 + 14 * 0.65;
  row->insert(desc);
  std::weak_ptr<engine::DisplayObject> weakHighlight = highlight;
  // Cleaned: the scope has ended and `this` may be gone.
  bg->addTapListener(scope_.bindOr(true, [this, &e, weakHighlight](const engine::TapEvent&) {
    if (auto hl = weakHighlight.lock()) onRowTap(e, hl);
    return true;
  }));
  return row;
}

void CrossPromoteOverlay::onRowTap(const promo::CatalogueEntry& e, const engine::Ref<engine::DisplayObject>& hl) {
  // Taps in the clock second the overlay appeared in are the tap that opened it.
  if (nowSeconds() - 1 < shownAt_) return;
  hl->isVisible = true;
  std::weak_ptr<engine::DisplayObject> weak = hl;
  timers_.after(kHighlightMs, scope_.bind([this, &e, weak] {
    // The highlight goes off before the store opens, so the row is not left lit when the player
    // returns.
    if (auto h = weak.lock()) h->isVisible = false;
    app_.analytics().logEvent("CrossPromoteLinkClicked_" + e.id);
    promo::openStoreLink(app_, getURL(e));
  }));
}

std::string CrossPromoteOverlay::getURL(const promo::CatalogueEntry& e) const {
  // The store setting is consulted on Android only; every other device gets the iOS link.
  if (app_.displayUtil().IS_ANDROID()) return config::isAmazonStore(app_.config()) ? e.url_amazon : e.url_android;
  return e.url_ios;
}

void CrossPromoteOverlay::back() {
  // The back key may still be bound here while the overlay is hidden; such a press makes no sound
  // and does not reach the owner.
  if (!isShown()) return;
  app_.sounds().playSound(Sounds::Effect::tapSound);
  timers_.after(kBackDelayMs, scope_.bind([this] {
    auto onBack = options_.onBack;  // the owner may clean the overlay from inside
    if (onBack) onBack();
  }));
}

void CrossPromoteOverlay::show() {
  if (!group_) return;
  group_->isVisible = true;
  // Taken anew at each showing, since onRowTap measures from the latest one.
  shownAt_ = nowSeconds();
  // The owner may have bound the key elsewhere while the overlay was hidden, so the binding made
  // in build() is not enough.
  app_.navigation().ON_BACK_BUTTON = scope_.bind([this] { back(); });
}

void CrossPromoteOverlay::hide() {
  if (group_) group_->isVisible = false;
}

bool CrossPromoteOverlay::isShown() const { return group_ && group_->isVisible; }

void CrossPromoteOverlay::toFront() {
  if (group_) group_->toFront();
}

void CrossPromoteOverlay::clean() {
  // The scope ends first, so no bound callback can act while the widgets are taken down. The
  // destructor comes through here again after an explicit call; by then the references are empty
  // and nothing is removed twice.
  scope_.reset();
  timers_.cancelAll();
  if (list_) list_->removeSelf();
  if (backBtn_) backBtn_->removeSelf();
  list_.reset();
  backBtn_.reset();
}

}  // namespace quarrimo
