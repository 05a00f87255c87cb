/*
 * Checks that wrappedText builds a group with one text child for each wrapped line, all in the
 * same font, size and colour, and what size and colour it uses when none are given.
 */
#include <gtest/gtest.h>

#include "engine/display/text.hpp"
#include "src/app/util.hpp"

namespace quarrimo::util {
namespace {

TEST(Util, WrappedTextKeepsEmptyLinesAndSpacing) {
  auto group = wrappedText("aaa bbb ccc\n\nddd", 7, 10, "Helvetica", engine::Color::rgb255(10, 20, 30));
  ASSERT_EQ(group->numChildren(), 4u);
  const char* expected[] = {"aaa bbb", "ccc", "", "ddd"};
  for (size_t k = 0; k < 4; ++k) {
    auto text = std::dynamic_pointer_cast<engine::Text>(group->child(k));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), expected[k]);
    EXPECT_EQ(text->font(), "Helvetica");
    EXPECT_EQ(text->size(), 10);
    EXPECT_EQ(text->color, engine::Color::rgb255(10, 20, 30));
    EXPECT_EQ(text->referencePoint(), engine::ReferencePoint::CenterLeft);
    EXPECT_DOUBLE_EQ(text->x, 0);
    // Lines are 13 apart at size 10. The empty line takes its own step at 26, which puts ddd at
    // 39.
    EXPECT_DOUBLE_EQ(text->y, 13.0 * static_cast<double>(k));
  }
  auto defaults = wrappedText("hello", 20);
  ASSERT_EQ(defaults->numChildren(), 1u);
  auto text = std::dynamic_pointer_cast<engine::Text>(defaults->child(0));
  EXPECT_EQ(text->size(), 12);
  EXPECT_EQ(text->color, engine::Color::white());
}

}  // namespace
}  // namespace quarrimo::util
