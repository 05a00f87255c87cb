#pragma once
// How a store page of another game is opened: through the parent gate of LinkOut.
#include <string>

namespace quarrimo {

class App;

namespace promo {

void openStoreLink(App& app, const std::string& url);

}  // namespace promo
}  // namespace quarrimo
