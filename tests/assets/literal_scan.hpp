// Pulls the string literals out of C++ source text, skipping comments and character literals,
// so that the asset checks see exactly the names the code can ask for.
#pragma once

#include <string>
#include <vector>

namespace assets_test {

struct Literal {
  std::string text;  // the literal's contents with simple escapes resolved
  int line = 0;
};

inline std::vector<Literal> stringLiterals(const std::string& src) {
  std::vector<Literal> out;
  int line = 1;
  size_t i = 0;
  const size_t n = src.size();
  while (i < n) {
    char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      while (i < n && src[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
      i += 2;
      while (i + 1 < n && !(src[i] == '*' && src[i + 1] == '/')) {
        if (src[i] == '\n') ++line;
        ++i;
      }
      i += 2;
    } else if (c == 'R' && i + 1 < n && src[i + 1] == '"' &&
               (i == 0 || !(isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_'))) {
      // raw string R"delim( ... )delim"
      size_t open = src.find('(', i + 2);
      if (open == std::string::npos) break;
      std::string close = ")" + src.substr(i + 2, open - (i + 2)) + "\"";
      size_t end = src.find(close, open + 1);
      if (end == std::string::npos) end = n;
      Literal lit{src.substr(open + 1, end - open - 1), line};
      for (size_t k = i; k < end && k < n; ++k)
        if (src[k] == '\n') ++line;
      out.push_back(lit);
      i = end + close.size();
    } else if (c == '"' || c == '\'') {
      const char q = c;
      std::string text;
      const int start = line;
      ++i;
      while (i < n && src[i] != q && src[i] != '\n') {
        if (src[i] == '\\' && i + 1 < n) {
          char e = src[i + 1];
          text += (e == 'n') ? '\n' : (e == 't') ? '\t' : e;
          i += 2;
        } else {
          text += src[i++];
        }
      }
      ++i;
      if (q == '"') out.push_back({text, start});
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace assets_test
