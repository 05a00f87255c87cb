/*
 * Builds a group centred on its own origin: a rounded band whose height follows the number of
 * lines, then one outlined text per line on top of it.
 */
#include "src/ui/noticeBand.hpp"

#include "engine/display/shapes.hpp"
#include "src/ui/displayUtil.hpp"
#include "src/ui/textOverArt.hpp"

namespace quarrimo {

namespace {
constexpr double kTextSize = 18;
constexpr double kPadding = 4;
}  // namespace

engine::Ref<engine::Group> makeNoticeBand(DisplayUtil& ui, const std::string& font,
                                          const std::vector<std::string>& lines, double width, double lineGap) {
  auto group = engine::Group::make();
  const double n = static_cast<double>(lines.size());
  auto band = engine::RoundedRect::make(width, n * lineGap + kPadding * 2, 8);
  band->fill = engine::Color::rgb255(49, 36, 86);
  band->alpha = 0.85;
  band->placeAt(engine::ReferencePoint::Center, 0, 0);
  group->insert(band);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Spreads the lines evenly about the centre: two lines with a gap of 26 sit at -13 and 13, a
    // single line at 0.
    const double y = (static_cast<double>(i) - (n - 1) / 2) * lineGap;
    auto text = ui.newText(group, lines[i], 0, y, font, kTextSize, engine::Color::white(), RP_C);
    outlineOverArt(*text);
  }
  return group;
}

}  // namespace quarrimo
