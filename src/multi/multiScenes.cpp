/*
 * Binds three scene names to the functions that make those scenes, so each scene's own file needs
 * no registration code.
 */
#include "src/multi/multiScenes.hpp"

#include "src/app/app.hpp"
#include "src/multi/friendList.hpp"
#include "src/multi/multiLobby.hpp"
#include "src/multi/multiRoom.hpp"

namespace quarrimo {

void registerMultiScenes(App& app) {
  app.registerScene(sceneNames::kMulti, makeMultiLobby);
  app.registerScene(sceneNames::kMultiRoom, makeMultiRoom);
  app.registerScene(sceneNames::kFriendList, makeFriendList);
}

}  // namespace quarrimo
