/*
 * Connects the practice screens to the App. One service object is made at registration and shared
 * by both scene factories; most of its calls pass straight on to the App's sound, settings,
 * navigation and display parts. What it adds itself is a random source, seeded once and kept from
 * scene to scene, the choice of the player's look, and the reading of numbers that may be stored
 * as text.
 */
#include "src/game/singleScenes.hpp"

#include <memory>
#include <random>

#include "src/app/app.hpp"
#include "src/app/sceneNames.hpp"
#include "src/game/openRooms.hpp"
#include "src/game/singleRoom.hpp"
#include "src/game/singleScene.hpp"
#include "src/social/avatars.hpp"
#include "src/ui/bounce.hpp"

namespace quarrimo {

namespace {

// A whole number from a settings or profile value that may be a number or a decimal text.
std::optional<int> wholeNumber(const Json& value) {
  if (value.is_number_integer()) return value.get<int>();
  // A fraction is cut off, 3.9 giving 3.
  if (value.is_number()) return static_cast<int>(value.get<double>());
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    // Nine digits at most keep the value at or below 999999999, which fits a 32-bit int, so stoi
    // cannot overflow. Signs, spaces and points are refused: "-3" and "7.0" give nothing, "007"
    // gives 7.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoi(s);
  }
  return std::nullopt;
}

// The practice screens' view of the App.
class AppSingleServices final : public SingleServices {
 public:
  explicit AppSingleServices(App& app) : app_(app), random_(dealSeed(app.config())), simComm_(random_) {}

  // NOTE: the engine has no wall clock, and its game clock starts at 0 with every run, so the
  // deal is seeded from the platform's entropy to give a fresh board each run. A fixed
  // "game.deal_seed" (e.g. --set game.deal_seed=7) repeats the same boards, for screenshots.
  static std::uint64_t dealSeed(const Json& config) {
    // value() throws on anything but an object, so another kind of config is read as an empty one.
    const Json& game = config.is_object() ? config.value("game", Json::object()) : Json::object();
    // A seed written as text or with a fraction is passed over, and the entropy is used.
    if (game.is_object() && game.contains("deal_seed") && game["deal_seed"].is_number_integer())
      return game["deal_seed"].get<std::uint64_t>();
    return std::random_device{}();
  }

  engine::Runtime& runtime() override { return app_.runtime(); }
  Random& random() override { return random_; }
  SimComm& simComm() override { return simComm_; }

  std::string fontDef() override { return app_.constants().FONT_DEF; }
  std::string buttonSuffix() override { return app_.constants().BTN_SUFFIX; }
  double buttonHeight() override { return app_.constants().BTN_HEIGHT; }
  engine::Ref<engine::Button> standardButton(const std::string& id, const std::string& label, double width,
                                             double labelSize, std::function<void()> onRelease) override {
    DisplayUtil::ButtonOptions o = app_.displayUtil().standardButton(id, label, width, labelSize);
    // Adapts the plain callback to the button's event signature; an empty callback is skipped, as
    // calling it would throw.
    o.onRelease = [onRelease = std::move(onRelease)](const engine::ButtonEvent&) {
      if (onRelease) onRelease();
    };
    return app_.displayUtil().wBtn(nullptr, o, 0, 0, RP_C);
  }
  void bounce(const engine::Ref<engine::DisplayObject>& object) override {
    animations::bounce(app_.timers(), app_.tweens(), object);
  }
  engine::Color avatarBackground(int backgroundId) override {
    const AvatarColor c = socialui::getAvatarBgColor(backgroundId);
    return engine::Color::rgb255(c[0], c[1], c[2]);
  }

  int playSound(SoundEffect effect) override { return app_.sounds().playSound(effect); }
  void stopChannel(int channel) override {
    // playSound gives 0 when there is no channel, so its result can be passed here without a
    // check.
    if (channel > 0) app_.sounds().mixer().stop(channel);
  }
  void playMusic(std::optional<std::string> file) override { app_.sounds().playMusic(file); }
  std::string menuMusic() override { return Sounds::menuMusic; }
  std::string singleMusic() override { return Sounds::singleMusic; }

  std::unique_ptr<OpenRooms> openRooms(OpenRoomsSite site) override {
    return std::make_unique<OpenRooms>(app_, std::move(site));
  }
  Json getValue(const std::string& key) override { return app_.settings().getValue(key); }
  void setValue(const std::string& key, const Json& value) override { app_.settings().setValue(key, value); }
  void saveData() override { app_.settings().saveData(); }

  // The signed-in profile of the social model when it has a name; else the settings.
  PlayerLook player() override {
    PlayerLook look;
    // The name decides for the whole profile: without a non-empty one its avatar and background
    // are ignored too, and all three come from the settings.
    if (auto data = app_.socialModel().mySocialData()) {
      const Json& profile = data->my_profile;
      if (profile.is_object() && profile.contains("avatar_name") && profile["avatar_name"].is_string() &&
          !profile["avatar_name"].get_ref<const std::string&>().empty()) {
        look.name = profile["avatar_name"].get<std::string>();
        // No fallback here, unlike the settings below: an absent or unreadable id leaves no
        // avatar, so none is drawn, while the background falls back to 1.
        look.avatarId = wholeNumber(profile.value("avatar_id", Json()));
        look.backgroundId = wholeNumber(profile.value("background_id", Json())).value_or(1);
        return look;
      }
    }
    const Json name = getValue("avatar_name");
    // Otherwise the default name of PlayerLook stays.
    if (name.is_string() && !name.get_ref<const std::string&>().empty()) look.name = name.get<std::string>();
    look.avatarId = wholeNumber(getValue("avatar_id")).value_or(1);
    look.backgroundId = wholeNumber(getValue("background_id")).value_or(1);
    return look;
  }

  void logEvent(const std::string& name) override { app_.analytics().logEvent(name); }
  void setKeepAwake(bool on) override { app_.services().device->setKeepAwake(on); }
  void setBackButton(std::function<void()> onBack) override { app_.navigation().ON_BACK_BUTTON = std::move(onBack); }
  bool gotoScene(const Json& params, const std::string& name, const std::string& effect) override {
    return app_.gotoScene(params, name, effect);
  }

 private:
  App& app_;
  // Must stay above simComm_: members are built in the order of declaration, and simComm_ is
  // constructed from this one.
  SeededRandom random_;
  SimComm simComm_;
};

}  // namespace

void registerSingleScenes(App& app) {
  // Held by both factories, which live as long as the scene manager.
  auto services = std::make_shared<AppSingleServices>(app);
  // The scene keeps a bare reference to the services; the pointer captured by the factory is what
  // keeps them alive.
  app.registerScene(sceneNames::kSingle, [services](App&, const Json&) { return SingleScene::create(*services); });
  app.registerScene(sceneNames::kSingleRoom,
                    [services](App&, const Json& params) { return SingleRoomScene::create(*services, params); });
}

}  // namespace quarrimo
