#include "server/social/names.hpp"

#include <array>

namespace quarrimo::server {

namespace {

constexpr std::array kAdjectives = {
    "amber", "brave", "breezy", "bright", "bubbly", "busy", "calm", "cheery", "chirpy", "clever",
    "cosy", "curly", "daring", "dizzy", "dotty", "dreamy", "eager", "fancy", "fluffy", "frosty",
    "fuzzy", "gentle", "giddy", "glad", "gleeful", "golden", "happy", "hasty", "hoppy", "humble",
    "jolly", "jumpy", "kind", "lively", "lucky", "mellow", "merry", "mighty", "minty", "misty",
    "nimble", "noble", "perky", "plucky", "polite", "proud", "quick", "quiet", "rosy", "rusty",
    "shiny", "silly", "sleepy", "snappy", "snowy", "sparkly", "speedy", "spotty", "sunny", "swift",
    "tidy", "tiny", "trusty", "witty", "zesty", "zippy", "wiggly", "wise", "bouncy", "cuddly",
    "dapper", "gusty", "lofty", "peppy", "sandy", "stripy", "sugary", "toasty", "velvet", "wavy",
};

constexpr std::array kAnimals = {
    "badger", "beaver", "bison", "bunny", "camel", "cat", "cheetah", "chick", "crab", "crane",
    "cricket", "deer", "dingo", "dolphin", "donkey", "duck", "eagle", "falcon", "ferret", "finch",
    "fox", "frog", "gecko", "goat", "goose", "gopher", "hamster", "hare", "hedgehog", "heron",
    "hippo", "horse", "jaguar", "kitten", "koala", "lamb", "lemur", "lion", "lizard", "llama",
    "lobster", "lynx", "magpie", "marmot", "meerkat", "mole", "moose", "mouse", "newt", "otter",
    "owl", "panda", "parrot", "pelican", "penguin", "pony", "puffin", "puppy", "quail", "rabbit",
    "raccoon", "robin", "salmon", "seal", "sheep", "sloth", "snail", "sparrow", "squid", "squirrel",
    "swan", "tiger", "toucan", "turtle", "walrus", "weasel", "whale", "wombat", "yak", "zebra",
};

}  // namespace

std::string generateName(std::mt19937_64& random,
                         const std::function<bool(const std::string&)>& taken) {
    std::uniform_int_distribution<std::size_t> adj(0, kAdjectives.size() - 1);
    std::uniform_int_distribution<std::size_t> animal(0, kAnimals.size() - 1);
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::string name = std::string(kAdjectives[adj(random)]) + " " + kAnimals[animal(random)];
        if (!taken(name)) return name;
    }
    std::uniform_int_distribution<int> number(2, 9999);
    while (true) {
        std::string name = std::string(kAdjectives[adj(random)]) + " " + kAnimals[animal(random)] +
                           std::to_string(number(random));
        if (!taken(name)) return name;
    }
}

}  // namespace quarrimo::server
