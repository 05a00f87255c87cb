/*
 * Checks the display objects by building small trees in memory and asking them for bounds, hits,
 * text sizes and frames. The placement tests set reference points, scales and rotations and
 * compare the boxes in content coordinates, where y grows downwards. The tree tests look at child
 * order and ownership, and the hit and find tests share a fixture with two overlapping rects.
 * Sprites get their time as plain millisecond values passed in by the test, so nothing here waits
 * on a clock; the first pass after play() just notes the time, and later passes move the frame.
 */
#include <gtest/gtest.h>

#include "engine/display/find.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/display/text.hpp"

namespace engine {
namespace {

// Takes the edges in the order left, top, right, bottom, not as a position and a size. The small
// tolerance is for rotated boxes, whose edges come out of sines and cosines.
void expectBounds(const Bounds& b, double l, double t, double r, double bo) {
  EXPECT_NEAR(b.xMin, l, 1e-9);
  EXPECT_NEAR(b.yMin, t, 1e-9);
  EXPECT_NEAR(b.xMax, r, 1e-9);
  EXPECT_NEAR(b.yMax, bo, 1e-9);
}

struct PlaceCase {
  ReferencePoint point;
  double left, top;  // expected top-left of a 40 x 20 rect placed at (100, 50)
};

TEST(Placement, EveryReferencePointPutsThatPointAtXY) {
  // The expected corner is (100, 50) less the reference point's offset in the rect: BottomRight
  // lies at (40, 20), which gives 100 - 40 = 60 and 50 - 20 = 30.
  const PlaceCase cases[] = {
      {ReferencePoint::TopLeft, 100, 50},    {ReferencePoint::TopCenter, 80, 50},
      {ReferencePoint::TopRight, 60, 50},    {ReferencePoint::CenterLeft, 100, 40},
      {ReferencePoint::Center, 80, 40},      {ReferencePoint::CenterRight, 60, 40},
      {ReferencePoint::BottomLeft, 100, 30}, {ReferencePoint::BottomCenter, 80, 30},
      {ReferencePoint::BottomRight, 60, 30},
  };
  for (const auto& c : cases) {
    auto r = Rect::make(40, 20);
    r->placeAt(c.point, 100, 50);
    // Without the trace, a failure in the loop would not tell which reference point it belongs to.
    SCOPED_TRACE(static_cast<int>(c.point));
    expectBounds(r->contentBounds(), c.left, c.top, c.left + 40, c.top + 20);
  }
}

TEST(Placement, ScaleAndRotationTurnAboutTheReferencePoint) {
  auto r = Rect::make(40, 20);
  r->placeAt(ReferencePoint::Center, 100, 100);
  r->xScale = 0.5;
  // Half of 40 is 20, spread evenly about x = 100, so 90 to 110; the height of 20 is unscaled.
  expectBounds(r->contentBounds(), 90, 90, 110, 110);
  r->xScale = 1;
  r->rotation = 90;  // clockwise on screen: the 40-wide side now runs down
  expectBounds(r->contentBounds(), 90, 80, 110, 120);
  // Rotation is clockwise: the top-left corner goes to the top-right.
  Point tl = r->localToContent({0, 0});
  // The corner lies (-20, -10) from the centre. A clockwise quarter turn with y downwards makes
  // (x, y) into (-y, x), here (10, -20), so it lands on (110, 80).
  EXPECT_NEAR(tl.x, 110, 1e-9);
  EXPECT_NEAR(tl.y, 80, 1e-9);

  auto tlRect = Rect::make(40, 20);  // top-left reference: scaling keeps the left edge
  tlRect->x = 10;
  tlRect->xScale = 0.0001;
  EXPECT_NEAR(tlRect->contentBounds().xMin, 10, 1e-9);
}

TEST(Placement, SetReferencePointKeepsTheObjectInPlace) {
  auto r = Rect::make(40, 20);
  r->placeAt(ReferencePoint::TopLeft, 10, 10);
  r->xScale = 2;
  Bounds before = r->contentBounds();
  // x and y hold the position of the reference point, so they must change when another point is
  // chosen, or the rect would jump. The vertical scale is 1, so y becomes 10 + 20 = 30.
  r->setReferencePoint(ReferencePoint::BottomRight);
  expectBounds(r->contentBounds(), before.xMin, before.yMin, before.xMax, before.yMax);
  EXPECT_DOUBLE_EQ(r->x, 90);  // 10 + 2 * 40
  EXPECT_DOUBLE_EQ(r->y, 30);
}

TEST(Placement, NestedGroupsComposeTheirTransforms) {
  auto outer = Group::make();
  outer->x = 100;
  outer->y = 200;
  outer->xScale = 2;
  outer->yScale = 2;
  auto inner = Group::make();
  inner->x = 10;
  inner->y = 5;
  inner->alpha = 0.5;
  outer->insert(inner);
  auto r = Rect::make(10, 10);
  r->placeAt(ReferencePoint::Center, 0, 0);
  r->alpha = 0.5;
  inner->insert(r);
  // From the inside out: centred on 0 the rect spans -5 to 5, inner's offset makes that 5 to 15 by
  // 0 to 10, and outer doubles it and adds (100, 200).
  expectBounds(r->contentBounds(), 110, 200, 130, 220);
  // The way back undoes the same steps: (120, 210) is (10, 5) in outer and (0, 0) in inner. That
  // is the rect's centre, which is (5, 5) counted from its own top-left corner.
  Point back = r->contentToLocal({120, 210});
  EXPECT_NEAR(back.x, 5, 1e-9);
  EXPECT_NEAR(back.y, 5, 1e-9);
  EXPECT_DOUBLE_EQ(r->effectiveAlpha(), 0.25);
  expectBounds(outer->localBounds(), 5, 0, 15, 10);  // the child's box in outer's coordinates
}

// A group's reference point is frozen when set: adding children afterwards does not move it.
TEST(Placement, GroupReferencePointIsFrozenWhenSet) {
  auto g = Group::make();
  auto a = Rect::make(100, 100);
  g->insert(a);
  g->placeAt(ReferencePoint::Center, 160, 240);
  expectBounds(a->contentBounds(), 110, 190, 210, 290);
  // The new child widens the group to 0..310. Were the centre worked out again, it would move from
  // 50 to 155 and push `a` 105 to the left.
  auto b = Rect::make(10, 10);
  b->x = 300;
  g->insert(b);
  expectBounds(a->contentBounds(), 110, 190, 210, 290);
}

TEST(Placement, CentredTextStaysCentredWhenItsTextChanges) {
  auto t = Text::make("ab", "Helvetica", 20);
  t->placeAt(ReferencePoint::TopCenter, 160, 10);
  EXPECT_DOUBLE_EQ(t->contentBounds().center().x, 160);
  // Unlike a group, a text works out its reference point again when its size changes. The width
  // check below makes sure that the longer text was really measured anew.
  t->setText("a much longer text");
  EXPECT_DOUBLE_EQ(t->contentBounds().center().x, 160);
  EXPECT_GT(t->contentWidth(), 100);
}

TEST(Tree, InsertMovesRemoveDetachesAndOrderCanChange) {
  auto a = Group::make();
  auto b = Group::make();
  auto r1 = Rect::make(1, 1), r2 = Rect::make(1, 1), r3 = Rect::make(1, 1);
  a->insert(r1);
  a->insert(r2);
  // The order from the bottom up is now r3, r1, r2. Index 0 is the bottom, and a plain insert puts
  // the child on top.
  a->insert(0, r3);  // bottom
  EXPECT_EQ(a->indexOf(*r3), 0);
  EXPECT_EQ(a->indexOf(*r2), 2);
  b->insert(r3);  // moves
  EXPECT_EQ(a->numChildren(), 2u);
  EXPECT_EQ(r3->parent(), b);
  r1->toFront();
  EXPECT_EQ(a->child(1), r1);
  r1->toBack();
  EXPECT_EQ(a->child(0), r1);
  // r2 is already in this group, so it is moved and not added twice; an index that is too large is
  // cut down to the end.
  a->insert(5, r2);  // reinsert at an index past the end: on top
  EXPECT_EQ(a->child(1), r2);
  r2->removeSelf();
  EXPECT_EQ(r2->parent(), nullptr);
  EXPECT_EQ(a->numChildren(), 1u);
  EXPECT_NO_THROW(r2->removeSelf());  // detached: nothing to do
}

TEST(Tree, CannotInsertAnAncestorOrNull) {
  auto a = Group::make();
  auto b = Group::make();
  a->insert(b);
  // A group placed inside its own descendant, or inside itself, would close the tree into a loop,
  // so the insert throws.
  EXPECT_THROW(b->insert(a), std::invalid_argument);
  EXPECT_THROW(a->insert(a), std::invalid_argument);
  EXPECT_THROW(a->insert(nullptr), std::invalid_argument);
}

TEST(Tree, ParentIsWeak) {
  auto r = Rect::make(1, 1);
  {
    // The test keeps the rect but lets go of the group at the end of the block. A child that owned
    // its parent would keep the group alive; here the parent reads as null and the rect becomes
    // its own root.
    auto g = Group::make();
    g->insert(r);
  }
  EXPECT_EQ(r->parent(), nullptr);
  EXPECT_EQ(r->treeRoot(), r.get());
}

// --- hit testing ---

struct HitFixture : ::testing::Test {
  // Both rects start at (0, 0) and front goes in last, so it covers back up to 50; between 50 and
  // 100 back lies free.
  Ref<Group> root = Group::make();
  Ref<Rect> back = Rect::make(100, 100);
  Ref<Rect> front = Rect::make(50, 50);
  void SetUp() override {
    back->id = "back";
    front->id = "front";
    root->insert(back);
    root->insert(front);
  }
};

TEST_F(HitFixture, TopmostFirstAndGroupsAfterTheirChildren) {
  auto hits = hitTest(root, {10, 10});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], front);
  EXPECT_EQ(hits[1], back);
  EXPECT_EQ(hits[2], root);
  hits = hitTest(root, {75, 75});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], back);
  // A group has no area of its own: where none of its children is hit, the root is not reported
  // either.
  EXPECT_TRUE(hitTest(root, {150, 150}).empty());
}

