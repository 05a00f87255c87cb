#pragma once
// crosspromote_overlay: the full-screen list of the maker's other games; a tap on one opens
// its store page. Made once by its owner, then shown and hidden.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "src/promo/crossPromoteCatalogue.hpp"

namespace quarrimo {

class App;

class CrossPromoteOverlay {
 public:
  struct Options {
    std::function<void()> onBack;
  };
  struct Layout {
    double toolbarTop = 0;
    double rowHeight = 100;
    int charsPerLine = 32;
    double listHeight = 384;
    double listWidth = 320;
    double backTop = 0;  // H - 43
  };
  static constexpr double kListBoxStart = 44;
  static constexpr int64_t kHighlightMs = 100;
  static constexpr int64_t kBackDelayMs = 200;

  // Built hidden inside gameGroup. The back key is the overlay's "Back" from now on, until
  // the owner binds it again.
  static std::unique_ptr<CrossPromoteOverlay> make(App& app, const engine::Ref<engine::Group>& gameGroup,
                                                   Options options);
  ~CrossPromoteOverlay();
  CrossPromoteOverlay(const CrossPromoteOverlay&) = delete;
  CrossPromoteOverlay& operator=(const CrossPromoteOverlay&) = delete;

  // Also takes the back key; the owner gives it a new binding when it hides the overlay.
  void show();
  void hide();
  void toFront();
  bool isShown() const;
  // The store link of an entry for this device.
  std::string getURL(const promo::CatalogueEntry& entry) const;
  // Removes the list and the "Back" button; nothing of the overlay acts afterwards.
  void clean();

  // The entries listed, in order.
  const std::vector<const promo::CatalogueEntry*>& itemObjList() const { return items_; }
  const engine::Ref<engine::Group>& group() const { return group_; }
  void back();

 private:
  CrossPromoteOverlay(App& app, Options options);
  void build(const engine::Ref<engine::Group>& gameGroup);
  engine::Ref<engine::Group> makeRow(const promo::CatalogueEntry& entry, double top);
  void onRowTap(const promo::CatalogueEntry& entry, const engine::Ref<engine::DisplayObject>& highlight);
  int64_t nowSeconds() const;

  App& app_;
  Options options_;
  Layout layout_;
  std::string font_;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::ScrollView> list_;
  engine::Ref<engine::Button> backBtn_;
  std::vector<const promo::CatalogueEntry*> items_;
  int64_t shownAt_ = 0;  // whole seconds
  engine::TimerSet timers_;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
