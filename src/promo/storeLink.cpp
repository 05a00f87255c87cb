#include "src/promo/storeLink.hpp"

#include "src/app/app.hpp"

namespace quarrimo::promo {

bool openStoreLink(App& app, const std::string& url) {
  if (url.empty() || !app.services().urls) return false;
  return app.services().urls->open(url);
}

}  // namespace quarrimo::promo
