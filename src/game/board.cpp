/*
 * Builds and reads game boards. deal() first lays out a flat list, gem pairs, then power-up pairs,
 * then dirt, and afterwards moves its tiles to random cells of a Grid. The chosen flags in the
 * caller's catalogues are the state shared between draws: getRandObj sets them so that no kind is
 * drawn twice, and deal() clears them at the end. All chance comes through Random, and the order
 * of the draws decides the board, so adding or moving a draw changes what a given seed deals.
 */
#include "src/game/board.hpp"

#include <cmath>
#include <stdexcept>

#include "src/game/powerUps.hpp"

namespace quarrimo {

int SeededRandom::wholeNumber(int m) {
  // The distribution requires its lower bound not to exceed the upper one.
  if (m < 1) return 1;
  // The standard fixes the engine's sequence but not the distribution's method, so one seed may
  // give different numbers under different standard libraries.
  return std::uniform_int_distribution<int>(1, m)(engine_);
}

double SeededRandom::fraction() {
  // generate_canonical may round up to 1.0 on some libraries; keep the draw in [0, 1).
  double u = std::generate_canonical<double, 53>(engine_);
  // gemPairCount relies on this: with a fraction of exactly 1.0 its floor would step one past the
  // top of the range.
  return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

std::vector<GemEntry> gemCatalogue() {
  return {
      {"Ruby", 75},  {"Sapphire", 75}, {"Amethyst", 75}, {"Crystal-Blue", 50}, {"Opal", 50},   {"Emerald", 75},
      {"Topaz", 75}, {"Diamond", 100}, {"Teal", 75},     {"Amber", 75},        {"Super", 150},
  };
}

std::vector<PowerUpEntry> powerUpCatalogue() {
  std::vector<PowerUpEntry> catalogue;
  for (const auto& p : powerUpTable()) catalogue.push_back({p.kind, p.description});
  return catalogue;
}

std::optional<int> gemValue(const std::string& kind) {
  for (const auto& gem : gemCatalogue())
    if (gem.kind == kind) return gem.value;
  return std::nullopt;
}

std::optional<std::string> powerUpDescription(const std::string& kind) {
  if (const PowerUpInfo* p = powerUpInfo(kind)) return std::string(p->description);
  return std::nullopt;
}

namespace {

// Draws a position among the free entries only, then walks to it. With entries 1, 3 and 4 free and
// j = 2, the walk skips entry 2 and stops at entry 3. When nothing is free, no random number is
// used up.
template <typename Entry>
std::optional<std::string> drawUnchosen(std::vector<Entry>& catalogue, Random& random) {
  int free = 0;
  for (const auto& e : catalogue)
    if (!e.chosen) ++free;
  if (free == 0) return std::nullopt;
  int j = random.wholeNumber(free);
  for (auto& e : catalogue) {
    if (e.chosen) continue;
    if (--j == 0) {
      e.chosen = true;
      return e.kind;
    }
  }
  return std::nullopt;  // unreachable: j <= free
}

}  // namespace

std::optional<std::string> getRandObj(std::vector<GemEntry>& catalogue, Random& random) {
  return drawUnchosen(catalogue, random);
}

std::optional<std::string> getRandObj(std::vector<PowerUpEntry>& catalogue, Random& random) {
  return drawUnchosen(catalogue, random);
}

// Negative sizes become 0. The product is taken in size_t, so it does not pass through int.
Grid::Grid(int rows, int columns)
    : rows_(rows < 0 ? 0 : rows),
      columns_(columns < 0 ? 0 : columns),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_)) {}

bool Grid::contains(int row, int col) const { return row >= 1 && row <= rows_ && col >= 1 && col <= columns_; }

Cell& Grid::at(int row, int col) {
  if (!contains(row, col)) throw std::out_of_range("cell outside the board");
  // On a board of 7 columns, row 2, column 3 is index 1 * 7 + 2 = 9.
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (col - 1))];
}

const Cell& Grid::at(int row, int col) const { return const_cast<Grid*>(this)->at(row, col); }

int Grid::unmatchedCount() const {
  int n = 0;
  for (const auto& c : cells_)
    if (!c.matched) ++n;
  return n;
}

nlohmann::json toJson(const TileContent& content) {
  nlohmann::json obj = {{"type", content.type}};
  if (content.kind) obj["kind"] = *content.kind;
  if (content.number) obj["number"] = *content.number;
  return obj;
}

std::optional<TileContent> tileContentFromJson(const nlohmann::json& json) {
  if (!json.is_object()) return std::nullopt;
  auto type = json.find("type");
  if (type == json.end() || !type->is_string()) return std::nullopt;
  TileContent content;
  content.type = type->get<std::string>();
  // An unknown type makes the tile unreadable, and through fromJson the whole board.
  if (content.type != TYPE_GEM && content.type != TYPE_PWRUP && content.type != TYPE_DIRT) return std::nullopt;
  if (auto kind = json.find("kind"); kind != json.end() && !kind->is_null()) {
    if (!kind->is_string()) return std::nullopt;
    content.kind = kind->get<std::string>();
  }
  if (auto number = json.find("number"); number != json.end() && !number->is_null()) {
    if (!number->is_number_integer()) return std::nullopt;
    content.number = number->get<int>();
  }
  return content;
}

