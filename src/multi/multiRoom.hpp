#pragma once
// The scene "multiRoom": the shared game. The server deals and decides; the rules (multiGame)
// turn tiles, report matches, take the pairs that the server broadcasts off the board, run the
// power-ups and the results between games; this screen draws what they ask.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "engine/core/timers.hpp"
#include "src/app/scene.hpp"
#include "src/multi/multiBoardView.hpp"
#include "src/multi/multiEffects.hpp"
#include "src/multi/multiGame.hpp"
#include "src/multi/multiGameState.hpp"
#include "src/multi/multiResultsPanel.hpp"
#include "src/multi/multiScoreList.hpp"
#include "src/multi/multiStatusPanel.hpp"

namespace quarrimo {

engine::Ref<engine::Group> makeMultiRoom(App& app, const engine::Json& params);

namespace multi {

// The screen: the layers, the board view, the effects, the score list and the panels, drawn as
// the game (multiGame) asks; room messages are handed to the game.
class MultiRoom final : public Scene, private MultiGameView, private MultiGameHost {
 public:
  static engine::Ref<MultiRoom> make(App& app, const engine::Json& params);
  ~MultiRoom() override;

  // For tests and tools.
  const MultiGame& game() const { return *game_; }
  const std::optional<MultiBoard>& board() const { return game_->board(); }
  const PlayerList& players() const { return game_->players(); }
  bool running() const { return game_->running(); }
  bool previewing() const { return game_->previewing(); }
  int flipTime() const { return game_->flipTime(); }
  using Slot = multi::Slot;
  const std::optional<Slot>& firstSlot() const { return game_->firstSlot(); }
  const std::optional<Slot>& secondSlot() const { return game_->secondSlot(); }
  // A tap on the cover of a cell, as a finger would make it.
  void tapTile(int row, int col) { game_->tap(row, col); }
  // The connection dropped and has not answered again yet.
  bool reconnecting() const { return reconnecting_ != nullptr; }

 private:
  MultiRoom(App& app, engine::Json params);
  void start();

  // --- a dropped connection ---
  void connectionLost();
  void connectionBack();

  // --- leaving ---
  void leaveScene(std::optional<std::string> target = std::nullopt, engine::Json params = nullptr);
  void onLeave() override;

  // --- MultiGameView ---
  void drawBoard(const MultiBoard& board, int junkPicture, int texture) override;
  void removeBoard() override { view_->clean(); }
  void releaseSheets() override { view_->releaseSheets(); }
  void dimBoard(bool dimmed) override;
  void previewTile(int row, int col, int durationMs, std::function<void()> coveredAgain) override {
    view_->previewTile(row, col, durationMs, std::move(coveredAgain));
  }
  void cancelTile(int row, int col) override { view_->cancelTile(row, col); }
  void turnUp(int row, int col, int flipMs) override { view_->turnUp(row, col, flipMs); }
  void narrowContent(int row, int col, int flipMs) override { view_->narrowContent(row, col, flipMs); }
  void coverBack(int row, int col, int flipMs, std::function<void()> done) override {
    view_->coverBack(row, col, flipMs, std::move(done));
  }
  void fadeOut(int row, int col) override { view_->fadeOut(row, col); }
  void removeCover(int row, int col) override { view_->removeCover(row, col); }
  void shrinkContent(int row, int col, int delayMs) override { view_->shrinkContent(row, col, delayMs); }
  void mark(int row, int col, const MarkLook& look, int delayMs) override { view_->mark(row, col, look, delayMs); }
  void hideFlame(int row, int col) override;
  void cancelAnimations() override { tweens_.cancelAll(); }
  void rocketLaunch(int row, int col) override { effects_->rocketLaunch(row, col); }
  void lampBeam(int row, int col) override { effects_->lampBeam(row, col); }
  void removeBeams() override { effects_->removeBeams(); }
  void removeItem(int row, int col) override { effects_->removeItem(row, col); }
  void startItemAnimation(int row, int col) override { effects_->startItemAnimation(row, col); }
  void lightFuse(int row, int col) override { effects_->lightFuse(row, col); }
  void explode(int row, int col) override { effects_->explode(row, col); }
  void flame(int row, int col) override { effects_->flame(row, col); }
  void risePoints(int row, int col, int value) override { effects_->risePoints(row, col, value); }
  void popCount(int number) override { effects_->popCount(countLayer_, number); }
  void clearCounts() override { countLayer_->removeAll(); }
  void layoutPlayers(const std::vector<MultiPlayer>& players, int64_t me) override { scores_->layout(players, me); }
  void showScore(int64_t userId, int shown) override { scores_->showScore(userId, shown); }
  void undimScores() override { scores_->undimAll(); }
  void newStatusPanel() override;
  bool hasStatusPanel() const override { return status_ != nullptr; }
  void showStarting() override {
    if (status_) status_->showStarting();
  }
  void showInProgress() override {
    if (status_) status_->showInProgress();
  }
  void showWaiting() override {
    if (status_) status_->showWaiting();
  }
  void showNewRound(int seconds) override {
    if (status_) status_->showNewRound(seconds);
  }
  void setSecondsLeft(int seconds) override {
    if (status_) status_->setSecondsLeft(seconds);
  }
  void stopDots() override {
    if (status_) status_->stopDots();
  }
  void shrinkStatusAway(int64_t delayMs, int64_t durationMs) override;
  void removeStatusPanel() override { status_.reset(); }
  void showResults(const ResultsTitle& title, const std::vector<MultiPlayer>& sorted, int64_t me) override;
  bool hasResults() const override { return results_ != nullptr; }
  void showResultsCount(int seconds) override {
    if (results_) results_->showCount(seconds);
  }
  void slideResultsAway(std::function<void()> done) override {
    if (results_) results_->slideAway(std::move(done));
  }
  void removeResults() override { results_.reset(); }

  // --- MultiGameHost ---
  int playSound(Sounds::Effect effect) override { return app_.sounds().playSound(effect); }
  void stopChannel(int channel) override;
  void leaveRoom() override { leaveScene(); }
  void leftBehind() override;
  int sceneCounter() const override { return app_.navigation().MULTI_ROOM_SCENE_ID; }

  engine::Json params_;
  int size_ = 4;
  std::string source_;

  engine::Ref<engine::Group> boardLayer_, statusLayer_, resultsLayer_, countLayer_;
  std::unique_ptr<multi::MultiBoardView> view_;
  std::unique_ptr<multi::MultiEffects> effects_;
  std::unique_ptr<multi::MultiScoreList> scores_;
  std::unique_ptr<multi::MultiStatusPanel> status_;
  std::unique_ptr<multi::MultiResultsPanel> results_;
  // After the drawing parts: the game's callbacks reach them until it goes.
  std::unique_ptr<MultiGame> game_;
  bool leaving_ = false;
  engine::ListenerId resumeListener_ = 0;
  engine::Ref<engine::Group> reconnecting_;  // the kind line while the connection is gone
  engine::TimerId giveUp_ = 0;
};

}  // namespace multi
}  // namespace quarrimo
