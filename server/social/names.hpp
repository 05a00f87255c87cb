#pragma once
// Generated user names: an adjective and an animal, two lower-case words.

#include <functional>
#include <random>
#include <string>

namespace quarrimo::server {

// A name for which `taken` says false; after many taken draws the animal gets a number
// ("sunny otter42") so that a name is always found.
std::string generateName(std::mt19937_64& random, const std::function<bool(const std::string&)>& taken);

}  // namespace quarrimo::server
