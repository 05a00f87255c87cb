/*
 * Holds the state of a shared game without timers or drawing: the board built from the room's
 * grid, the player list, and the points and result texts worked out from them. MultiGame changes
 * this state as messages arrive and then tells its view. A pair's value is split evenly over its
 * two cells when points are read off a board, so scores can be rebuilt from the matched cells
 * alone.
 */
#include "src/multi/multiGameState.hpp"

#include <algorithm>
#include <cmath>

#include "src/game/tileFaces.hpp"
#include "src/multi/communications.hpp"

namespace quarrimo::multi {

using engine::Json;

// The worth of the whole pair, not of one tile. Power-ups and gems of an unknown kind are worth 0.
int pairValue(const TileContent& content) {
  if (content.type == TYPE_DIRT) return DIRT_VALUE;
  if (content.type == TYPE_GEM) return gemValue(content.kind.value_or("")).value_or(0);
  return 0;
}

// Gives nullopt for an unreadable or empty grid, so a board that exists has cells. They are stored
// row by row, from row 1, column 1.
std::optional<MultiBoard> MultiBoard::fromServer(const Json& grid, const Json& id) {
  auto parsed = Grid::fromJson(grid);
  if (!parsed || parsed->empty()) return std::nullopt;
  MultiBoard board;
  board.rows_ = parsed->rows();
  board.columns_ = parsed->columns();
  board.gameId_ = id;
  for (int r = 1; r <= board.rows_; ++r)
    for (int c = 1; c <= board.columns_; ++c) {
      const Cell& in = parsed->at(r, c);
      MultiCell cell;
      cell.matched = in.matched;
      cell.uid = in.uid;
      cell.obj = in.obj;
      cell.value = pairValue(in.obj);
      // Cells the room already shows as matched are closed from the start. unmatched_ counts
      // cells, not pairs: 20 cells with one pair gone give 18.
      if (cell.matched)
        cell.lock = kLockedForGood;
      else
        ++board.unmatched_;
      board.cells_.push_back(std::move(cell));
    }
  return board;
}

// Takes over matches from the room's board and returns the cells that changed, for the caller to
// redraw. It works in one direction: a cell matched here stays so even if the other board shows it
// open. Boards of different size change nothing.
std::vector<std::pair<int, int>> MultiBoard::catchUp(const MultiBoard& server) {
  std::vector<std::pair<int, int>> taken;
  if (server.rows_ != rows_ || server.columns_ != columns_) return taken;
  for (int r = 1; r <= rows_; ++r)
    for (int c = 1; c <= columns_; ++c) {
      MultiCell& cell = at(r, c);
      const MultiCell& now = server.at(r, c);
      if (cell.matched || !now.matched) continue;
      cell.matched = true;
      cell.uid = now.uid;
      cell.lock = kLockedForGood;
      --unmatched_;
      taken.emplace_back(r, c);
    }
  return taken;
}

// Falls back to 1 when the board has no super number to find.
int MultiBoard::superNumber() const { return firstSuperNumber(*this).value_or(1); }

engine::Color playerColor(int index) {
  // Red, green, blue, amber, purple and sky blue, picked so that every two stay apart (CIE76
  // delta E above 22) with normal sight and under simulated protanopia, deuteranopia and
  // tritanopia; the first two are no longer the red and green that the commonest colour
  // blindness cannot tell apart.
  static constexpr int colours[6][3] = {{190, 20, 20}, {0, 140, 70},   {0, 70, 200},
                                        {240, 170, 0}, {120, 40, 140}, {86, 180, 233}};
  // Colours are numbered from 1, so 6 reads the last row; 0, 7 or a negative index gets the first
  // colour instead of reading outside the table.
  const int i = index >= 1 && index <= 6 ? index - 1 : 0;
  return engine::Color::rgb255(colours[i][0], colours[i][1], colours[i][2]);
}

// A record without a usable user id is refused, since the list is searched by id. Other missing
// fields get defaults, and the colour falls back to the position in the list.
std::optional<MultiPlayer> PlayerList::fromRecord(const Json& record, int position) {
  if (!record.is_object()) return std::nullopt;
  const Json user = record.value("user", Json::object());
  auto id = Communications::toUserId(user.value("user_id", Json()));
  if (!id) return std::nullopt;
  MultiPlayer p;
  p.userId = *id;
  p.name = user.value("avatar_name", Json("")).is_string() ? user.value("avatar_name", std::string()) : "";
  p.avatarId = user.value("avatar_id", Json(1));
  p.backgroundId = user.value("background_id", Json(1));
  const Json color = record.value("color", Json());
  p.colorIndex = color.is_number_integer() ? color.get<int>() : position;
  p.inactive = record.value("isInactive", Json(false)) == true;
  return p;
}

// The first list is taken whole and returns -1, as nobody joined late. Later calls add at most one
// new player and return the index: with three known and a fourth listed, the result is 3.
int PlayerList::update(const Json& players) {
  if (!players.is_array()) return -1;
  if (!received_) {
    received_ = true;
    int position = 1;
    // The position advances for refused records too, so the default colours of those after them do
    // not shift.
    for (const Json& record : players)
      if (auto p = fromRecord(record, position++)) players_.push_back(std::move(*p));
    return -1;
  }
  for (const Json& record : players) {
    auto p = fromRecord(record, static_cast<int>(players_.size()) + 1);
    if (!p || byUser(p->userId)) continue;
    players_.push_back(std::move(*p));
    return static_cast<int>(players_.size()) - 1;
  }
  return -1;
}

// Makes the membership the room's while known players keep their score, colour and place; just
// their inactive flag is renewed. The result tells whether someone came or went, not whether a
// flag changed.
bool PlayerList::sync(const Json& players) {
  if (!players.is_array()) return false;
  // Counts as the first list, so a later update adds a joiner instead of appending everyone again.
  received_ = true;
  std::vector<MultiPlayer> listed;
  int position = 1;
  for (const Json& record : players)
    if (auto p = fromRecord(record, position++)) listed.push_back(std::move(*p));
  const size_t before = players_.size();
  std::erase_if(players_, [&](const MultiPlayer& p) {
    return std::none_of(listed.begin(), listed.end(), [&](const MultiPlayer& l) { return l.userId == p.userId; });
  });
  bool changed = players_.size() != before;
  for (auto& l : listed) {
    if (MultiPlayer* known = byUser(l.userId)) {
      known->inactive = l.inactive;
      continue;
    }
    players_.push_back(std::move(l));
    changed = true;
  }
  return changed;
}

// Ids that are not in the list are ignored; the names come back in list order, not in the order of
// the ids.
std::vector<std::string> PlayerList::remove(const std::vector<int64_t>& userIds) {
  std::vector<std::string> names;
  std::erase_if(players_, [&](const MultiPlayer& p) {
    if (std::find(userIds.begin(), userIds.end(), p.userId) == userIds.end()) return false;
    names.push_back(p.name);
    return true;
  });
  return names;
}

// The pointer leads into the vector, so it holds until the list is next added to, shortened or
// sorted.
MultiPlayer* PlayerList::byUser(int64_t userId) {
  for (auto& p : players_)
    if (p.userId == userId) return &p;
  return nullptr;
}

void PlayerList::sortByScore() {
  // A stable sort leaves players with equal scores in the order they had.
  std::stable_sort(players_.begin(), players_.end(),
                   [](const MultiPlayer& a, const MultiPlayer& b) { return a.score > b.score; });
}

// Adds to what initialScore already holds, so callers zero it first. Cells matched by someone not
// in the list credit nobody.
void creditMatchedCells(const MultiBoard& board, std::vector<MultiPlayer>& players, std::optional<int64_t> onlyUser) {
  for (int r = 1; r <= board.rows(); ++r)
    for (int c = 1; c <= board.columns(); ++c) {
      const MultiCell& cell = board.at(r, c);
      if (!cell.matched || !cell.uid || (onlyUser && *cell.uid != *onlyUser)) continue;
      for (auto& p : players)
        if (p.userId == *cell.uid) p.initialScore += cell.value / 2.0;
    }
}

int pointsOnBoard(const MultiBoard& board, int64_t userId) {
  double points = 0;
  for (int r = 1; r <= board.rows(); ++r)
    for (int c = 1; c <= board.columns(); ++c) {
      const MultiCell& cell = board.at(r, c);
      if (cell.matched && cell.uid == userId) points += cell.value / 2.0;
    }
  // Rounded once at the end: a pair worth 25 adds 12.5 twice and gives 25, where rounding each
  // cell would give 26.
  return static_cast<int>(std::lround(points));
}

// Expects the list sorted with the highest score first, as it reads the leader from the front and
// the runner-up from the second place.
ResultsTitle resultsTitle(const std::vector<MultiPlayer>& sorted, int64_t me) {
  if (sorted.empty()) return {"Tie!!!", "Not Bad!"};
  const int lead = sorted.front().score;
  const auto leaders =
      std::count_if(sorted.begin(), sorted.end(), [&](const MultiPlayer& p) { return p.score == lead; });
  // Stays 0 if this player is not in the list.
  int mine = 0;
  for (const auto& p : sorted)
    if (p.userId == me) mine = p.score;
  if (mine == lead && leaders > 1) return {"Tie!!!", "Not Bad!"};
  if (mine == lead) {
    const int second = sorted.size() > 1 ? sorted[1].score : 0;
    // The lead must exceed 200 for the stronger praise: 500 against 300 is a good job, 500 against
    // 299 excellent. A lone player is measured against 0.
    return {lead - second > 200 ? "Excellent!!" : "Good Job!!", "You Win!!!"};
  }
  return {sorted.front().name + " wins!", lead - mine > 200 ? "You can do better!" : "That was close!"};
}

}  // namespace quarrimo::multi
