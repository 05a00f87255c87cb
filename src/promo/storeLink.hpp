#pragma once
// The one way the game opens a page outside itself (a store page of another game). Every
// link out goes through here, so whatever must stand before leaving the game stands here.
#include <string>

namespace quarrimo {

class App;

namespace promo {

// True when the platform opened the link.
bool openStoreLink(App& app, const std::string& url);

}  // namespace promo
}  // namespace quarrimo
