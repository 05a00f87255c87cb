#pragma once
// A short kind line or two for a child, white with its outline on a dark rounded band, so that
// it reads over any art: "Hold on! Reconnecting..." in a game, the lobby's "The game went on
// without you.".
#include <string>
#include <vector>

#include "engine/display/group.hpp"

namespace quarrimo {

class DisplayUtil;

// Centred on the group's origin, lineGap apart; the caller places and inserts the group.
engine::Ref<engine::Group> makeNoticeBand(DisplayUtil& ui, const std::string& font,
                                          const std::vector<std::string>& lines, double width, double lineGap = 26);

}  // namespace quarrimo
