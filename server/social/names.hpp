#pragma once
// Generated user names: an adjective and an animal from the shared word lists, two lower-case
// words.

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/social/contentLists.hpp"

namespace quarrimo::server {

// A name for which `taken` says false; after many taken draws the animal gets a number
// ("sunny otter42") so that a name is always found.
std::string generateName(const ContentLists& lists, std::mt19937_64& random,
                         const std::function<bool(const std::string&)>& taken);

// `count` different names drawn the same way, where `taken` answers for a whole list of draws at
// once, through its callback and perhaps later: the holds live in a shared store, and one
// question per batch keeps a sign-in from waiting on one round trip per draw. `done` gets the
// names. `lists` and `random` are used until then.
using AskTaken =
    std::function<void(const std::vector<std::string>& draws, std::function<void(std::vector<bool>)> answer)>;
void generateNames(const ContentLists& lists, std::mt19937_64& random, std::size_t count, AskTaken taken,
                   std::function<void(std::vector<std::string>)> done);

// True when the generator can make `name` (letters compared without regard to case, as names
// are), so a name typed by hand never reaches another child.
bool isGeneratedName(const ContentLists& lists, const std::string& name);

}  // namespace quarrimo::server