nlohmann::json Grid::toJson() const {
  nlohmann::json rows = nlohmann::json::array();
  for (int r = 1; r <= rows_; ++r) {
    nlohmann::json row = nlohmann::json::array();
    for (int c = 1; c <= columns_; ++c) {
      const Cell& cell = at(r, c);
      // The qualifier is needed because the member toJson hides the free function of that name.
      nlohmann::json j = {{"matched", cell.matched}, {"obj", quarrimo::toJson(cell.obj)}};
      if (cell.uid) j["uid"] = *cell.uid;
      row.push_back(std::move(j));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

std::optional<std::int64_t> uidFromJson(const nlohmann::json& j) {
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    // Eighteen digits stay below the 64-bit limit of about 9.2 * 10^18, so the loop cannot
    // overflow. Signs and blanks are refused as non-digits.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char ch : s) {
      if (ch < '0' || ch > '9') return std::nullopt;
      v = v * 10 + (ch - '0');
    }
    return v;
  }
  return std::nullopt;
}

}  // namespace

// The first row sets the column count and every other row must agree. One bad cell rejects the
// board, so callers do not get a half-filled grid; a missing "matched" reads as false and a
// missing or null "uid" as none.
std::optional<Grid> Grid::fromJson(const nlohmann::json& json) {
  if (!json.is_array() || json.empty()) return std::nullopt;
  const auto rows = static_cast<int>(json.size());
  if (!json[0].is_array() || json[0].empty()) return std::nullopt;
  const auto columns = static_cast<int>(json[0].size());
  Grid grid(rows, columns);
  for (int r = 1; r <= rows; ++r) {
    const auto& row = json[static_cast<std::size_t>(r - 1)];
    if (!row.is_array() || static_cast<int>(row.size()) != columns) return std::nullopt;
    for (int c = 1; c <= columns; ++c) {
      const auto& j = row[static_cast<std::size_t>(c - 1)];
      if (!j.is_object()) return std::nullopt;
      auto obj = j.find("obj");
      if (obj == j.end()) return std::nullopt;
      auto content = tileContentFromJson(*obj);
      if (!content) return std::nullopt;
      Cell& cell = grid.at(r, c);
      cell.obj = std::move(*content);
      if (auto m = j.find("matched"); m != j.end()) {
        if (!m->is_boolean()) return std::nullopt;
        cell.matched = m->get<bool>();
      }
      if (auto uid = j.find("uid"); uid != j.end() && !uid->is_null()) {
        cell.uid = uidFromJson(*uid);
        if (!cell.uid) return std::nullopt;
      }
    }
  }
  return grid;
}

bool tilesMatch(const TileContent& a, const TileContent& b) { return a.type == b.type && a.kind == b.kind; }

bool cellsMatch(const Cell& a, const Cell& b) { return tilesMatch(a.obj, b.obj); }

int gemPairCount(int n, int G, double u) {
  // A quarter of the tiles, rounded up: the least number of pairs unless there are fewer gem
  // kinds.
  const int q = (n + 3) / 4;
  if (G <= q) return G;
  // Here the tiles, not the kinds, set the upper limit. With G = 11, n = 20 gives 5 to 10 pairs
  // and n = 18 gives 5 to 9, at most half the tiles each time.
  if (n <= 2 * G) {
    if (n % 4 != 0) return static_cast<int>(std::floor(u * q + q));
    return static_cast<int>(std::floor(u * (n / 4 + 1) + n / 4));
  }
  // Here the kinds set the limit: n = 36 and G = 11 give q = 9 and a range of 9 to 11, so u = 0.5
  // makes floor(10.5) = 10.
  return static_cast<int>(std::floor(u * (G - q + 1) + q));
}

// Both catalogues must come in with their flags clear, since the pair count assumes that every gem
// kind is free.
Grid deal(int rows, int columns, std::vector<GemEntry>& gems, std::vector<PowerUpEntry>& powerUps, Random& random) {
  Grid grid(rows, columns);
  const int n = grid.rows() * grid.columns();
  if (n == 0) return grid;

  const int k = gemPairCount(n, static_cast<int>(gems.size()), random.fraction());
  int g = 2 * k;
  int p = 8;

  std::vector<TileContent> flat;
  flat.reserve(static_cast<std::size_t>(n));
  std::optional<std::string> gemKind;
  std::optional<std::string> powerUpKind;
  for (int i = 0; i < n; ++i) {
    TileContent tile;
    if (g > 0) {
      // An even count opens a pair and draws a new kind; the odd one after it reuses that kind.
      if (g % 2 == 0) gemKind = getRandObj(gems, random);
      tile.type = TYPE_GEM;
      tile.kind = gemKind;
      // Drawn for each tile, so the two super gems of a pair may carry different numbers and still
      // match.
      if (gemKind == SUPER_GEM) tile.number = random.wholeNumber(3);
      --g;
    } else if (p > 0) {
      if (p % 2 == 0) powerUpKind = getRandObj(powerUps, random);
      if (powerUpKind) {
        tile.type = TYPE_PWRUP;
        tile.kind = powerUpKind;
      } else {
        // The second tile of the pair finds the same empty kind, so both become dirt.
        tile.type = TYPE_DIRT;  // short catalogue: no kind left to pair
      }
      --p;
    } else {
      tile.type = TYPE_DIRT;
    }
    flat.push_back(std::move(tile));
  }

  for (auto& gem : gems) gem.chosen = false;
  for (auto& pwr : powerUps) pwr.chosen = false;

  for (int r = 1; r <= grid.rows(); ++r) {
    for (int c = 1; c <= grid.columns(); ++c) {
      // Drawing from the tiles still left and erasing the one taken places each tile exactly once.
      const int j = random.wholeNumber(static_cast<int>(flat.size()));
      grid.at(r, c).obj = std::move(flat[static_cast<std::size_t>(j - 1)]);
      flat.erase(flat.begin() + (j - 1));
    }
  }
  return grid;
}

}  // namespace quarrimo
