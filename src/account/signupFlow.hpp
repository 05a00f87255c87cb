#pragma once
// socialui_firsttime: the four screens that make a named "Pobble Social" account — a spun name
// and a password; birthday, gender and country; avatar and background; the greeting. A guest
// account on the device is turned into the named one rather than a second account made.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/group.hpp"
#include "engine/display/text.hpp"
#include "engine/widget/busy_indicator.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "engine/widget/text_field.hpp"
#include "src/account/formControls.hpp"

namespace quarrimo {

class App;

class SignupFlow {
 public:
  struct Options {
    std::function<void()> onClose;
    std::function<void(const engine::Json& reply)> onRegisterSuccess;  // on leaving the last screen
    std::function<void(const engine::Json& reply)> onRegisterFailure;
  };
  static constexpr int64_t kReplyDelayMs = 1000;

  // Built hidden in parent; the first name is asked for at once.
  static std::unique_ptr<SignupFlow> make(App& app, const engine::Ref<engine::Group>& parent, Options options);
  ~SignupFlow();
  SignupFlow(const SignupFlow&) = delete;
  SignupFlow& operator=(const SignupFlow&) = delete;

  void show();
  void hide();
  // Removes the password field, the buttons, the picker and the background's listener.
  void clean();

  void showFirstScreen();
  void showSecondScreen();
  void showThirdScreen();
  void showFourthScreen();
  int currentScreen() const { return screen_; }

  void randomGuestName();
  void touchFirstForwardBtn();
  // An account-form check code for screen 1 (0: fine).
  int verifyRegData() const;
  void touchSecondForwardBtn();
  void touchThirdForwardBtn();  // "Finish"
  void touchGoBtn();            // "LET'S GO!"
  void touchCloseBtn();

  const std::optional<std::string>& newAvatarName() const { return newAvatarName_; }
  const std::string& proposedPassword() const { return proposedPassword_; }
  ProfileForm& form() { return form_; }
  bool isNewAccountCreated() const { return isNewAccountCreated_; }
  const engine::Json& registrationDataMesg() const { return registrationDataMesg_; }
  // The id the service gave the account (or the converted guest's own).
  const engine::Json& accountUserId() const { return accountUserId_; }
  bool busy() const { return busy_.isActive(); }
  CountryButton* countryButton() const { return country_.get(); }
  AvatarCarousel* carousel() const { return carousel_.get(); }

 private:
  SignupFlow(App& app, Options options);
  void build(const engine::Ref<engine::Group>& parent);
  void buildFrame();
  void buildFirst();
  void buildSecond();
  void buildThird();
  void buildFourth();
  void setName(const std::string& name);
  void raisePasswordField(bool raised);
  void tryToRegisterUser();
  void onReply(const engine::Json& reply, const engine::Json& record, const engine::Json& storedId);
  void onRegisterSuccess(const engine::Json& reply, const engine::Json& record, const engine::Json& storedId);
  void onRegisterFailure(const engine::Json& reply);
  void recolourTitle(int background);
  void setCountryListOpen(bool open);
  engine::Ref<engine::Button> redButton(const engine::Ref<engine::Group>& parent, const std::string& id,
                                        const std::string& label, double w, double h, double x, double y,
                                        std::function<void()> fn);
  void label(const engine::Ref<engine::Group>& parent, const std::string& text, double x, double y);

  App& app_;
  Options options_;
  std::mt19937 rng_{std::random_device{}()};
  std::optional<std::string> newAvatarName_;
  std::string proposedPassword_;
  ProfileForm form_;
  bool isNewAccountCreated_ = false;
  bool registering_ = false;
  engine::Json registrationDataMesg_;
  engine::Json accountUserId_;
  int screen_ = 1;
  bool passwordRaised_ = false;

  engine::Ref<engine::Group> group_;
  engine::Ref<engine::Group> screens_[4];
  engine::Ref<engine::DisplayObject> background_;
  engine::Ref<engine::ScrollView> firstScroll_;
  engine::Ref<engine::Text> nameTop_, nameBottom_, avatarTitle_, greeting_;
  engine::Ref<engine::TextField> password_;
  double passwordTop_ = 0;
  engine::Ref<engine::Button> secondNext_;
  std::vector<engine::Ref<engine::Button>> buttons_;
  std::unique_ptr<BirthdayButton> birthday_;
  std::unique_ptr<GenderPair> gender_;
  std::unique_ptr<CountryButton> country_;
  std::unique_ptr<AvatarCarousel> carousel_;
  engine::Ref<engine::Group> finalAvatar_;
  engine::BusyIndicator busy_;
  engine::TimerSet timers_;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
