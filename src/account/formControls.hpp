#pragma once
// The profile form controls that the registration flow and the profile editor share: the
// birthday button, the gender pair, the country button with its list, the avatar carousel and
// the background colours. Each writes its result into the owner's ProfileForm; the owner
// decides when to send it. The two owners differ in a few measures and in whether a change
// marks the form dirty (FormOwner).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "src/socialui/overlayValues.hpp"
#include "src/ui/displayUtil.hpp"

namespace quarrimo {

class App;
class BirthdayPicker;

struct BirthdayVal {
  int month = 6;
  int day = 1;
  int year = 2000;
  bool operator==(const BirthdayVal&) const = default;
};

// The owner's fields that the controls read and write.
struct ProfileForm {
  std::optional<BirthdayVal> birthdayVal;
  std::string gender;   // "m", "f" or "" (none)
  std::string country;  // two-letter code or "" (none)
  int iImage = 1;       // 1..10
  int iBackground = 1;  // 1..10
  bool isDirty = false;
};

enum class FormOwner { Registration, Editor };

// Wraps an avatar or background number into 1..10 (0 -> 10, 11 -> 1).
int wrapAvatarNumber(int n);

class BirthdayButton {
 public:
  // pickerGroup: where the picker is drawn (over the whole screen). stored: the editor's
  // stored birthdate, where the picker starts while nothing has been chosen.
  BirthdayButton(App& app, ProfileForm& form, FormOwner owner, const engine::Ref<engine::Group>& parent,
                 engine::Ref<engine::Group> pickerGroup, double x, double y, RP rp,
                 std::optional<social_overlay_util::BirthDate> stored = std::nullopt);
  ~BirthdayButton();
  void press();
  void clean();
  const engine::Ref<engine::Button>& button() const { return button_; }
  const std::shared_ptr<BirthdayPicker>& picker() const { return picker_; }

 private:
  App& app_;
  ProfileForm& form_;
  FormOwner owner_;
  engine::Ref<engine::Group> pickerGroup_;
  std::optional<social_overlay_util::BirthDate> stored_;
  engine::Ref<engine::Button> button_;
  std::shared_ptr<BirthdayPicker> picker_;
  engine::Scope scope_;
};

class GenderPair {
 public:
  // Shows form.gender as chosen without marking the form dirty.
  GenderPair(App& app, ProfileForm& form, FormOwner owner, const engine::Ref<engine::Group>& parent, double x,
             double y);
  // "m" or "f".
  void press(const std::string& gender);
  void setActive(bool on) { active_ = on; }
  bool isActive() const { return active_; }

 private:
  void paint();
  struct Side {
    engine::Ref<engine::RoundedRect> frame;
    engine::Ref<engine::Image> picture;
  };
  App& app_;
  ProfileForm& form_;
  FormOwner owner_;
  Side boy_, girl_;
  bool active_ = true;
  bool everChosen_ = false;
  engine::Scope scope_;
};

class CountryButton {
 public:
  struct Hooks {
    std::function<void()> onListOpen;   // the owner makes its other controls inactive
    std::function<void()> onListClose;  // and active again
  };
  // listGroup: where the list is drawn (over the whole screen).
  CountryButton(App& app, ProfileForm& form, FormOwner owner, const engine::Ref<engine::Group>& parent,
                engine::Ref<engine::Group> listGroup, double x, double y, RP rp, Hooks hooks);
  ~CountryButton();
  void press();
  void setActive(bool on) { active_ = on; }
  bool isListOpen() const { return list_ != nullptr; }
  void closeList();
  // Picks an entry of the open list by its name, as a touch on it would.
  bool pick(const std::string& name);
  void clean();
  const engine::Ref<engine::Button>& button() const { return button_; }

 private:
  void openList();
  void refreshLabel();
  App& app_;
  ProfileForm& form_;
  FormOwner owner_;
  engine::Ref<engine::Group> listGroup_;
  Hooks hooks_;
  engine::Ref<engine::Button> button_;
  engine::Ref<engine::Group> list_;
  std::vector<engine::Ref<engine::Text>> entries_;
  engine::Ref<engine::RoundedRect> chosenMark_;
  std::string countryAtOpen_;
  bool active_ = true;
  engine::Scope scope_;
};

// The pale box behind the chosen entry of a pop-up list, so that the choice shows by more than
// its colour: made behind the entries on first use, moved to entry, hidden when entry is null.
void markChosenEntry(engine::Ref<engine::RoundedRect>& mark, const engine::Ref<engine::Text>& entry);

class AvatarCarousel {
 public:
  struct Layout {
    double pictureTop = 140;  // the picture's top edge
    double arrowInset = 50;   // from each side
    double arrowY = 240;      // the arrows' centre
    double swatchGap = 40;    // below the picture
    bool panel = true;        // the registration's 280 x 190 panel; else a 160 x 160 square
  };
  static Layout layoutFor(FormOwner owner);

  // onBackground: after a swatch changed the colour (the registration re-colours its title).
  AvatarCarousel(App& app, ProfileForm& form, FormOwner owner, const engine::Ref<engine::Group>& parent,
                 std::function<void(int)> onBackground = {});
  ~AvatarCarousel();
  void right();
  void left();
  void setBackground(int n);
  // Draws the picture of form.iImage afresh, at the centre (after a cancelled choice).
  void drawImage();
  void clean();

  const engine::Ref<engine::Group>& pictureGroup() const { return pictures_; }
  const engine::Ref<engine::Image>& image() const { return image_; }
  const engine::Ref<engine::Rect>& avBackground() const { return background_; }
  double pictureBottom() const { return layout_.pictureTop + 160; }

 private:
  static constexpr double kSwatchMarkSize = 16;
  void slide(int step);
  engine::Ref<engine::Image> makePicture(int n, double centreX);
  void placeSwatchMark();

  App& app_;
  ProfileForm& form_;
  Layout layout_;
  std::function<void(int)> onBackground_;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::Rect> background_;
  engine::Ref<engine::Group> pictures_;
  engine::Ref<engine::Image> image_;
  engine::Ref<engine::Button> leftBtn_, rightBtn_;
  engine::Ref<engine::Group> swatches_;
  engine::Ref<engine::RoundedRect> swatchMark_;
  engine::TweenSet tweens_;
  engine::Scope scope_;
};

}  // namespace quarrimo
