/*
 * Draws user names from the word lists and tells whether a given name could have been drawn that
 * way. Drawing is done by a NameDraw, which asks about a whole batch of candidates, keeps the free
 * ones and goes on with numbered names until none is missing. It keeps itself alive through the
 * callbacks, so the answer may come later; the single-name form is the same path with an answer
 * given on the spot. The check must accept exactly the shapes the draw produces, so the two change
 * together.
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
  std::string name;
  // The answer is given inside the call, so every round has finished and `name` is filled before
  // generateNames() returns. That is also why capturing locals by reference works here.
  generateNames(
      lists, random, 1,
      [&](const std::vector<std::string>& draws, std::function<void(std::vector<bool>)> answer) {
        std::vector<bool> out;
        out.reserve(draws.size());
        for (const auto& n : draws) out.push_back(taken(n));
        answer(std::move(out));
      },
      [&](std::vector<std::string> names) { name = std::move(names.at(0)); });
  return name;
}

namespace {

// One batch of names being drawn: plain draws first, then numbered ones for the names still
// missing, each batch one question.
struct NameDraw : std::enable_shared_from_this<NameDraw> {
  static constexpr std::size_t kPlainDraws = 40;     // per name, before its animal gets a number
  static constexpr std::size_t kNumberedDraws = 16;  // per name still missing, per batch

  // The word lists and the random source are borrowed and must outlive the last answer.
  const ContentLists& lists;
  std::mt19937_64& random;
  std::size_t count;
  AskTaken taken;
  std::function<void(std::vector<std::string>)> done;
  // Both ends of the range are included, hence the minus one. An empty list would wrap around to a
  // huge index, so the lists must hold at least one word each. These initialisers read `lists`,
  // which therefore has to be declared above them.
  std::uniform_int_distribution<std::size_t> adj{0, lists.nameAdjectives().size() - 1};
  std::uniform_int_distribution<std::size_t> animal{0, lists.nameAnimals().size() - 1};
  std::uniform_int_distribution<int> number{lists.nameNumberMin(), lists.nameNumberMax()};
  std::vector<std::string> out;

  NameDraw(const ContentLists& l, std::mt19937_64& r, std::size_t c, AskTaken t,
           std::function<void(std::vector<std::string>)> d)
      : lists(l), random(r), count(c), taken(std::move(t)), done(std::move(d)) {}

  // The adjective is drawn in its own statement because the operands of + have no fixed order of
  // evaluation; this way a given random state gives the same name everywhere.
  std::string plain() {
    std::string a = lists.nameAdjectives()[adj(random)];
    return a + " " + lists.nameAnimals()[animal(random)];
  }
  // Names already picked count as taken too, which keeps the names of one call different from each
  // other.
  bool free(const std::string& name, bool held) const { return !held && !listed(out, name); }

  void start() {
    auto draws = std::make_shared<std::vector<std::string>>();
    for (std::size_t i = 0; i < count * kPlainDraws; ++i) draws->push_back(plain());
    // The callback owns both this object and the draws, so they last until the answer arrives.
    taken(*draws, [self = shared_from_this(), draws](std::vector<bool> held) {
      std::size_t missing = 0;
      for (std::size_t slot = 0; slot < self->count; ++slot) {
        // Each name has its own stretch of draws: slot 1 looks at 40 to 79 and takes the first
        // free one. A draw beyond the end of a short answer counts as not held.
        std::size_t i = slot * kPlainDraws, end = i + kPlainDraws;
        while (i < end && !self->free((*draws)[i], i < held.size() && held[i])) ++i;
        if (i < end)
          self->out.push_back((*draws)[i]);
        else
          ++missing;
      }
      self->numbered(missing);
    });
  }

  // Here any draw may fill any gap: with 2 missing, 32 are drawn and the first 2 free ones are
  // taken. Whatever is still missing goes into another round, and at zero the names are handed
  // over.
  void numbered(std::size_t missing) {
    if (missing == 0) return done(std::move(out));
    auto draws = std::make_shared<std::vector<std::string>>();
    for (std::size_t i = 0; i < missing * kNumberedDraws; ++i)
      draws->push_back(plain() + std::to_string(number(random)));
    taken(*draws, [self = shared_from_this(), draws, missing](std::vector<bool> held) mutable {
      for (std::size_t i = 0; i < draws->size() && missing > 0; ++i)
        if (self->free((*draws)[i], i < held.size() && held[i])) {
          self->out.push_back((*draws)[i]);
          --missing;
        }
      self->numbered(missing);
    });
  }
};

}  // namespace

void generateNames(const ContentLists& lists, std::mt19937_64& random, std::size_t count, AskTaken taken,
                   std::function<void(std::vector<std::string>)> done) {
  std::make_shared<NameDraw>(lists, random, count, std::move(taken), std::move(done))->start();
}

// "Sunny Otter42" is folded to lower case and split at the first blank into "sunny" and "otter42";
// the digits begin at 5, leaving "otter" and 42 to be checked.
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
  // Digits at position 0 mean there is no animal in front of them.
  if (digits == std::string::npos || digits == 0) return false;
  std::string number = second.substr(digits);
  // Nine digits at most keep the value below the limit of a 32-bit int, so std::stoi cannot throw.
  if (number.size() > 9 || number[0] == '0' || number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int n = std::stoi(number);
  return n >= lists.nameNumberMin() && n <= lists.nameNumberMax() &&
         listed(lists.nameAnimals(), second.substr(0, digits));
}

}  // namespace quarrimo::server
