#pragma once
// social_overlay_news, the News tab: one row per item of the news feed (author's avatar and
// name, the message, how long ago it was posted, "visit" and delete), under a "refresh" bar.
#include <cstdint>

#include "engine/tween/tweens.hpp"
#include "src/socialui/socialOverlay.hpp"

namespace quarrimo {

class NewsRow : public engine::Group {
 public:
  static engine::Ref<NewsRow> make() { return engine::Ref<NewsRow>(new NewsRow()); }
  int rowIdx = 0;
  Json newsId;
  Json timestamp;
  bool deleting = false;
  engine::Ref<engine::Text> timeAgoStr;
  engine::Ref<engine::Button> visitBtn, deleteBtn;

 private:
  NewsRow() = default;
};

class SocialOverlayNews final : public SocialOverlay {
 public:
  static constexpr int64_t kFadeMs = 500;
  explicit SocialOverlayNews(SocialHost& parent);

  void reload(const Json& notification) override;
  void clean() override;
  // Renews every row's age text from its time stamp.
  void updateDisplayOnly();
  void touchNewsRefreshBtn();
  void touchDeleteNewsBtn(const Json& newsId, const engine::Ref<NewsRow>& row);

  // The age text of a time stamp (seconds since 1970, number or text) at nowSeconds.
  static std::string _getTimeAgo(const Json& timestamp, int64_t nowSeconds);

  const engine::Ref<engine::ScrollView>& newsScrollView() const { return newsScrollView_; }
  const engine::Ref<engine::Group>& allNewsRowsGroup() const { return allNewsRowsGroup_; }
  const engine::Ref<engine::Text>& noNewsLbl() const { return noNewsLbl_; }

 private:
  void drawRows(const Json& failure = Json());
  engine::Ref<NewsRow> makeNewsRow(const Json& item, int idx);
  void removeRow(const engine::Ref<NewsRow>& row);
  int64_t nowSeconds() const;

  engine::Ref<engine::Button> newsRefreshBtn_;
  engine::Ref<engine::ScrollView> newsScrollView_;
  engine::Ref<engine::Group> allNewsRowsGroup_;
  engine::Ref<engine::Rect> newsOverflowRect_;
  engine::Ref<engine::Text> noNewsLbl_;
  engine::TweenSet tweens_;
};

}  // namespace quarrimo
