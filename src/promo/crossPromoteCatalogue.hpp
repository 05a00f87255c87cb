#pragma once
// The catalogue of the maker's games (this one among them) shown by the cross-promotion
// overlay, in the order they are listed.
#include <map>
#include <string>
#include <vector>

namespace quarrimo::promo {

struct CatalogueEntry {
  std::string id;  // also names the icon "images/crosspromote/<id>.png"
  std::string name;
  std::string url_ios;
  std::string url_android;
  std::string url_amazon;
  std::string desc;
  std::string descLong;
};

const std::vector<CatalogueEntry>& catalogue();
// The same entries by id.
const std::map<std::string, const CatalogueEntry*>& catalogueById();

}  // namespace quarrimo::promo
