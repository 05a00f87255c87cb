// Texts over pictures: the outline colour and the contrast it gives.
#include "src/ui/textOverArt.hpp"

#include <gtest/gtest.h>

namespace quarrimo {
namespace {

using engine::Color;

TEST(TextOverArt, ContrastRatioFollowsTheUsualFormula) {
  EXPECT_NEAR(contrastRatio(Color::white(), Color::black()), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(Color::black(), Color::white()), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(Color::rgb255(119, 119, 119), Color::white()), 4.48, 0.01);
  EXPECT_NEAR(contrastRatio(Color::rgb255(255, 150, 40), Color::rgb255(255, 150, 40)), 1.0, 1e-9);
}

// Every colour the game writes over art, light and dark: its outline keeps it at body contrast,
// and a light text's outline keeps its hue (darker, not grey).
TEST(TextOverArt, EveryTextColourGetsAnOutlineItStandsOutFrom) {
  const struct {
    const char* name;
    Color fill;
  } fills[] = {{"white", Color::white()},
               {"title orange", Color::rgb255(255, 150, 40)},
               {"rising points green", Color::rgb255(0, 215, 0)},
               {"sorry red", Color::rgb255(224, 5, 5)},
               {"panel brown", Color::rgb255(100, 51, 23)},
               {"black", Color::black()},
               {"player red", Color::rgb255(255, 0, 0)},
               {"player blue", Color::rgb255(0, 0, 200)},
               {"player teal", Color::rgb255(0, 150, 140)},
               {"pale blue", Color::rgb255(160, 220, 246)}};
  for (const auto& f : fills) {
    const Color outline = textOutlineFor(f.fill);
    EXPECT_GE(contrastRatio(f.fill, outline), kBodyContrast) << f.name;
    EXPECT_FLOAT_EQ(outline.a, 1) << f.name;
    if (relativeLuminance(f.fill) >= 0.18 && f.fill.r != f.fill.g) {
      // The strongest channel of the fill stays the strongest of the outline.
      const float top = std::max({f.fill.r, f.fill.g, f.fill.b});
      const float otop = std::max({outline.r, outline.g, outline.b});
      EXPECT_EQ(f.fill.r == top, outline.r == otop) << f.name;
    }
  }
}

TEST(TextOverArt, OutlinesAreThinnerOnSmallerTexts) {
  auto title = engine::Text::make("SINGLE PLAYER", "font", 20);
  title->color = Color::rgb255(255, 150, 40);
  outlineOverArt(*title);
  EXPECT_EQ(title->outlineWidth, 2);
  EXPECT_EQ(title->outlineColor, textOutlineFor(title->color));
  auto name = engine::Text::make("happy fox", "font", 16);
  outlineOverArt(*name);
  EXPECT_EQ(name->outlineWidth, 1.5);
  auto small = engine::Text::make("happy fox", "font", 13);
  outlineOverArt(*small);
  EXPECT_EQ(small->outlineWidth, 1);
}

}  // namespace
}  // namespace quarrimo