TEST_F(HitFixture, InvisibleAndTransparentObjectsAreNotHitUnlessHitTestable) {
  front->isVisible = false;
  EXPECT_EQ(topmostHit(root, {10, 10}), back);
  front->isVisible = true;
  front->alpha = 0;
  EXPECT_EQ(topmostHit(root, {10, 10}), back);
  // The flag overrides both reasons for being skipped, alpha 0 here and isVisible = false below.
  front->isHitTestable = true;
  EXPECT_EQ(topmostHit(root, {10, 10}), front);
  front->alpha = 1;
  front->isVisible = false;
  EXPECT_EQ(topmostHit(root, {10, 10}), front);
}

TEST_F(HitFixture, InvisibleGroupHidesItsChildrenAndAlphaZeroGroupToo) {
  auto g = Group::make();
  auto child = Rect::make(20, 20);
  g->insert(child);
  root->insert(g);
  EXPECT_EQ(topmostHit(root, {5, 5}), child);
  g->isVisible = false;
  EXPECT_EQ(topmostHit(root, {5, 5}), front);
  child->isHitTestable = true;  // an invisible group still hides it
  EXPECT_EQ(topmostHit(root, {5, 5}), front);
  // Shows the group and clears the child's flag again, so that the group's alpha is the one thing
  // left that can hide the child.
  g->isVisible = true;
  child->isHitTestable = false;
  g->alpha = 0;
  EXPECT_EQ(topmostHit(root, {5, 5}), front);
}

