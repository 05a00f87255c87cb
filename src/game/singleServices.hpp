#pragma once
// What the practice screens take from the application: the engine runtime, the device's look,
// sound, settings, scene changes and the back key. The application hands over one of these
// (see singleScenes.cpp); tests may hand over their own.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/display/display_object.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/widget/button.hpp"
#include "src/app/soundEffect.hpp"
#include "src/game/board.hpp"
#include "src/game/simComm.hpp"

namespace quarrimo {

class OpenRooms;
struct OpenRoomsSite;

// The signed-in player as the game screen shows them.
struct PlayerLook {
  std::string name = "My Avatar";
  std::optional<int> avatarId = 1;  // none: no avatar is drawn
  int backgroundId = 1;
};

class SingleServices {
 public:
  virtual ~SingleServices() = default;

  virtual engine::Runtime& runtime() = 0;
  virtual Random& random() = 0;
  virtual SimComm& simComm() = 0;

  // Device look.
  virtual std::string fontDef() = 0;
  virtual std::string buttonSuffix() = 0;  // BTN_SUFFIX
  virtual double buttonHeight() = 0;       // BTN_HEIGHT
  // A standard button (the "btn_up"/"btn_down" images) with an embossed white label.
  virtual engine::Ref<engine::Button> standardButton(const std::string& id, const std::string& label, double width,
                                                     double labelSize, std::function<void()> onRelease) = 0;
  virtual void bounce(const engine::Ref<engine::DisplayObject>& object) = 0;
  // The avatar background colour of a background id.
  virtual engine::Color avatarBackground(int backgroundId) = 0;

  // Sound: an effect, returning the channel (0: none).
  virtual int playSound(SoundEffect effect) = 0;
  virtual void stopChannel(int channel) = 0;
  // A music file name ("QM_MUS_Menu.mp3"), or nothing to end the music.
  virtual void playMusic(std::optional<std::string> file) = 0;
  virtual std::string menuMusic() { return "QM_MUS_Menu.mp3"; }
  virtual std::string singleMusic() { return "ingame1.mp3"; }

  // Settings of the current account.
  virtual engine::Json getValue(const std::string& key) = 0;
  virtual void setValue(const std::string& key, const engine::Json& value) = 0;
  virtual void saveData() = 0;
  virtual PlayerLook player() = 0;

  virtual void logEvent(const std::string& name) = 0;
  virtual void setKeepAwake(bool on) = 0;
  // ON_BACK_BUTTON: an operation, or nothing to clear it.
  virtual void setBackButton(std::function<void()> onBack) = 0;
  // False when the change did not start.
  virtual bool gotoScene(const engine::Json& params, const std::string& name, const std::string& effect) = 0;
  // The strip of open multiplayer rooms; none where there is no room layer (tests of the game).
  virtual std::unique_ptr<OpenRooms> openRooms(OpenRoomsSite site);
};

}  // namespace quarrimo
