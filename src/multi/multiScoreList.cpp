#include "src/multi/multiScoreList.hpp"

#include "engine/display/shapes.hpp"
#include "src/social/avatars.hpp"

namespace quarrimo::multi {

namespace {
using engine::ReferencePoint;
constexpr double kBoardWidth = 296;
constexpr double kBoardHeight = 111.5;
constexpr double kRowPitch = 33;
}  // namespace

MultiScoreList::MultiScoreList(engine::Ref<engine::Group> layer, std::shared_ptr<const engine::FontMetrics> metrics,
                               std::string font, double width, double height)
    : layer_(std::move(layer)), metrics_(std::move(metrics)), font_(std::move(font)), width_(width), height_(height) {
  left_ = width_ / 2 - kBoardWidth / 2;
  right_ = left_ + kBoardWidth;
  top_ = 0.75 * height_ + 5;
  auto picture = engine::Image::make("images/leaderboard.png", kBoardWidth, kBoardHeight);
  picture->placeAt(ReferencePoint::TopCenter, width_ / 2, top_);
  picture->id = "leaderboard";
  layer_->insert(picture);
  rows_ = engine::Group::make();
  rows_->id = "scoreRows";
  layer_->insert(rows_);
}

void MultiScoreList::layout(const std::vector<MultiPlayer>& players, int64_t me) {
  rows_->removeAll();
  byUser_.clear();
  for (size_t i = 0; i < players.size(); ++i) {
    const MultiPlayer& p = players[i];
    const double top = top_ + 8 + kRowPitch * static_cast<double>(i);
    Row row;
    row.top = top;
    row.group = engine::Group::make();
    row.group->id = "scoreRow_" + std::to_string(p.userId);
    rows_->insert(row.group);
    row.name = engine::Text::make(p.name, font_, 16, metrics_);
    row.name->color = playerColor(p.colorIndex);
    row.name->placeAt(ReferencePoint::TopLeft, left_ + 80, top);
    row.name->rotation = 1;
    row.name->id = "scoreName_" + std::to_string(p.userId);
    const double middle = top + row.name->height() / 2;
    const AvatarColor bg = socialui::getAvatarBgColor(p.backgroundId);
    auto square = engine::RoundedRect::make(32, 32, 4);
    square->fill = engine::Color::rgb255(bg[0], bg[1], bg[2]);
    square->placeAt(ReferencePoint::CenterLeft, left_ + 39, middle);
    row.group->insert(square);
    auto avatar = engine::Image::make(social_overlay_util::_makeAvatarPath(p.avatarId, "a"), 30, 30);
    avatar->placeAt(ReferencePoint::CenterLeft, left_ + 40, middle);
    row.group->insert(avatar);
    if (p.userId == me) {
      auto marker = engine::Image::make("images/icon-player.png", 23, 23);
      marker->placeAt(ReferencePoint::CenterLeft, left_ + 10, middle);
      marker->id = "playerMarker";
      row.group->insert(marker);
    }
    row.group->insert(row.name);
    row.score = engine::Text::make(std::to_string(p.shownScore), font_, 20, metrics_);
    row.score->color = engine::Color::black();
    row.score->placeAt(ReferencePoint::TopRight, right_ - 25, top);
    row.score->id = "score_" + std::to_string(p.userId);
    row.group->insert(row.score);
    const double alpha = p.inactive ? 0.5 : 1.0;
    row.name->alpha = row.score->alpha = alpha;
    byUser_[p.userId] = row;
  }
}

void MultiScoreList::showScore(int64_t userId, int shown) {
  auto it = byUser_.find(userId);
  if (it == byUser_.end()) return;
  it->second.score->setText(std::to_string(shown));
  it->second.score->placeAt(ReferencePoint::TopRight, right_ - 25, it->second.top);
}

void MultiScoreList::setDimmed(int64_t userId, bool dimmed) {
  auto it = byUser_.find(userId);
  if (it == byUser_.end()) return;
  it->second.name->alpha = it->second.score->alpha = dimmed ? 0.5 : 1.0;
}

void MultiScoreList::undimAll() {
  for (auto& [id, row] : byUser_) row.name->alpha = row.score->alpha = 1.0;
}

engine::Ref<engine::Text> MultiScoreList::scoreText(int64_t userId) const {
  auto it = byUser_.find(userId);
  return it == byUser_.end() ? nullptr : it->second.score;
}

}  // namespace quarrimo::multi