TEST_F(HitFixture, ClippingCutsOutWhatLiesOutside) {
  auto g = Group::make();
  g->x = 200;
  auto tall = Rect::make(50, 300);
  g->insert(tall);
  // The clip is in the group's own coordinates, so on screen it covers x 200 to 250 and y 0 to
  // 100. The point (210, 150) is inside the rect of height 300 but below the clip. The group's own
  // bounds are cut to the clip as well.
  g->setClip(Bounds::ofSize(0, 0, 50, 100));
  root->insert(g);
  EXPECT_EQ(topmostHit(root, {210, 50}), tall);
  EXPECT_EQ(topmostHit(root, {210, 150}), nullptr);
  EXPECT_DOUBLE_EQ(g->localBounds().height(), 100);
  // The mask's box takes the place of the clip, so y = 150 is inside again.
  g->setMask("images/mask-100.png", Bounds::ofSize(0, 0, 50, 200));
  EXPECT_EQ(topmostHit(root, {210, 150}), tall);
  EXPECT_EQ(g->maskImage(), "images/mask-100.png");
}

TEST_F(HitFixture, RotatedAndScaledObjectsAreHitOnTheirRealShape) {
  auto bar = Rect::make(100, 10);
  bar->placeAt(ReferencePoint::Center, 300, 300);
  bar->rotation = 90;
  root->insert(bar);
  // Turned, the bar covers x 295 to 305 and y 250 to 350. The second point, (340, 300), would hit
  // the bar as it lay before the turn.
  EXPECT_EQ(topmostHit(root, {300, 340}), bar);
  EXPECT_EQ(topmostHit(root, {340, 300}), nullptr);
  bar->xScale = 0;  // scaled to nothing: never hit
  EXPECT_EQ(topmostHit(root, {300, 300}), nullptr);
}

