/*
 * Shows the community users held by the model as a scrolling list under a refresh bar. The
 * constructor draws whatever the model already has; a tap on the bar asks the social model for
 * another set, and the answer arrives in reload(), which throws the row group away and draws a new
 * one. The scroll view lives on across redraws, while rows_ is replaced each time and is null
 * after clean().
 */
#include "src/socialui/socialOverlayComm.hpp"

#include "src/app/app.hpp"

namespace quarrimo {

// Lays the parts out from left to right by measured bounds: the text starts 8 inside the bar, the
// arrow 12 after the text, and the button 12 after the 23 wide arrow. Just the button is returned;
// the bar, text and arrow stay in the group.
engine::Ref<engine::Button> drawRefreshBar(SocialOverlayUtil& u, const engine::Ref<engine::Group>& group, double top,
                                           const std::string& text, const std::string& buttonId,
                                           std::function<void()> onRelease) {
  const double width = u.platform().iPad ? 360 : socialui::kW;
  auto bar = u._insertImageRect(group, "images/social/bar_refresh.png", socialui::kW / 2, top, width, 37, RP_TC);
  // Measured instead of computed, because the bar is centred and its width differs on the iPad.
  const double left = bar->contentBounds().xMin;
  auto label = u._insertText(group, text, left + 8, top + 7, u.fonts().casual, 18, engine::Color::white());
  const double arrowLeft = label->contentBounds().xMax + 12;
  u._insertImageRect(group, "images/social/arrow_refresh.png", arrowLeft, top + 37.0 / 2, 23, 17, RP_CL);
  SocialOverlayUtil::WidgetBtn b;
  b.id = buttonId;
  b.text = "refresh";
  b.defaultSrc = "images/social/btn2_refresh.png";
  b.overSrc = "images/social/btn2_refresh_roll.png";
  b.defaultX = 79;
  b.defaultY = 30;
  b.font = u.fonts().casual;
  b.size = 18;
  b.onRelease = std::move(onRelease);
  // Kept on the screen when a long text pushes it: its right edge never passes the bar's.
  const double buttonLeft = std::min(arrowLeft + 23 + 12, left + width - 79 - 4);
  return u._insertWidgetBtn(group, b, buttonLeft, top + 3, RP_TL);
}

SocialOverlayComm::SocialOverlayComm(SocialHost& parent) : SocialOverlay(parent) {
  group_->id = "ovlyComm";
  SocialOverlayUtil& u = util();
  commRefreshBtn_ = drawRefreshBar(u, group_, socialui::OVLY_COMM_TOP.y, "Show me more users!", "commRefreshBtn",
                                   scope_.bind([this] { touchCommRefreshBtn(); }));
  scrollView_ = u._makeScrollView({socialui::OVLY_TOP.x, socialui::OVLY_TOP.y + 34, socialui::LIST_SCROLL.width,
                                   socialui::LIST_SCROLL.height, rgb(0, 0, 0, 0)});
  scrollView_->id = "commScroll";
  group_->insert(scrollView_);
  status_ = u._insertNotice(group_, "", socialui::OVLY_TOP.y + 70, 16);
  status_->isVisible = false;
  // Needs the scroll view made above, since the rows are inserted into it. Culling starts last,
  // because it runs once immediately.
  drawRows();
  keepRowsCulled([this] { return scrollView_; }, [this] { return rows_; }, socialui::USER_ROW.pitch());
}

// Without a model the group is still made, just empty, so reload() can use rows_ after any draw.
void SocialOverlayComm::drawRows() {
  rows_ = engine::Group::make();
  rows_->id = "commRows";
  auto model = parent_.state();
  if (model) {
    int i = 1;
    // The index counts from 1, so the first row lies at kRowTop and the third at two pitches plus
    // 3.
    for (const Json& user : model->community_users) {
      auto row = _makeUserRow(
          {.x = 0, .y = (i - 1) * socialui::USER_ROW.pitch() + kRowTop, .idx = i, .rowType = "community"}, user);
      rows_->insert(row);
      ++i;
    }
  }
  scrollView_->insertContent(rows_);
  fitContent(*scrollView_, *rows_, socialui::USER_ROW.pitch());
  cullRows(*scrollView_, *rows_, socialui::USER_ROW.pitch());
}

// The pointer is cleared too, so the culling getter returns null and frames without rows are
// skipped.
void SocialOverlayComm::deleteAllCommUsers() {
  if (rows_) rows_->removeSelf();
  rows_.reset();
}

// Runs for failures as well as successes. It needs rows_ from an earlier draw, so it must not be
// called after clean().
void SocialOverlayComm::reload(const Json& notification) {
  parent_.setActivityIndicator(false);
  rows_->isVisible = false;
  deleteAllCommUsers();
  drawRows();
  scrollView_->scrollToTop();
  // value() throws on anything but an object, so other notifications are replaced by an empty
  // object first.
  const Json& obj = notification.is_object() ? notification.value("obj", Json::object()) : Json::object();
  const bool failed = SocialOverlayUtil::statusOf(obj) != 200;
  // The notice appears just when there is nothing else to see: if the fetch failed but the model
  // still holds users, they are drawn and the notice stays hidden.
  status_->isVisible = failed && rows_->numChildren() == 0;
  if (failed)
    status_->setText(SocialOverlayUtil::isSessionExpired(obj) ? "Please sign in again."
                                                              : "Could not load players. Tap refresh to try again.");
}

// Nothing is redrawn here; the old rows stay until the answer reaches reload().
void SocialOverlayComm::touchCommRefreshBtn() {
  if (parent_.showsSampleData()) return;
  app().socialModel().modelGetRandomUsersList(false);
}

void SocialOverlayComm::clean() {
  deleteAllCommUsers();
  if (scrollView_) scrollView_->removeSelf();
  if (commRefreshBtn_) commRefreshBtn_->removeSelf();
  SocialOverlay::clean();
}

}  // namespace quarrimo
