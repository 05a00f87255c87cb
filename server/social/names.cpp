/*
 * Makes user names from an adjective and an animal, and recognises names that could have been made
 * that way. generateNames draws a large batch, asks the caller once which draws are held, and
 * gives each slot its first free draw; slots left empty are filled from further batches with a
 * number added. generateName is the same path for a single name. isGeneratedName works backwards
 * from the text using the same lists and number range, so the two directions must change together.
 */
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
  // The whole batch is put to `taken` name by name, so it is called for all 40 plain draws even
  // when the first is free.
  return generateNames(lists, random, 1, [&](const std::vector<std::string>& names) {
    std::vector<bool> out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(taken(n));
    return out;
  })[0];
}

std::vector<std::string> generateNames(const ContentLists& lists, std::mt19937_64& random, std::size_t count,
                                       const std::function<std::vector<bool>(const std::vector<std::string>&)>& taken) {
  constexpr std::size_t kPlainDraws = 40;     // per name, before its animal gets a number
  constexpr std::size_t kNumberedDraws = 16;  // per name still missing, per batch
  const auto& adjectives = lists.nameAdjectives();
  const auto& animals = lists.nameAnimals();
  // Both lists need at least one word, since size() - 1 wraps round on an empty one.
  std::uniform_int_distribution<std::size_t> adj(0, adjectives.size() - 1);
  std::uniform_int_distribution<std::size_t> animal(0, animals.size() - 1);
  std::uniform_int_distribution<int> number(lists.nameNumberMin(), lists.nameNumberMax());
  auto plain = [&] {
    // Drawn in a statement of its own: within one expression the two draws could happen in either
    // order, and the same seed could give different names.
    std::string a = adjectives[adj(random)];
    return a + " " + animals[animal(random)];
  };

  std::vector<std::string> out;
  // Also looks through the names already chosen, because `taken` cannot know of a duplicate within
  // this call.
  auto free = [&](const std::string& name, bool held) { return !held && !listed(out, name); };
  std::vector<std::string> draws;
  for (std::size_t i = 0; i < count * kPlainDraws; ++i) draws.push_back(plain());
  const std::vector<bool> held = taken(draws);
  std::size_t missing = 0;
  for (std::size_t slot = 0; slot < count; ++slot) {
    // Each slot searches only its own 40 draws: slot 2 looks at indexes 80 to 119.
    std::size_t i = slot * kPlainDraws, end = i + kPlainDraws;
    while (i < end && !free(draws[i], held[i])) ++i;
    if (i < end)
      out.push_back(draws[i]);
    else
      ++missing;
  }
  while (missing > 0) {
    std::vector<std::string> numbered;
    // Two missing names mean 32 draws in this round. The number follows the animal with no blank
    // between.
    for (std::size_t i = 0; i < missing * kNumberedDraws; ++i) numbered.push_back(plain() + std::to_string(number(random)));
    const std::vector<bool> numberedHeld = taken(numbered);
    for (std::size_t i = 0; i < numbered.size() && missing > 0; ++i)
      if (free(numbered[i], numberedHeld[i])) {
        out.push_back(numbered[i]);
        --missing;
      }
  }
  return out;
}

bool isGeneratedName(const ContentLists& lists, const std::string& raw) {
  std::string name = lowerAscii(raw);
  auto blank = name.find(' ');
  if (blank == std::string::npos) return false;
  std::string first = name.substr(0, blank);
  // For "sunny otter42" this is "otter42"; the digits start at index 5, leaving "otter" and "42"
  // to be checked.
  std::string second = name.substr(blank + 1);
  if (!listed(lists.nameAdjectives(), first)) return false;
  if (listed(lists.nameAnimals(), second)) return true;
  // An animal with the generator's number: digits only, no leading zero, within its range.
  auto digits = second.find_first_of("0123456789");
  if (digits == std::string::npos || digits == 0) return false;
  std::string number = second.substr(digits);
  // Nine digits at most keep std::stoi within the range of a 32-bit int.
  if (number.size() > 9 || number[0] == '0' || number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int n = std::stoi(number);
  return n >= lists.nameNumberMin() && n <= lists.nameNumberMax() &&
         listed(lists.nameAnimals(), second.substr(0, digits));
}

}  // namespace quarrimo::server