TEST_F(HitFixture, FindReturnsTheTopmostShownMatch) {
  auto t1 = Text::make("PLAY", "f", 10);
  auto t2 = Text::make("PLAY", "f", 10);
  t1->id = "label";
  t2->id = "label";
  root->insert(t1);
  root->insert(t2);
  EXPECT_EQ(findByText(root, "PLAY"), t2);
  EXPECT_EQ(findById(root, "label"), t2);
  // t2 was inserted last and so was found first; once it is transparent, the search goes on to the
  // match below it.
  t2->alpha = 0;
  EXPECT_EQ(findByText(root, "PLAY"), t1);
  EXPECT_EQ(findById(root, "label"), t1);
  back->isVisible = false;
  EXPECT_EQ(findById(root, "back"), nullptr);
  // findAllById also returns objects that are not shown, which findById passes over.
  EXPECT_EQ(findAllById(root, "back").size(), 1u);
  // The whole text has to match; a part of it is not enough.
  EXPECT_EQ(findByText(root, "PLA"), nullptr);
}

// --- text ---

TEST(TextMetricsFallback, MeasuresAndWraps) {
  FallbackFontMetrics m;
  auto one = m.measure("f", 20, "abcd");
  EXPECT_DOUBLE_EQ(one.width, 40);
  EXPECT_DOUBLE_EQ(one.height, 24);
  // "aaaa bbbb" has 9 characters with its space, so it needs 45 points: too wide for 44, while the
  // next case with 45 keeps it on one line.
  auto wrapped = m.measure("f", 10, "aaaa bbbb cccc", 44);  // 5 points a character
  EXPECT_EQ(wrapped.lines, (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
  auto fits = m.measure("f", 10, "aaaa bbbb cc", 45);  // exactly fits
  EXPECT_EQ(fits.lines, (std::vector<std::string>{"aaaa bbbb", "cc"}));
  // The first word needs 50 points and the limit is 20. It is not split but gets a line to itself.
  auto longWord = m.measure("f", 10, "abcdefghij x", 20);
  EXPECT_EQ(longWord.lines, (std::vector<std::string>{"abcdefghij", "x"}));
  auto breaks = m.measure("f", 10, "a\nb");
  EXPECT_EQ(breaks.lines.size(), 2u);
  // An empty text still has the height of one line.
  EXPECT_DOUBLE_EQ(m.measure("f", 10, "").height, 12);
  EXPECT_DOUBLE_EQ(m.measure("f", 10, "éé").width, 10);  // code points, not bytes
}

struct FixedMetrics final : FontMetrics {
  double perChar;
  explicit FixedMetrics(double w) : perChar(w) {}
  // Ignores the font and the wrap width and counts bytes, so its widths are easy to tell from
  // those of the fallback.
  TextMetrics measure(const std::string&, double size, const std::string& text, double) const override {
    return {perChar * text.size(), size, size, {text}};
  }
};

TEST(TextMetricsSlot, TextsFollowTheMetricsSwappedBehindTheSlot) {
  auto slot = std::make_shared<FontMetricsSlot>();
  auto t = Text::make("abc", "f", 10, slot);
  // A new slot measures as the fallback does: 3 * 5 = 15.
  EXPECT_DOUBLE_EQ(t->width(), 15);
  slot->set(std::make_shared<FixedMetrics>(7));
  // The text was not touched, so 3 * 7 = 21 shows that it does not hold on to its old size when
  // the metrics change.
  EXPECT_DOUBLE_EQ(t->width(), 21);
  // With a wrap width set, the text is as wide as that limit, not as its letters.
  t->setWrapWidth(100);
  EXPECT_DOUBLE_EQ(t->width(), 100);
}

// --- sprites ---

TEST(Sprites, SequencePlaysLoopsAndCompletes) {
  auto sheet = SpriteSheet::make("images/sprites/x.png", 150, 150, 10);
  // A sequence is its name, first sheet frame, number of frames, milliseconds for one play and
  // number of plays, where 0 means forever. The first one in the list is chosen at the start.
  auto s = Sprite::make(sheet, {{"all", 1, 10, 1000, 0}, {"twice", 3, 4, 400, 2}});
  EXPECT_EQ(s->width(), 150);
  EXPECT_EQ(s->currentFrame(), 1);
  s->play();
  s->advance(0);  // notes the start
  // Ten frames in 1000 ms are 100 ms apiece, so at 250 ms the third is showing.
  s->advance(250);
  EXPECT_EQ(s->frame(), 3);
  s->advance(1050);  // wraps around: forever
  EXPECT_EQ(s->frame(), 1);
  EXPECT_TRUE(s->isPlaying());

  int completions = 0;
  s->onComplete = [&] { ++completions; };
  ASSERT_TRUE(s->setSequence("twice"));
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->currentFrame(), 3);
  s->play();
  s->advance(2000);
  s->advance(2150);
  // frame() counts within the sequence and currentFrame() within the sheet: 150 ms is the second
  // frame of a sequence that starts at 3, so sheet frame 4.
  EXPECT_EQ(s->frame(), 2);
  EXPECT_EQ(s->currentFrame(), 4);
  s->advance(2799);
  EXPECT_EQ(completions, 0);
  s->advance(2800);  // two plays of 400 ms
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(s->isPlaying());
  // A finished sprite rests on its last frame, 3 + 4 - 1 = 6, and does not go back to the first.
  EXPECT_EQ(s->currentFrame(), 6);
  s->advance(5000);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(s->setSequence("nope"));
  s->addSequence({"burn", 1, 10, 1000, 2});
  ASSERT_TRUE(s->setSequence("burn"));
  EXPECT_EQ(s->currentFrame(), 1);
}

TEST(Sprites, PauseHoldsTheFrameAndOnlySpritesInTheTreeAdvance) {
  auto sheet = SpriteSheet::make("s.png", 10, 10, 4);
  auto root = Group::make();
  auto inTree = Sprite::make(sheet, {{"s", 1, 4, 400, 0}});
  auto outside = Sprite::make(sheet, {{"s", 1, 4, 400, 0}});
  root->insert(inTree);
  inTree->play();
  outside->play();
  advanceSprites(*root, 0);
  advanceSprites(*root, 150);
  EXPECT_EQ(inTree->frame(), 2);
  EXPECT_EQ(outside->frame(), 1);
  inTree->pause();
  advanceSprites(*root, 1000);
  EXPECT_EQ(inTree->frame(), 2);
  inTree->play();
  // This pass just notes the time again, so the next one adds 100 ms, one frame. Had the pause
  // counted, 1100 ms would be 300 ms into the third loop, frame 4.
  advanceSprites(*root, 1000);
  advanceSprites(*root, 1100);  // resumes where it was
  EXPECT_EQ(inTree->frame(), 3);
}

// The sprite phase goes only into groups counted as holding a playing sprite: the counts follow
// the sprite through every way in and out of the tree, and through starts and stops.
TEST(Sprites, ASpriteAdvancesWhereverItMovesInTheTreeAndNowhereOutsideIt) {
  auto sheet = SpriteSheet::make("s.png", 10, 10, 4);
  auto root = Group::make(), outer = Group::make(), inner = Group::make();
  root->insert(outer);
  auto s = Sprite::make(sheet, {{"s", 1, 4, 400, 0}});
  // Shared by the calls below and never set back, since the sprite measures the time passed
  // between passes.
  int64_t now = 0;
  // Whether one frame's time moves the sprite on (it notes the time on its first pass).
  auto advances = [&] {
    // The passes move the sprite by 100 or 200 ms, one or two frames of four, so it cannot come
    // round to the same frame and look as if it stood still.
    int before = s->frame();
    advanceSprites(*root, now += 100);
    advanceSprites(*root, now += 100);
    return s->frame() != before;
  };
  inner->insert(s);
  s->play();
  EXPECT_EQ(inner->playingSprites(), 1);
  EXPECT_FALSE(advances()) << "in a group outside the tree";
  // Inserting a group adds the count it already has to the groups above it.
  outer->insert(inner);
  EXPECT_EQ(root->playingSprites(), 1);
  EXPECT_TRUE(advances()) << "its group put into the tree";
  root->insert(s);  // moved out of `inner`, still in the tree
  EXPECT_EQ(inner->playingSprites(), 0);
  EXPECT_EQ(outer->playingSprites(), 0);
  EXPECT_EQ(root->playingSprites(), 1);
  EXPECT_TRUE(advances()) << "moved up the tree";
  s->pause();
  EXPECT_EQ(root->playingSprites(), 0);
  EXPECT_FALSE(advances()) << "paused";
  inner->insert(s);
  s->play();
  EXPECT_EQ(root->playingSprites(), 1);
  EXPECT_TRUE(advances()) << "started again deep in the tree";
  outer->removeAll();
  EXPECT_EQ(root->playingSprites(), 0);
  // The sprite itself still plays, so inner keeps its count although the groups above have dropped
  // theirs.
  EXPECT_EQ(inner->playingSprites(), 1);
  EXPECT_FALSE(advances()) << "its group taken out";
  outer->insert(inner);
  inner->removeAt(0);
  EXPECT_EQ(root->playingSprites(), 0);
  EXPECT_FALSE(advances()) << "taken out itself";

  // A sequence that plays out stops counting, and one sprite's stop leaves the other's count.
  auto once = Sprite::make(sheet, {{"once", 1, 4, 400, 1}});
  // The sprite was never stopped, so putting it back counts it at once, without another play().
  inner->insert(s);
  inner->insert(once);
  once->play();
  EXPECT_EQ(root->playingSprites(), 2);
  advanceSprites(*root, now += 100);
  // 500 ms after its start was noted, the single play of 400 ms is over.
  advanceSprites(*root, now += 500);
  EXPECT_FALSE(once->isPlaying());
  EXPECT_EQ(root->playingSprites(), 1);
  EXPECT_TRUE(advances());
  ASSERT_TRUE(s->setSequence("s"));  // a sequence set stops it
  EXPECT_EQ(root->playingSprites(), 0);
}

TEST(Sprites, SheetFramesAreRowMajor) {
  auto sheet = SpriteSheet::make("s.png", 100, 50, 6);
  // The sheet knows just the frame size, so the image width of 300 is passed in to give 300 / 100
  // = 3 columns. Frames count from 1: the fifth is the second in the second row, at (100, 50).
  Bounds f5 = sheet->frameRect(5, 300);  // 3 columns
  EXPECT_DOUBLE_EQ(f5.xMin, 100);
  EXPECT_DOUBLE_EQ(f5.yMin, 50);
}

}  // namespace
}  // namespace engine
