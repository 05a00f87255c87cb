#include "src/multi/multiScenes.hpp"

#include "src/app/app.hpp"
#include "src/multi/friendList.hpp"
#include "src/multi/multiLobby.hpp"
#include "src/multi/multiRoom.hpp"

namespace quarrimo {

void registerMultiScenes(App& app) {
  app.registerScene("multi", makeMultiLobby);
  app.registerScene("multiRoom", makeMultiRoom);
  app.registerScene("friendList", makeFriendList);
}

}  // namespace quarrimo
