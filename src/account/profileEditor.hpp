#pragma once
// edit_user_overlay: the signed-in player's own profile editor, in three tabs — "My Info"
// (birthday, gender, country, sent when the editor closes; the four personal facts, each sent
// when its list closes, with a news item for friends), "My Avatar" (the carousel and colours,
// which the profile tab sends or drops), "More" (the parent's e-mail, the password change and,
// for a named account, "Delete my account").
//
// Every change is an account-modify request that carries the account's stored fields besides
// it. The own profile and the settings store take the change at once; a change the service
// refuses is put back. A new password is stored on the device only once the service accepted
// it, so the next automatic sign-in never uses a password the service does not know.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "engine/widget/text_field.hpp"
#include "src/account/formControls.hpp"

namespace quarrimo {

class App;
class DeleteAccountPanel;

class EditUserOverlay {
 public:
  // notification: a record with the reply's "status"; kind: "birthdate", "mo", "co", "fo",
  // "mu", "email" or "password".
  using ResultFn = std::function<void(const engine::Json& notification, const std::string& kind)>;
  struct Params {
    std::function<void()> onClose;
    std::function<void()> onSave;    // "Choose"
    std::function<void()> onCancel;  // "Cancel"
    ResultFn onChangeProfileSuccessCB;
    ResultFn onChangeProfileFailureCB;
  };
  enum class Tab { MyInfo, MyAvatar, More };
  static constexpr double kTop = 76;  // the tab strip's top, below the window's heading

  // Built inside parent with "My Info" selected.
  static std::unique_ptr<EditUserOverlay> make(App& app, const engine::Ref<engine::Group>& parent, Params params);
  ~EditUserOverlay();
  EditUserOverlay(const EditUserOverlay&) = delete;
  EditUserOverlay& operator=(const EditUserOverlay&) = delete;

  void show();
  void hide();
  bool isShown() const;
  void showNative();
  void hideNative();
  void clean();
  void selectTab(Tab tab);
  Tab currentTab() const { return tab_; }

  void showConfirmAlert(const std::string& kind);
  std::string gatherMetaIntoJSON();
  void drawImage(const engine::Ref<engine::Group>& group);

  void touchCancelBtn();  // the close cross
  void _addEmail();
  void onChangePasswordBtnClicked();
  // "Delete my account" (named accounts only): the confirmation over the "More" tab.
  void openDeletePanel();
  void closeDeletePanel();
  DeleteAccountPanel* deletePanel() const { return deletePanel_.get(); }
  void openFactList(const std::string& key);
  void chooseFact(const std::string& value);
  void closeFactList();

  int iImage() const { return form_.iImage; }
  int iBackground() const { return form_.iBackground; }
  ProfileForm& form() { return form_; }
  bool isDirty() const { return form_.isDirty; }
  const engine::Ref<engine::Group>& group() const { return group_; }
  AvatarCarousel* carousel() const { return carousel_.get(); }
  // The picture group of the "My Avatar" area and its parts, for restoring after "Cancel".
  engine::Ref<engine::Group> avatarPictureGroup() const;
  engine::Ref<engine::Image> image() const;
  engine::Ref<engine::Rect> avBackground() const;

 private:
  EditUserOverlay(App& app, Params params);
  void build(const engine::Ref<engine::Group>& parent);
  void buildMyInfo();
  void buildMyAvatar();
  void buildMore();
  engine::Json& profile();
  engine::Json modifyRecord();
  void send(engine::Json fields, const std::string& kind, std::function<void()> undo);
  void saveProfileMetaToServer(const std::string& key, const std::string& before);
  void postMessageToNewsFeed(const std::string& key);
  void saveUnsavedChanges();
  void setControlsActive(bool on);
  void raiseFields(bool raised);
  void refreshEmailButton();

  App& app_;
  Params params_;
  ProfileForm form_;
  Tab tab_ = Tab::MyInfo;
  engine::Json localProfile_ = engine::Json::object();  // when there is no social model
  std::map<std::string, std::string> lastSent_;         // personal facts, by key
  std::map<std::string, engine::Ref<engine::Button>> funBtns_;
  std::string openKey_;
  engine::Ref<engine::Group> factList_;
  std::vector<engine::Ref<engine::Text>> factEntries_;
  engine::Ref<engine::RoundedRect> factMark_;
  bool fieldsRaised_ = false;

  engine::Ref<engine::Group> group_;
  engine::Ref<engine::Image> strip_;
  std::vector<engine::Ref<engine::Text>> tabLabels_;
  engine::Ref<engine::Rect> tabMark_;
  engine::Ref<engine::Group> moreOverlay_, avtrOverlay_, acctOverlay_;  // My Info, My Avatar, More
  engine::Ref<engine::ScrollView> moreScroll_;
  engine::Ref<engine::TextField> nativeTextField_AddEmail_, nativeTextField_OldPass_, nativeTextField_NewPass_,
      nativeTextField_ConfirmPass_;
  std::map<engine::TextField*, double> fieldTops_;
  engine::Ref<engine::Button> emailBtn_;
  std::vector<engine::Ref<engine::Button>> buttons_;
  std::unique_ptr<BirthdayButton> birthday_;
  std::unique_ptr<GenderPair> gender_;
  std::unique_ptr<CountryButton> country_;
  std::unique_ptr<AvatarCarousel> carousel_;
  std::unique_ptr<DeleteAccountPanel> deletePanel_;
  engine::TweenSet tweens_;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
