/*
 * Builds the demo's whole scene as one group and returns it. Each object is made, placed by fixed
 * coordinates and inserted, with backings ahead of what lies on them: the background first, the
 * paper before its text, a list row before its label. The runtime supplies the font metrics,
 * tweens, input, timers and clock that the texts and the moving or interactive parts need. The
 * text field differs: it goes to the runtime's native layer instead of the group, and only when
 * there is a keyboard.
 */
#include "demo_scene.hpp"

#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/display/text.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"

namespace demo {
using namespace engine;

namespace {

// A small picture made here rather than taken from the assets: SVG text as the image's path.
const char* const kStarSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40' viewBox='0 0 40 40'>"
    "<polygon points='20,2 25,15 39,15 28,24 32,38 20,30 8,38 12,24 1,15 15,15' "
    "fill='#ffd21f' stroke='#b06000' stroke-width='2'/></svg>";

}  // namespace

Ref<Group> makeDemoScene(Runtime& rt, const std::shared_ptr<Keyboard>& keyboard, const Json& params) {
  auto scene = Group::make();
  auto metrics = rt.fontMetrics();

  // Background art is larger than the screen, so it fills the letterbox bars too.
  auto bg = Image::make("images/bg-main1.png", 380, 570);
  // Centred on 160,240, the picture spans x from -30 to 350 and y from -45 to 525.
  bg->placeAt(ReferencePoint::Center, 160, 240);
  scene->insert(bg);

  // The checks must run in this order, as the value is read only once it is known to exist and be
  // a string. DemoApp::start passes nullptr, which is not an object, so the title falls back to
  // the default.
  const std::string titleText = params.is_object() && params.contains("title") && params["title"].is_string()
                                    ? params["title"].get<std::string>()
                                    : "Engine demo";
  auto title = Text::make(titleText, "HoboStd", 30, metrics);
  title->id = "title";
  title->color = Color::white();
  title->placeAt(ReferencePoint::TopCenter, 160, 12);
  scene->insert(title);

  auto rect = Rect::make(60, 40);
  rect->fill = Color::rgb255(220, 40, 40);
  rect->x = 16;
  rect->y = 62;
  scene->insert(rect);

  auto box = RoundedRect::make(120, 44, 12);
  box->fill = Color::rgb255(40, 160, 230);
  box->stroke = Color::white();
  box->strokeWidth = 3;
  box->x = 92;
  box->y = 60;
  scene->insert(box);

  auto turned = Rect::make(40, 40);
  turned->fill = Color::rgb255(120, 220, 80, 200);
  // With the centre as reference point, x and y name the middle of the square and it turns about
  // that middle.
  turned->setReferencePoint(ReferencePoint::Center);
  turned->x = 250;
  turned->y = 82;
  turned->rotation = 30;
  scene->insert(turned);
  TweenParams spin;
  // From 30 to 390 is 360 degrees, one full turn, so the square ends at the angle it started from.
  spin.rotation = 390;
  spin.time = 4000;
  rt.tweens().to(turned, spin);

  auto zigzag = Line::make(std::vector<Point>{{16, 124}, {56, 112}, {96, 132}, {136, 112}, {176, 124}});
  zigzag->color = Color::rgb255(255, 240, 120);
  zigzag->strokeWidth = 3;
  scene->insert(zigzag);

  auto gem = Image::make("images/Ruby.png", 40, 40);
  gem->x = 190;
  gem->y = 106;
  scene->insert(gem);
  auto star = Image::make(kStarSvg, 40, 40);
  star->x = 236;
  star->y = 106;
  scene->insert(star);
  auto missing = Image::make("images/no-such-picture.png", 20, 20);
  missing->x = 284;
  missing->y = 116;
  scene->insert(missing);

  auto casual =
      Text::make("Texts wrap to a width and keep their alignment, in any font of the map.", "AppleCasual", 15, metrics);
  casual->setWrapWidth(180);
  casual->align = TextAlign::Center;
  casual->color = Color::rgb255(30, 30, 60);
  // The height is read after the wrap width is set, because wrapping decides how many lines there
  // are. The extra 12 leaves 6 above and below the text, and 196 is the wrap width of 180 plus 8
  // on each side.
  auto paper = RoundedRect::make(196, casual->height() + 12, 8);
  paper->fill = Color::rgb255(255, 255, 240, 230);
  paper->x = 16;
  paper->y = 156;
  scene->insert(paper);
  casual->x = 24;
  casual->y = 162;
  scene->insert(casual);

  auto sheet = SpriteSheet::make("images/sprites/supergem1.png", 150, 150, 16);
  auto sprite = Sprite::make(sheet);
  sprite->xScale = sprite->yScale = 0.5;
  sprite->x = 226;
  sprite->y = 150;
  sprite->play();
  scene->insert(sprite);

  // A button that counts its presses.
  auto count = std::make_shared<int>(0);
  Button::Options bo;
  bo.id = "demoBtn";
  bo.defaultImage = "images/btn_up_ios.png";
  bo.overImage = "images/btn_down_ios.png";
  bo.width = 180;
  // The 1480.0 keeps the division in floating point: about 47.74, where integers would give 47.
  bo.height = 1480.0 / 31;
  bo.label = "Press me";
  bo.font = "HoboStd";
  bo.size = 18;
  bo.labelColor = Color::white();
  bo.emboss = true;
  auto button = Button::make(rt.input(), bo, metrics);
  button->placeAt(ReferencePoint::TopCenter, 114, 236);
  // The button keeps its release callback, so a strong pointer captured there would make the
  // button own itself and never be freed.
  std::weak_ptr<Button> weakButton = button;
  // The counter is shared because the callback outlives this function. It is raised before use, so
  // the first press shows "Pressed 1".
  button->setOnRelease([weakButton, count](const ButtonEvent&) {
    if (auto b = weakButton.lock()) b->setLabel("Pressed " + std::to_string(++*count));
  });
  scene->insert(button);

  ScrollView::Options so;
  so.id = "demoList";
  so.left = 16;
  so.top = 292;
  so.width = 196;
  so.height = 140;
  so.background = Color::rgb255(0, 0, 0, 90);
  auto list = ScrollView::make(rt.input(), rt.timers(), rt.clock(), so);
  for (int i = 0; i < 12; ++i) {
    auto row = RoundedRect::make(184, 30, 6);
    row->fill = i % 2 ? Color::rgb255(250, 250, 250) : Color::rgb255(225, 235, 250);
    row->x = 6;
    // Rows are 30 high and 34 apart, leaving gaps of 4. The twelfth starts at 6 + 11 * 34 = 380
    // and ends at 410, well past the view's height of 140, so there is something to scroll.
    row->y = 6 + i * 34;
    list->insertContent(row);
    auto label = Text::make("Row " + std::to_string(i + 1), "HelveticaRoundedLTStd-Bd", 14, metrics);
    label->color = Color::rgb255(40, 40, 40);
    // 21 is the middle of the first row, 6 + 15, so the label stays centred on its row as both
    // move by 34.
    label->placeAt(ReferencePoint::CenterLeft, 16, 21 + i * 34);
    list->insertContent(label);
  }
  scene->insert(list);

  auto hint = Text::make("Drag the list; tap the field and type.", "Helvetica", 11, metrics);
  hint->color = Color::white();
  hint->placeAt(ReferencePoint::BottomCenter, 160, 474);
  scene->insert(hint);

  if (keyboard) {
    TextField::Options fo;
    fo.id = "demoField";
    fo.left = 222;
    fo.top = 300;
    fo.width = 86;
    fo.height = 26;
    fo.placeholder = "name";
    fo.size = 14;
    // Native fields lie above everything, in the runtime's native layer. The demo has one
    // scene for the whole run, so the field stays until the end.
    TextField::make(keyboard, rt.nativeLayer(), fo, metrics);
  }
  return scene;
}

}  // namespace demo
