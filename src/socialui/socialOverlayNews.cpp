/*
 * Builds the news list from the model's newsfeed and keeps it right while items fade out and
 * leave. A "news" notification throws the whole row group away and drawRows makes a new one; a
 * deletion instead waits for the answer, fades the single row and closes the gap in removeRow.
 * Each row carries a rowIdx counted from 1 that matches its y position, and both must change
 * together. Row callbacks hold weak pointers, because a redraw can drop the row before an answer
 * or a fade comes to its end.
 */
#include "src/socialui/socialOverlayNews.hpp"

#include "src/app/app.hpp"
#include "src/app/util.hpp"
#include "src/social/avatars.hpp"
#include "src/social/socialComm.hpp"
#include "src/socialui/socialOverlayComm.hpp"
#include "src/socialui/socialRules.hpp"

namespace quarrimo {

namespace {

using util::field;

// Distance from the top of one row to the top of the next. Placing, closing gaps, fitting and
// culling must share this value, or rows would be culled at places where they are not drawn.
constexpr double kPitch = socialui::NEWS_ROW.height + socialui::NEWS_ROW.spacing;

}  // namespace

std::string SocialOverlayNews::_getTimeAgo(const Json& timestamp, int64_t nowSeconds) {
  return socialui::rules::timeAgo(timestamp, nowSeconds);
}

SocialOverlayNews::SocialOverlayNews(SocialHost& parent) : SocialOverlay(parent), tweens_(parent.app().tweens()) {
  group_->id = "ovlyNews";
  SocialOverlayUtil& u = util();
  newsRefreshBtn_ = drawRefreshBar(u, group_, socialui::OVLY_NEWS_TOP.y, "Show me more news!", "newsRefreshBtn",
                                   scope_.bind([this] { touchNewsRefreshBtn(); }));
  noNewsLbl_ = u._insertNotice(group_, "No news", socialui::OVLY_TOP.y + 50, 18);
  noNewsLbl_->id = "noNewsLbl";
  noNewsLbl_->isVisible = false;
  newsScrollView_ = u._makeScrollView({socialui::OVLY_TOP.x, socialui::OVLY_TOP.y + 34, socialui::LIST_SCROLL.width,
                                       socialui::LIST_SCROLL.height, rgb(0, 0, 0, 0)});
  newsScrollView_->id = "newsScroll";
  group_->insert(newsScrollView_);
  drawRows();
  // The lambdas read the members at each call instead of capturing their present values, since
  // drawRows replaces allNewsRowsGroup_ on every redraw and a captured group would go stale.
  keepRowsCulled([this] { return newsScrollView_; }, [this] { return allNewsRowsGroup_; }, kPitch);
}

int64_t SocialOverlayNews::nowSeconds() const {
  // The cast is needed because util() is called on a non-const object. The division drops the
  // rest, so 1999 ms counts as second 1, the unit that the time stamps use.
  return const_cast<SocialOverlayNews*>(this)->util().nowUnixMs() / 1000;
}

engine::Ref<NewsRow> SocialOverlayNews::makeNewsRow(const Json& item, int idx) {
  SocialOverlayUtil& u = util();
  const auto& f = u.fonts();
  const auto L = socialui::NEWS_ROW;
  const auto header = socialui::rgbOf(socialui::kHeaderBlue);
  auto row = NewsRow::make();
  row->rowIdx = idx;
  row->newsId = field(item, "news_id");
  row->timestamp = field(item, "timestamp");
  // idx starts at 1, so the first row lies at 0 and the third at two pitches.
  row->y = (idx - 1) * kPitch;
  row->id = "news_row_" + SocialComm::textOf(row->newsId);

  u._insertRoundedRect(row, 0, 0, L.width, L.height, L.radius, 0, header, header);
  u._insertRoundedRect(row, 0, 12, L.width, L.height - 12, L.radius, 2, socialui::rgbOf(socialui::kRowFill),
                       engine::Color::white());
  u._insertRect(row, 0, 10, L.width, 13, 0, header, header);

  const AvatarColor bg = social_overlay_util::_getAvatarBgColor(field(item, "background_id"));
  u._insertRoundedRect(row, 5, 30, 40, 40, 8, 1, rgb(bg[0], bg[1], bg[2]), rgb(140, 140, 140));
  u._insertImageRect(row, social_overlay_util::_makeAvatarPath(field(item, "avatar_id"), "a"), 5, 30, 40, 40);

  const std::string name = field(item, "avatar_name").is_string() ? item["avatar_name"].get<std::string>() : "";
  // Counts bytes, not letters. A name of 18 bytes keeps size 14 at y 5; one of 19 drops to size 12
  // and moves down to 7, so that the smaller text still sits in the header strip.
  const bool longName = name.size() > 18;
  u._insertText(row, name, 7, longName ? 7 : 5, f.main, longName ? 12 : 14, engine::Color::white());

  const std::string msg = field(item, "msg").is_string() ? item["msg"].get<std::string>() : "";
  auto message =
      util::wrappedText(msg, 40, 12, f.main, engine::Color::black(), "", std::nullopt, app().runtime().fontMetrics());
  message->x = 40 + 12;
  message->y = 40;
  row->insert(message);

  row->timeAgoStr =
      u._insertText(row, _getTimeAgo(row->timestamp, nowSeconds()), 282, 5, f.main, 14, engine::Color::white(), RP_TR);
  row->timeAgoStr->id = "timeAgo";

  const Json fromId = field(item, "from_id");
  SocialOverlayUtil::WidgetBtn visit;
  visit.id = "news_" + SocialComm::textOf(fromId);
  visit.text = "visit";
  visit.defaultSrc = "images/social/btn2_nfvisit.png";
  visit.overSrc = "images/social/btn2_nfvisit_roll.png";
  visit.defaultX = 40;
  visit.defaultY = 20;
  visit.font = f.bold;
  visit.size = 14;
  visit.textColor = header;
  visit.onRelease = scope_.bind([this, fromId] { touchVisitFriendBtn(fromId, "news"); });
  row->visitBtn = u._insertWidgetBtn(row, visit, 160, 5 - 4, RP_TL);

  // The row owns this button and so its handler. A strong reference in the handler would form a
  // cycle and the row would never be freed.
  std::weak_ptr<NewsRow> weak = row;
  const Json newsId = row->newsId;
  row->deleteBtn =
      u._insertUIBtnNonText(row, "images/social/btn2_close_small.png", "images/social/btn2_close_small_roll.png", 20,
                            20, scope_.bind([this, weak, newsId] {
                              if (auto r = weak.lock()) touchDeleteNewsBtn(newsId, r);
                            }),
                            "delnews_" + SocialComm::textOf(newsId), L.width - 3, 12, RP_CR);
  return row;
}

// Makes a fresh group without removing the old one, so a caller that redraws must take that out
// first, as reload does. Without a model the list simply comes out empty. A failure only alters
// the notice: if the model still holds items, they are drawn and no error text shows.
void SocialOverlayNews::drawRows(const Json& failure) {
  allNewsRowsGroup_ = engine::Group::make();
  allNewsRowsGroup_->id = "allNewsRows";
  auto model = parent_.state();
  int i = 1;
  if (model)
    for (const Json& item : model->newsfeed) allNewsRowsGroup_->insert(makeNewsRow(item, i++));
  newsScrollView_->insertContent(allNewsRowsGroup_);
  const bool empty = allNewsRowsGroup_->numChildren() == 0;
  // Made at most once and only from five rows on; with four there is none. It has alpha 0, so it
  // affects the content's extent but not the picture.
  if (!empty && allNewsRowsGroup_->numChildren() >= 5 && !newsOverflowRect_) {
    newsOverflowRect_ = util()._makeRect(0, 0, 1, 476, 0, rgb(0, 0, 0, 0), rgb(0, 0, 0, 0));
    newsOverflowRect_->alpha = 0;
    newsScrollView_->insertContent(newsOverflowRect_);
  }
  newsScrollView_->isVisible = !empty;
  noNewsLbl_->isVisible = empty;
  std::string text = "No news";
  if (empty && !failure.is_null()) {
    if (SocialOverlayUtil::isNoResponse(failure))
      text = "No news\nThe server did not answer.";
    else if (SocialOverlayUtil::isSessionExpired(failure))
      text = "No news\nPlease sign in again.";
    else
      text = "No news\nThe news could not be loaded.";
  }
  noNewsLbl_->setText(text);
  fitContent(*newsScrollView_, *allNewsRowsGroup_, kPitch, newsOverflowRect_ ? 476 : 0);
  cullRows(*newsScrollView_, *allNewsRowsGroup_, kPitch);
}

void SocialOverlayNews::reload(const Json& notification) {
  const Json& obj = field(notification, "obj");
  const Json& type = field(obj, "type");
  if (type == "news") {
    // Fades must stop before the group is replaced. One that finished later could call removeRow
    // for an old row, and its rowIdx would then shift rows of the new group.
    tweens_.cancelAll();
    if (allNewsRowsGroup_) allNewsRowsGroup_->removeSelf();
    const bool failed = SocialOverlayUtil::statusOf(obj) != 200;
    drawRows(failed ? obj : Json());
    newsScrollView_->scrollToTop();
    return;
  }
  app().socialModel().runCallback(notification);
}

void SocialOverlayNews::updateDisplayOnly() {
  // Read once, so that all rows are measured against the same moment.
  const int64_t now = nowSeconds();
  if (!allNewsRowsGroup_) return;
  for (const auto& child : allNewsRowsGroup_->children())
    if (auto row = std::dynamic_pointer_cast<NewsRow>(child))
      row->timeAgoStr->setText(_getTimeAgo(row->timestamp, now));
}

void SocialOverlayNews::touchNewsRefreshBtn() {
  if (parent_.showsSampleData()) return;
  app().socialModel().modelGetNewsItems(false, app().settings().getValue("user_id"));
}

// The row stays untouched until the answer arrives, so a refusal leaves it ready for another try.
// After that, deleting turns away further taps during the 500 ms fade.
void SocialOverlayNews::touchDeleteNewsBtn(const Json& newsId, const engine::Ref<NewsRow>& row) {
  if (!row || row->deleting) return;
  std::weak_ptr<NewsRow> weak = row;
  auto answered = scope_.bind([this, weak](const Json& notification) {
    auto r = weak.lock();
    // A redraw may have dropped the row while the request was under way; then there is nothing
    // left to fade.
    if (!r) return;
    if (showActionFailure(notification, "Could not delete this news item. Please try again.")) return;
    r->deleting = true;
    r->deleteBtn->isVisible = false;
    tweens_.to(r, {.alpha = 0.0, .time = kFadeMs, .onComplete = scope_.bind([this, weak] {
                     if (auto done = weak.lock()) removeRow(done);
                   })});
  });
  if (parent_.showsSampleData()) {
    // The sample has no service behind it: the item goes as if the service had agreed.
    if (auto model = parent_.state())
      if (auto f = model->lookupNews(newsId)) model->newsfeed.erase(f->position - 1);
    answered(Json{{"status", 200}, {"obj", {{"type", "newsDeleted"}, {"news_id", newsId}}}});
    return;
  }
  app().socialModel().deleteNewsItem(newsId, answered);
}

// Closes the gap after a fade. With four rows and the second removed, rows 3 and 4 become 2 and 3
// and move up one pitch, while row 1 stays. Fitting and culling come last because they work from
// the new positions.
void SocialOverlayNews::removeRow(const engine::Ref<NewsRow>& row) {
  const int k = row->rowIdx;
  if (row->visitBtn) row->visitBtn->removeSelf();
  row->removeSelf();
  for (const auto& child : allNewsRowsGroup_->children()) {
    auto r = std::dynamic_pointer_cast<NewsRow>(child);
    if (!r || r->rowIdx <= k) continue;
    r->y -= kPitch;
    r->rowIdx -= 1;
  }
  if (allNewsRowsGroup_->numChildren() == 0) {
    newsScrollView_->isVisible = false;
    noNewsLbl_->setText("No news");
    noNewsLbl_->isVisible = true;
  }
  fitContent(*newsScrollView_, *allNewsRowsGroup_, kPitch, newsOverflowRect_ ? 476 : 0);
  cullRows(*newsScrollView_, *allNewsRowsGroup_, kPitch);
}

void SocialOverlayNews::clean() {
  // Stops the fades first, so that no completion handler runs removeRow on widgets already taken
  // down.
  tweens_.cancelAll();
  if (allNewsRowsGroup_) allNewsRowsGroup_->removeSelf();
  if (newsScrollView_) newsScrollView_->removeSelf();
  if (newsRefreshBtn_) newsRefreshBtn_->removeSelf();
  SocialOverlay::clean();
}

}  // namespace quarrimo
