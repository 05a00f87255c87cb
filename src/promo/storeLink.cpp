#include "src/promo/storeLink.hpp"

#include "src/app/app.hpp"

namespace quarrimo::promo {

void openStoreLink(App& app, const std::string& url) {
  if (url.empty()) return;
  // A grown-up answers the parent gate before the store opens.
  app.linkOut().open(url);
}

}  // namespace quarrimo::promo
