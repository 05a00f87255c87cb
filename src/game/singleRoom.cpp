/*
 * Builds the practice screen in layers and joins the game's rules to the board, the effects, the
 * end panel and the application's services. Taps on the board go to SingleGame, which calls back
 * through the two private interfaces to draw, play sounds and keep the best time. Leaving goes
 * through leaveFor, which asks for the scene change; onExit then stops the game and drops the
 * callbacks.
 */
#include "src/game/singleRoom.hpp"
#include "src/ui/textOverArt.hpp"

#include "src/app/calmEffects.hpp"
#include "src/app/sceneNames.hpp"
#include "src/game/openRooms.hpp"
#include "src/game/singleRules.hpp"
#include "src/game/singleScene.hpp"

namespace quarrimo {

namespace {
using engine::ReferencePoint;
}  // namespace

engine::Ref<engine::Group> SingleRoomScene::create(SingleServices& services, const engine::Json& params) {
  int size = 4;
  // Compared as a number, so 6 and 6.0 both choose the large board, while the text "6" keeps 4.
  if (params.is_object() && params.contains("size") && params["size"].is_number() && params["size"].get<double>() == 6)
    size = 6;
  const bool noClock = params.is_object() && params.value("noClock", false) == true;
  auto scene = engine::Ref<SingleRoomScene>(new SingleRoomScene(services, size, noClock));
  scene->build();
  return scene;
}

// Members are initialised in the header's order, whatever the order here. The layers, tweens_, w_
// and h_ must stay declared above board_, effects_ and endPanel_, which are built from them, and
// board_ above effects_.
SingleRoomScene::SingleRoomScene(SingleServices& services, int size, bool noClock)
    : services_(services),
      size_(size),
      noClock_(noClock),
      w_(services.runtime().width()),
      h_(services.runtime().height()),
      tweens_(services.runtime().tweens()),
      board_(boardLayer_, tweens_, w_, h_),
      effects_(board_, tweens_, services.runtime().fontMetrics(), services.fontDef(), w_, h_),
      endPanel_(panelLayer_, tweens_, services.runtime().fontMetrics(), services.fontDef(), w_, h_,
                [&services](const std::string& label, double width, std::function<void()> onRelease) {
                  return services.standardButton("playAgainBtn", label, width, 18, std::move(onRelease));
                }) {}

// The game cancels its timers as it goes; the application's services may already be gone when
// the runtime takes the last scene down, so nothing here calls them.
SingleRoomScene::~SingleRoomScene() = default;

// Null means no strip, which startOpenRooms and onExit test for. Destroying a unique_ptr to
// OpenRooms needs the complete type, so the body belongs where openRooms.hpp is included.
std::unique_ptr<OpenRooms> SingleServices::openRooms(OpenRoomsSite) { return nullptr; }

void SingleRoomScene::build() {
  id = sceneNames::kSingleRoom;
  services_.setKeepAwake(true);
  // Insertion order is drawing order. The strip lies above the tint and so is dimmed through its
  // own alpha when the end panel shows.
  for (const auto& layer : {baseLayer_, boardLayer_, tintLayer_, arrowLayer_, stripLayer_, countLayer_, panelLayer_})
    insert(layer);
  drawChrome();

  game_ = std::make_unique<SingleGame>(size_, services_.runtime().timers(), services_.runtime().clock(),
                                       services_.random(), services_.simComm(), static_cast<SingleGameView&>(*this),
                                       static_cast<SingleGameHost&>(*this));
  game_->setNoClock(noClock_);
  effects_.setCalm(services_.getValue(kCalmEffectsKey) == true);
  // begin() calls back into drawBoard and peek, and peek reads game_->grid(), so game_ must be
  // assigned first and the game cannot start in its own constructor.
  game_->begin();
  startOpenRooms();

  services_.setBackButton(scope_.bind([this] { leaveFor(engine::Json{}, sceneNames::kSingle); }));
}

void SingleRoomScene::drawChrome() {
  auto background = engine::Image::make("images/bg-ingame.png", 380, 570);
  background->placeAt(ReferencePoint::Center, w_ / 2, h_ / 2);
  baseLayer_->insert(background);

  // The arrow sits above the end tint so that it can be tapped while the end panel shows.
  backArrow_ = makeBackArrow(
      services_.runtime().input(),
      [this] {
        services_.playSound(SoundEffect::tapSound);
        leaveFor(engine::Json{}, sceneNames::kSingle);
      },
      scope_);
  arrowLayer_->insert(backArrow_);

  const auto metrics = services_.runtime().fontMetrics();
  auto title = engine::Text::make(std::string("SINGLE PLAYER ") + (size_ == 6 ? "(HARD)" : "(EASY)"),
                                  services_.fontDef(), 20, metrics);
  title->color = engine::Color::rgb255(255, 150, 40);
  outlineOverArt(*title);
  title->placeAt(ReferencePoint::TopCenter, w_ / 2 + 10, 10);
  title->id = "singleRoomTitle";
  baseLayer_->insert(title);
  title_ = title;

  const double panelTop = scorePanelTop(h_);
  auto panel = engine::Image::make("images/leaderboard.png", SCORE_PANEL_WIDTH, SCORE_PANEL_HEIGHT);
  panel->placeAt(ReferencePoint::Center, w_ / 2, panelTop + SCORE_PANEL_HEIGHT / 2);
  baseLayer_->insert(panel);
  const double panelLeft = w_ / 2 - SCORE_PANEL_WIDTH / 2;
  drawPlayer(panelLeft, panelTop);

  const double labelTop = panelTop + 10;  // the name's top
  const auto text = [&](const std::string& s, ReferencePoint p, double x, double y) {
    auto t = engine::Text::make(s, services_.fontDef(), 20, metrics);
    t->color = engine::Color::black();
    t->placeAt(p, x, y);
    baseLayer_->insert(t);
    return t;
  };
  auto scoreLabel = text("Score", ReferencePoint::TopLeft, w_ / 2 + 25, labelTop);
  scoreText_ = text("0", ReferencePoint::TopCenter, w_ - 50, labelTop);
  scoreText_->id = "score";
  const double timeTop = scoreLabel->contentBounds().yMax + 20;
  if (!noClock_) {  // without a clock no time is shown at all
    text("Time", ReferencePoint::TopLeft, w_ / 2 + 25, timeTop);
    timeText_ = text(formatClock(0), ReferencePoint::TopCenter, w_ - 50, timeTop);
    timeText_->id = "time";
  }
}

void SingleRoomScene::drawPlayer(double panelLeft, double panelTop) {
  const PlayerLook player = services_.player();
  auto name = engine::Text::make(player.name, services_.fontDef(), 20, services_.runtime().fontMetrics());
  name->color = engine::Color::rgb255(0, 150, 140);
  // Too long a name is made smaller, never cut.
  const double widest = SCORE_PANEL_WIDTH / 2 + 20;
  while (name->width() > widest && name->size() > 1) name->setSize(name->size() - 1);
  name->placeAt(ReferencePoint::TopLeft, panelLeft + 10, panelTop + 10);
  name->id = "playerName";
  baseLayer_->insert(name);

  if (!player.avatarId) return;
  const engine::Bounds nameBox = name->contentBounds();
  const double cx = nameBox.center().x;
  // A gap of 8 plus half of the 54 square: a name ending at y = 400 puts the centre at 435 and the
  // square from 408 to 462.
  const double cy = nameBox.yMax + 8 + 27;
  auto square = engine::RoundedRect::make(54, 54, 4);
  square->fill = services_.avatarBackground(player.backgroundId);
  square->placeAt(ReferencePoint::Center, cx, cy);
  baseLayer_->insert(square);
  auto picture = engine::Image::make("images/avatars/AV" + std::to_string(*player.avatarId) + "a.png", 50, 50);
  picture->placeAt(ReferencePoint::Center, cx, cy);
  picture->id = "playerAvatar";
  baseLayer_->insert(picture);
}

// Hands over backArrow_, so drawChrome must have made it by now. The title comes back when the
// number of shown avatars drops to 0.
void SingleRoomScene::startOpenRooms() {
  openRooms_ = services_.openRooms(
      OpenRoomsSite{stripLayer_, backArrow_, size_,
                    scope_.bind([this](const engine::Json& params) { leaveFor(params, sceneNames::kMultiRoom); }),
                    scope_.bind([this](size_t shown) { showTitle(shown == 0); })});
  if (openRooms_) openRooms_->start();
}

void SingleRoomScene::drawBoard(const Grid& grid, const BoardLook& look) {
  board_.draw(grid, look, scope_.bind([this](TileAddress t) { game_->tap(t); }));
  // Each deal gets a fresh tint, hidden until the end panel's callback shows it; the old one is
  // taken out first so that two never darken the screen together.
  if (tint_) tint_->removeSelf();
  tint_ = engine::Rect::make(380, 570);
  tint_->fill = engine::Color::rgb255(0, 0, 0, 180);
  tint_->placeAt(ReferencePoint::Center, w_ / 2, h_ / 2);
  tint_->isVisible = false;
  tint_->id = "endTint";
  tintLayer_->insert(tint_);
}

void SingleRoomScene::cleanGrid() {
  // endGame cancels offBeamsTimer with the other named timers, so beams still lit at that point
  // are put out here.
  effects_.beamsOff();
  board_.clean();
}

void SingleRoomScene::showScore(int shownScore) { scoreText_->setText(std::to_string(shownScore)); }

void SingleRoomScene::showTime(const std::string& text) {
  // Null in a practice without a clock, yet newRound still sends a time.
  if (timeText_) timeText_->setText(text);
}

void SingleRoomScene::showEndPanel(const EndPanelInfo& info, int delayMs) {
  // Both callbacks end with scope_, so a panel still waiting out its delay cannot reach the game
  // after onExit.
  endPanel_.show(info, delayMs, scope_.bind([this] { game_->playAgain(); }), scope_.bind([this] {
    if (tint_) tint_->isVisible = true;
    // The avatars can still be tapped, but they look as far back as the rest.
    stripLayer_->alpha = kStripUnderTint;
  }));
}

void SingleRoomScene::removeEndPanel() {
  endPanel_.remove();
  if (tint_) tint_->removeSelf();
  tint_.reset();
  stripLayer_->alpha = 1;
}

void SingleRoomScene::showTitle(bool shown) {
  if (!title_) return;
  // A fade still running the other way would fight the new one over alpha.
  services_.runtime().tweens().cancelAllOf(*title_);
  engine::TweenParams p;
  p.alpha = shown ? 1 : 0;
  p.time = 300;
  tweens_.to(title_, p);
}

int SingleRoomScene::playSound(SoundEffect sound) { return services_.playSound(sound); }

void SingleRoomScene::storeBestTime(const std::string& key, int seconds) {
  services_.setValue(key, seconds);
  services_.saveData();
}

void SingleRoomScene::leaveFor(const engine::Json& params, const std::string& scene) {
  if (left_) return;
  // A refused change leaves left_ false, so a later tap can try again.
  left_ = services_.gotoScene(params, scene, "fade");
}

void SingleRoomScene::onExit() {
  // Set first, so that a late tap or back press cannot ask for a second scene change.
  left_ = true;
  services_.setKeepAwake(false);
  services_.playMusic(std::nullopt);
  // Runs while the services are still usable, because stop() may silence the count-down through
  // them; the destructor makes no such call.
  game_->stop();  // the count sound, the game's timers and its score timers
  tweens_.cancelAll();
  if (openRooms_) openRooms_->stop();  // ends its room-layer subscriptions
  stripLayer_->removeAll();            // the open rooms' avatars
  services_.setBackButton(nullptr);
  scope_.reset();
  engine::Group::onExit();
}

}  // namespace quarrimo
