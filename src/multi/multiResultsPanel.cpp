/*
 * Builds the results shown after a game as one group: a picture, two title lines, a row per player
 * and, later, the count to the next game. The constructor draws the rows at their final
 * coordinates and animates only the group's y, from low on the screen up to 0. showCount can be
 * called repeatedly: it creates its lines when there are none and otherwise changes just the
 * number. slideAway drops the count and sends the group down again, and the destructor takes the
 * group off its layer.
 */
#include "src/multi/multiResultsPanel.hpp"

#include <algorithm>

#include "engine/display/shapes.hpp"
#include "engine/tween/easing.hpp"
#include "src/game/singleLayout.hpp"
#include "src/social/avatars.hpp"
#include "src/ui/textOverArt.hpp"

namespace quarrimo::multi {

namespace {
using engine::ReferencePoint;
const engine::Color kBrown = engine::Color::rgb255(100, 51, 23);
constexpr double kTop = END_PANEL_TOP;
// With the slide time below, the panel stands in place 851 + 1000 = 1851 ms after the slide is set
// up.
constexpr int64_t kSlideDelayMs = 851;
constexpr int64_t kSlideMs = 1000;
}  // namespace

MultiResultsPanel::MultiResultsPanel(engine::Ref<engine::Group> layer, engine::TweenSet& tweens,
                                     std::shared_ptr<const engine::FontMetrics> metrics, std::string font, double width,
                                     double height, const ResultsTitle& title, const std::vector<MultiPlayer>& players,
                                     int64_t me)
    : layer_(std::move(layer)),
      tweens_(tweens),
      metrics_(std::move(metrics)),
      font_(std::move(font)),
      width_(width),
      height_(height) {
  // Drawn in place; the group's y carries the slide.
  group_ = engine::Group::make();
  group_->id = "resultsPanel";
  layer_->insert(group_);
  const double w = endPanelWidth(width_), h = endPanelHeight(height_);
  const double left = width_ / 2 - w / 2, right = left + w;
  auto picture = engine::Image::make("images/gameover_ovly.png", w, h);
  picture->placeAt(ReferencePoint::TopCenter, width_ / 2, kTop);
  group_->insert(picture);
  const auto text = [&](const std::string& s, double size, engine::Color color, ReferencePoint rp, double x, double y,
                        const std::string& id) {
    auto t = engine::Text::make(s, font_, size, metrics_);
    t->color = color;
    t->placeAt(rp, x, y);
    t->id = id;
    group_->insert(t);
    return t;
  };
  text(title.title, 20, kBrown, ReferencePoint::Center, width_ / 2, kTop + 25, "resultsTitle");
  const double subtitleY = kTop + 55;
  text(title.subtitle, 20, kBrown, ReferencePoint::Center, width_ / 2, subtitleY, "resultsSubtitle");
  for (size_t i = 0; i < players.size(); ++i) {
    const MultiPlayer& p = players[i];
    // Rows are 33 apart: the first starts at kTop + 55 + 39 = kTop + 94, the third at kTop + 160.
    const double top = subtitleY + 39 + 33 * static_cast<double>(i);
    auto name = text(p.name, 19, playerColor(p.colorIndex), ReferencePoint::TopLeft, left + 80, top,
                     "resultsName_" + std::to_string(i + 1));
    outlineOverArt(*name);
    // Taken from the measured height of the name, so the square, avatar and marker line up with
    // the text's centre.
    const double middle = top + name->height() / 2;
    const AvatarColor bg = socialui::getAvatarBgColor(p.backgroundId);
    auto square = engine::RoundedRect::make(32, 32, 4);
    square->fill = engine::Color::rgb255(bg[0], bg[1], bg[2]);
    square->placeAt(ReferencePoint::CenterLeft, left + 39, middle);
    group_->insert(square);
    // The avatar is 30 wide and starts one unit right of the 32 wide square, which leaves an even
    // border of one unit in the player's background colour.
    auto avatar = engine::Image::make(social_overlay_util::_makeAvatarPath(p.avatarId, "a"), 30, 30);
    avatar->placeAt(ReferencePoint::CenterLeft, left + 40, middle);
    group_->insert(avatar);
    if (p.userId == me) {
      auto marker = engine::Image::make("images/icon-player.png", 23, 23);
      marker->placeAt(ReferencePoint::CenterLeft, left + 10, middle);
      group_->insert(marker);
    }
    text(std::to_string(p.score), 19, kBrown, ReferencePoint::TopRight, right - 15, top,
         "resultsScore_" + std::to_string(i + 1));
    // 16 is half the square's height, so this is the lower edge of the row's square; showCount
    // places its lines below it. With no players it stays 0.
    rowsBottom_ = std::max(rowsBottom_, middle + 16);
  }
  group_->y = height_ - 50;
  engine::TweenParams up;
  up.y = 0;
  up.delay = kSlideDelayMs;
  up.time = kSlideMs;
  up.easing = engine::easing::inOutExpo;
  tweens_.to(group_, up);
}

// The layer holds its own reference to the group, so dropping group_ alone would leave the panel
// on the screen.
MultiResultsPanel::~MultiResultsPanel() {
  if (group_) group_->removeSelf();
}

void MultiResultsPanel::showCount(int seconds) {
  if (!count_) {
    count_ = engine::Group::make();
    count_->id = "nextGameCount";
    group_->insert(count_);
    auto label = engine::Text::make("New game starting in:", font_, 20, metrics_);
    label->color = kBrown;
    // Five or six rows reach below H/2 + 50: the count then stands under the last row.
    countY_ = std::max(height_ / 2 + 50, rowsBottom_ + 22);
    // With height_ = 480 and rowsBottom_ = 300 the line stands at max(290, 322) = 322 and the
    // number at 346.
    label->placeAt(ReferencePoint::Center, width_ / 2, countY_);
    count_->insert(label);
    seconds_ = engine::Text::make("", font_, 20, metrics_);
    seconds_->color = kBrown;
    seconds_->id = "nextGameSeconds";
    count_->insert(seconds_);
  }
  seconds_->setText(std::to_string(seconds));
  // The number gets its position only here, after its text is set, so it is centred on the current
  // digits.
  seconds_->placeAt(ReferencePoint::Center, width_ / 2, countY_ + 24);
}

// Forgetting count_ lets a later showCount build its lines afresh. The target is relative to the
// present y: a panel resting at 0 with height_ = 480 moves to 430, the offset it came from.
void MultiResultsPanel::slideAway(std::function<void()> done) {
  if (count_) count_->removeSelf();
  count_.reset();
  engine::TweenParams down;
  down.y = group_->y + height_ - 50;
  down.time = kSlideMs;
  down.easing = engine::easing::inOutExpo;
  down.onComplete = std::move(done);
  tweens_.to(group_, down);
}

}  // namespace quarrimo::multi
