#include "server/social/names.hpp"

#include <algorithm>

namespace quarrimo::server {

namespace {

bool listed(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::string generateName(const ContentLists& lists, std::mt19937_64& random,
                         const std::function<bool(const std::string&)>& taken) {
  const auto& adjectives = lists.nameAdjectives();
  const auto& animals = lists.nameAnimals();
  std::uniform_int_distribution<std::size_t> adj(0, adjectives.size() - 1);
  std::uniform_int_distribution<std::size_t> animal(0, animals.size() - 1);
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::string name = adjectives[adj(random)] + " " + animals[animal(random)];
    if (!taken(name)) return name;
  }
  std::uniform_int_distribution<int> number(lists.nameNumberMin(), lists.nameNumberMax());
  while (true) {
    std::string name = adjectives[adj(random)] + " " + animals[animal(random)] + std::to_string(number(random));
    if (!taken(name)) return name;
  }
}

bool isGeneratedName(const ContentLists& lists, const std::string& raw) {
  std::string name = lowerAscii(raw);
  auto blank = name.find(' ');
  if (blank == std::string::npos) return false;
  std::string first = name.substr(0, blank);
  std::string second = name.substr(blank + 1);
  if (!listed(lists.nameAdjectives(), first)) return false;
  if (listed(lists.nameAnimals(), second)) return true;
  // An animal with the generator's number: digits only, no leading zero, within its range.
  auto digits = second.find_first_of("0123456789");
  if (digits == std::string::npos || digits == 0) return false;
  std::string number = second.substr(digits);
  if (number.size() > 9 || number[0] == '0' || number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int n = std::stoi(number);
  return n >= lists.nameNumberMin() && n <= lists.nameNumberMax() &&
         listed(lists.nameAnimals(), second.substr(0, digits));
}

}  // namespace quarrimo::server
