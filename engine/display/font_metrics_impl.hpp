/*
 * Splits the text at newlines, then fills each line greedily, measuring the whole candidate line.
 */
#pragma once
// Template body of breakLines (included by font_metrics.hpp).
#include <string>
#include <vector>

namespace engine {

template <class MeasureWidth>
std::vector<std::string> breakLines(const std::string& text, double wrapWidth, MeasureWidth measureWidth) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (wrapWidth <= 0) {
      out.push_back(para);
    } else {
      std::string line;
      size_t i = 0;
      bool any = false;
      // <= lets an empty paragraph through once, so a blank line is kept.
      while (i <= para.size()) {
        size_t sp = para.find(' ', i);
        std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
        std::string candidate = line.empty() ? word : line + " " + word;
        // At 10 per character and wrapWidth 50, "aa bbb c" breaks before "bbb" (60 > 50), and "bbb
        // c" (50) still fits. An empty line takes its word whatever the width.
        if (!line.empty() && measureWidth(candidate) > wrapWidth) {
          out.push_back(line);
          line = word;
        } else {
          line = candidate;
        }
        any = true;
        if (sp == std::string::npos) break;
        i = sp + 1;
      }
      if (any) out.push_back(line);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (out.empty()) out.push_back("");
  return out;
}

}  // namespace engine
