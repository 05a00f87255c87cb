/*
 * Holds the fixed list of games and an index over it by id. Both tables are function-local
 * statics, built on first use and unchanged afterwards, so pointers and references into them can
 * be kept for the rest of the run. The index is built from the list and points at its entries
 * instead of copying them.
 */
#include "src/promo/crossPromoteCatalogue.hpp"

namespace quarrimo::promo {

namespace {

// The store pages are the deployment's; these stand in for them on a development build.
CatalogueEntry entry(std::string id, std::string name, std::string desc, std::string descLong) {
  CatalogueEntry e;
  // The three links are put together before id is moved into the entry, since the moved-from
  // string could no longer be relied on. For "kitecatch" they end in ios/kitecatch,
  // android/kitecatch and amazon/kitecatch.
  e.url_ios = "https://apps.example.org/ios/" + id;
  e.url_android = "https://apps.example.org/android/" + id;
  e.url_amazon = "https://apps.example.org/amazon/" + id;
  e.id = std::move(id);
  e.name = std::move(name);
  e.desc = std::move(desc);
  e.descLong = std::move(descLong);
  return e;
}

}  // namespace

const std::vector<CatalogueEntry>& catalogue() {
  static const std::vector<CatalogueEntry> entries = {
      entry("quarrimo", "Quarrimo", "Turn the tiles and match the gems, alone or with friends.",
            "Dig through a board of hidden tiles and find the pairs of gems. Practise against the clock or race "
            "up to five friends on one board, with rockets, lamps and snails to help you along."),
      entry("kitecatch", "Kite Catch", "Fly your kite high and catch the stars on the breeze.",
            "Steer a kite through the sky, catch falling stars and dodge the grumpy clouds. Every gust of wind "
            "takes you somewhere new."),
      entry("snailsprint", "Snail Sprint", "The slowest race in the garden is also the funniest.",
            "Cheer your snail along the garden path, feed it lettuce for a burst of speed and beat the other "
            "snails to the flower pot."),
      entry("bubblefarm", "Bubble Farm", "Grow a farm of bubbles and pop them for prizes.",
            "Plant bubble seeds, water them and watch them float. Pop the ripe ones to collect fruit, animals and "
            "silly hats for your farmer."),
      entry("rocketpup", "Rocket Pup", "Blast off with a brave puppy and explore the moons.",
            "Help a puppy with a cardboard rocket visit five moons, find lost bones and make friends with the "
            "space cats."),
      entry("owlnight", "Owl Night Letters", "Learn your letters with a wise old owl at night.",
            "Trace the letters of the alphabet by moonlight with a friendly owl, and light up the forest one word "
            "at a time."),
      entry("bakerbear", "Baker Bear", "Bake cakes and cookies with a hungry little bear.",
            "Mix, bake and decorate treats in Baker Bear's kitchen, then serve them to the forest animals before "
            "they get too hungry."),
  };
  return entries;
}

// Iterating this map gives the ids in alphabetical order, "bakerbear" first, while catalogue()
// begins with "quarrimo"; use the list wherever display order matters.
const std::map<std::string, const CatalogueEntry*>& catalogueById() {
  static const std::map<std::string, const CatalogueEntry*> byId = [] {
    std::map<std::string, const CatalogueEntry*> m;
    // The reference is needed: the address of a loop copy would dangle. Ids must be unique,
    // because a repeated one would replace the earlier pointer.
    for (const CatalogueEntry& e : catalogue()) m[e.id] = &e;
    return m;
  }();
  return byId;
}

}  // namespace quarrimo::promo
