#pragma once
// The scene "singleRoom": the practice game screen. It draws the chrome (background, back
// arrow, title, the player's panel with score and time), hosts the board, its effects and the
// end panel, and runs one SingleGame on them.
//
// The strip of open multiplayer rooms goes in stripLayer(), next to the back arrow; it starts
// from startOpenRooms() once the game has started, and leaves through leaveFor() so that the
// screen's clean-up always runs.

#include <memory>
#include <optional>
#include <string>

#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/widget/button.hpp"
#include "src/game/singleBoardView.hpp"
#include "src/game/singleEffects.hpp"
#include "src/game/singleEndPanel.hpp"
#include "src/game/singleGame.hpp"
#include "src/game/singleServices.hpp"

namespace quarrimo {

class SingleRoomScene final : public engine::Group, private SingleGameView, private SingleGameHost {
 public:
  // params: {size: 4 or 6, noClock: true for the practice without a clock}; anything else
  // plays the 4 x 4 board with the clock.
  static engine::Ref<engine::Group> create(SingleServices& services, const engine::Json& params);
  ~SingleRoomScene() override;

  // Asks for the change; the scene manager then calls onExit.
  void leaveFor(const engine::Json& params, const std::string& scene);
  // What it releases when the scene manager swaps it out.
  void onExit() override;

  SingleGame& game() { return *game_; }
  const engine::Ref<engine::Group>& stripLayer() const { return stripLayer_; }
  const engine::Ref<engine::Button>& backArrow() const { return backArrow_; }

 private:
  SingleRoomScene(SingleServices& services, int size, bool noClock);
  void build();
  void drawChrome();
  void drawPlayer(double panelLeft, double panelTop);
  void startOpenRooms();

  // SingleGameView
  void drawBoard(const Grid& grid, const BoardLook& look) override;
  void cleanGrid() override;
  void turnFaceUp(TileAddress tile, int flipMs) override { board_.turnFaceUp(tile, flipMs); }
  void turnFaceDown(TileAddress a, TileAddress b, int flipMs) override { board_.turnFaceDown(a, b, flipMs); }
  void peek(int durationMs) override { board_.peek(game_->grid(), durationMs); }
  void markMatch(TileAddress a, TileAddress b, int delayMs) override { effects_.markMatch(a, b, delayMs); }
  void startAnimations(TileAddress a, TileAddress b) override { effects_.startAnimations(a, b); }
  void shrinkAway(TileAddress a, TileAddress b, int delayMs) override { effects_.shrinkAway(a, b, delayMs); }
  void blastOff(TileAddress a, TileAddress b) override { effects_.blastOff(a, b); }
  void beamsOn(TileAddress a, TileAddress b) override { effects_.beamsOn(a, b); }
  void beamsOff(TileAddress, TileAddress) override { effects_.beamsOff(); }
  void removeContents(TileAddress a, TileAddress b) override { effects_.removeContents(a, b); }
  void risePoints(TileAddress tile, int value) override { effects_.risePoints(tile, value); }
  void showScore(int shownScore) override;
  void showTime(const std::string& text) override;
  void popCount(int number) override { effects_.popCount(countLayer_, number); }
  void showEndPanel(const EndPanelInfo& info, int delayMs) override;
  void hideEndPanel(std::function<void()> done) override { endPanel_.hide(std::move(done)); }
  void removeEndPanel() override;
  // The title fades out while the open rooms' avatars stand over it, and back when none do.
  void showTitle(bool shown);

  // SingleGameHost
  int playSound(SoundEffect sound) override;
  void stopChannel(int channel) override { services_.stopChannel(channel); }
  void playGameMusic() override { services_.playMusic(services_.singleMusic()); }
  engine::Json storedValue(const std::string& key) override { return services_.getValue(key); }
  void storeBestTime(const std::string& key, int seconds) override;

  SingleServices& services_;
  const int size_;
  const bool noClock_;
  const double w_;
  const double h_;
  engine::TweenSet tweens_;
  engine::Ref<engine::Text> title_;               // makes way for the open rooms' avatars
  static constexpr double kStripUnderTint = 0.3;  // as dark as the end panel's tint makes the rest
  // Back to front.
  engine::Ref<engine::Group> baseLayer_ = engine::Group::make();
  engine::Ref<engine::Group> boardLayer_ = engine::Group::make();
  engine::Ref<engine::Group> tintLayer_ = engine::Group::make();
  engine::Ref<engine::Group> arrowLayer_ = engine::Group::make();
  engine::Ref<engine::Group> stripLayer_ = engine::Group::make();
  engine::Ref<engine::Group> countLayer_ = engine::Group::make();
  engine::Ref<engine::Group> panelLayer_ = engine::Group::make();

  engine::Ref<engine::Button> backArrow_;
  std::unique_ptr<OpenRooms> openRooms_;
  engine::Ref<engine::Text> scoreText_;
  engine::Ref<engine::Text> timeText_;
  engine::Ref<engine::Rect> tint_;
  SingleBoardView board_;
  SingleEffects effects_;
  SingleEndPanel endPanel_;
  std::unique_ptr<SingleGame> game_;
  bool left_ = false;
  engine::Scope scope_;
};

}  // namespace quarrimo
