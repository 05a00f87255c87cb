/*
 * Wraps each paragraph by itself, then cuts the joined result into lines and stacks one text
 * object per line in a new group.
 */
#include "engine/display/text.hpp"
#include "src/app/util.hpp"

namespace quarrimo::util {

engine::Ref<engine::Group> wrappedText(std::string_view text, int width, double size, const std::string& font,
                                       engine::Color color, std::string_view indent,
                                       std::optional<std::string_view> firstIndent,
                                       std::shared_ptr<const engine::FontMetrics> metrics) {
  std::string joined;
  // The separator is not empty, so explode returns a list, and an empty text still gives one
  // paragraph and thus one line. Each paragraph opens with firstIndent anew.
  const std::vector<std::string> paragraphs = *explode("\n", text);
  for (const auto& paragraph : paragraphs) {
    joined.push_back('\n');
    joined.append(wrap(paragraph, width, indent, firstIndent));
  }
  std::vector<std::string> lines = *explode("\n", joined);
  lines.erase(lines.begin());  // the empty piece before the first break

  auto group = engine::Group::make();
  for (size_t k = 0; k < lines.size(); ++k) {
    auto line = engine::Text::make(lines[k], font, size, metrics);
    line->color = color;
    line->placeAt(engine::ReferencePoint::CenterLeft, 0, size * 1.3 * static_cast<double>(k));
    group->insert(line);
  }
  return group;
}

}  // namespace quarrimo::util
