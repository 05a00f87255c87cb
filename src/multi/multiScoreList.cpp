/*
 * Draws one row per player on the score board picture and keeps the rows by user id for later
 * changes. layout() throws the old rows away and builds new ones; showScore(), setDimmed() and
 * undimAll() then change the existing texts in place, and ignore users who have no row. Those
 * changes live only in the drawn texts, so the next layout() starts again from the player data it
 * is given.
 */
#include "src/multi/multiScoreList.hpp"

#include "engine/display/shapes.hpp"
#include "src/game/singleLayout.hpp"
#include "src/social/avatars.hpp"
#include "src/ui/textOverArt.hpp"

namespace quarrimo::multi {

namespace {
using engine::ReferencePoint;
constexpr double kBoardWidth = SCORE_PANEL_WIDTH;
constexpr double kBoardHeight = SCORE_PANEL_HEIGHT;
// The score board's wooden rim is 7 points wide; rows keep clear of it.
constexpr double kFrame = 7;
constexpr double kFirstRowMiddle = 24;
// Row middles lie 24, 55 and 86 points below the board's top.
constexpr double kRowPitch = 31;
constexpr size_t kRowsPerColumn = 3;
}  // namespace

MultiScoreList::MultiScoreList(engine::Ref<engine::Group> layer, std::shared_ptr<const engine::FontMetrics> metrics,
                               std::string font, double width, double height)
    : layer_(std::move(layer)), metrics_(std::move(metrics)), font_(std::move(font)), width_(width), height_(height) {
  left_ = width_ / 2 - kBoardWidth / 2;
  right_ = left_ + kBoardWidth;
  top_ = scorePanelTop(height_);
  picture_ = engine::Image::make("images/leaderboard.png", kBoardWidth, kBoardHeight);
  picture_->placeAt(ReferencePoint::TopCenter, width_ / 2, top_);
  picture_->id = "leaderboard";
  layer_->insert(picture_);
  rows_ = engine::Group::make();
  rows_->id = "scoreRows";
  layer_->insert(rows_);
}

// Rows are placed by list index alone, so a player who leaves moves the later ones up. me only
// decides which row gets the marker.
void MultiScoreList::layout(const std::vector<MultiPlayer>& players, int64_t me) {
  // The group itself stays, so its visibility from setVisible() holds for rows laid out while it
  // is hidden.
  rows_->removeAll();
  byUser_.clear();
  // Up to three players one under another; four to six in two columns of three, so that every
  // row stays inside the board's frame.
  const bool twoColumns = players.size() > kRowsPerColumn;
  const double columnWidth = twoColumns ? (kBoardWidth - 2 * kFrame) / 2 : kBoardWidth - 2 * kFrame;
  for (size_t i = 0; i < players.size(); ++i) {
    const MultiPlayer& p = players[i];
    const double columnLeft = left_ + kFrame + columnWidth * static_cast<double>(i / kRowsPerColumn);
    const double columnRight = columnLeft + columnWidth;
    const double middle = top_ + kFirstRowMiddle + kRowPitch * static_cast<double>(i % kRowsPerColumn);
    const double square = twoColumns ? 26 : 28;
    // One column keeps the wide places: marker, avatar, name at 80 from the board's left.
    // Two columns have no room for the marker beside the avatar: it sits on the avatar's corner.
    const double avatarX = twoColumns ? columnLeft + 6 : left_ + 39;
    // In two columns the name starts 6 + 26 + 5 = 37 points from its column's left edge.
    const double nameX = avatarX + square + (twoColumns ? 5 : 13);
    const double scoreRight = twoColumns ? columnRight - 6 : right_ - 25;
    Row row;
    // Kept in the row so that showScore() can place a changed number at the same spot.
    row.middle = middle;
    row.scoreRight = scoreRight;
    row.group = engine::Group::make();
    row.group->id = "scoreRow_" + std::to_string(p.userId);
    rows_->insert(row.group);
    row.score = engine::Text::make(std::to_string(p.shownScore), font_, twoColumns ? 16 : 20, metrics_);
    row.score->color = engine::Color::black();
    row.score->placeAt(ReferencePoint::CenterRight, scoreRight, middle);
    row.score->id = "score_" + std::to_string(p.userId);
    row.name = engine::Text::make(p.name, font_, twoColumns ? 13 : 16, metrics_);
    row.name->color = playerColor(p.colorIndex);
    outlineOverArt(*row.name);  // amber and sky blue alone are faint on the parchment
    // A long name is made smaller, never cut, and leaves room for a four-digit score.
    const double nameRoom = scoreRight - (twoColumns ? 34 : 52) - nameX;
    while (row.name->width() > nameRoom && row.name->size() > 9) row.name->setSize(row.name->size() - 1);
    // Placed after the loop, when the size is final. The loop takes off one point at a time and
    // stops at 9, however long the name is.
    row.name->placeAt(ReferencePoint::CenterLeft, nameX, middle);
    row.name->rotation = 1;
    row.name->id = "scoreName_" + std::to_string(p.userId);
    const AvatarColor bg = socialui::getAvatarBgColor(p.backgroundId);
    auto back = engine::RoundedRect::make(square, square, 4);
    back->fill = engine::Color::rgb255(bg[0], bg[1], bg[2]);
    back->placeAt(ReferencePoint::CenterLeft, avatarX, middle);
    back->id = "scoreAvatar_" + std::to_string(p.userId);
    row.group->insert(back);
    auto avatar = engine::Image::make(social_overlay_util::_makeAvatarPath(p.avatarId, "a"), square - 2, square - 2);
    avatar->placeAt(ReferencePoint::Center, avatarX + square / 2, middle);
    row.group->insert(avatar);
    if (p.userId == me) {
      auto marker = engine::Image::make("images/icon-player.png", twoColumns ? 15 : 23, twoColumns ? 15 : 23);
      if (twoColumns)
        marker->placeAt(ReferencePoint::Center, avatarX + 1, middle + square / 2 - 3);
      else
        marker->placeAt(ReferencePoint::CenterLeft, left_ + 10, middle);
      marker->id = "playerMarker";
      row.group->insert(marker);
    }
    row.group->insert(row.name);
    row.group->insert(row.score);
    // Only name and score fade for an inactive player; the avatar and its square keep full
    // strength. setDimmed() uses the same two values.
    const double alpha = p.inactive ? 0.5 : 1.0;
    row.name->alpha = row.score->alpha = alpha;
    // The stored row shares its texts with the group on screen, so a change made through byUser_
    // shows at once. If a user id came twice, the later row would take the entry.
    byUser_[p.userId] = row;
  }
}

void MultiScoreList::showScore(int64_t userId, int shown) {
  auto it = byUser_.find(userId);
  if (it == byUser_.end()) return;
  // The new number may have another width, as from 9 to 10, so it is placed again by its right end
  // to keep the scores lined up.
  it->second.score->setText(std::to_string(shown));
  it->second.score->placeAt(ReferencePoint::CenterRight, it->second.scoreRight, it->second.middle);
}

void MultiScoreList::setDimmed(int64_t userId, bool dimmed) {
  auto it = byUser_.find(userId);
  if (it == byUser_.end()) return;
  it->second.name->alpha = it->second.score->alpha = dimmed ? 0.5 : 1.0;
}

// Clears the fading for inactive players too, until setDimmed() or the next layout() sets it
// again.
void MultiScoreList::undimAll() {
  for (auto& [id, row] : byUser_) row.name->alpha = row.score->alpha = 1.0;
}

void MultiScoreList::setVisible(bool visible) { picture_->isVisible = rows_->isVisible = visible; }

// The text belongs to the present layout: after another layout() the caller has to ask again,
// since the rows are new objects.
engine::Ref<engine::Text> MultiScoreList::scoreText(int64_t userId) const {
  auto it = byUser_.find(userId);
  return it == byUser_.end() ? nullptr : it->second.score;
}

}  // namespace quarrimo::multi
