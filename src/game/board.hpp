#pragma once
// The board: what a tile hides, the grid of cells, the gem and power-up catalogues, the match
// rule and the deal. No engine dependency: the game server deals with this very code.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarrimo {

// A seeded uniform generator: the two draws the deal uses.
class Random {
 public:
  virtual ~Random() = default;
  // A uniform whole number between 1 and m inclusive (m >= 1).
  virtual int wholeNumber(int m) = 0;
  // A uniform fraction in [0, 1).
  virtual double fraction() = 0;
};

class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
  void seed(std::uint64_t seed) { engine_.seed(seed); }
  int wholeNumber(int m) override;
  double fraction() override;

 private:
  std::mt19937_64 engine_;
};

inline constexpr const char* TYPE_GEM = "gem";
inline constexpr const char* TYPE_PWRUP = "pwrup";
inline constexpr const char* TYPE_DIRT = "dirt";
inline constexpr const char* SUPER_GEM = "Super";
// Points of a dirt pair in the single-player game.
inline constexpr int DIRT_VALUE = 5;

struct TileContent {
  std::string type;                 // "gem", "pwrup" or "dirt"
  std::optional<std::string> kind;  // absent for dirt
  std::optional<int> number;        // 1 to 3, only for the super gem

  bool operator==(const TileContent&) const = default;
};

struct Cell {
  bool matched = false;
  TileContent obj;
  // Who matched the cell (multiplayer boards only).
  std::optional<std::int64_t> uid;
  bool operator==(const Cell&) const = default;
};

struct GemEntry {
  std::string kind;
  int value = 0;
  bool chosen = false;
};

struct PowerUpEntry {
  std::string kind;
  std::string description;
  bool chosen = false;
};

// Fresh catalogues, in catalogue order, every flag clear.
std::vector<GemEntry> gemCatalogue();
std::vector<PowerUpEntry> powerUpCatalogue();

// Catalogue look-ups by kind; nothing for an unknown kind.
std::optional<int> gemValue(const std::string& kind);
std::optional<std::string> powerUpDescription(const std::string& kind);

// Draws one kind not yet drawn in this deal, uniformly, and marks it; nothing when all are drawn.
std::optional<std::string> getRandObj(std::vector<GemEntry>& catalogue, Random& random);
std::optional<std::string> getRandObj(std::vector<PowerUpEntry>& catalogue, Random& random);

// Rows x columns of cells, addressed by row and column counted from 1.
class Grid {
 public:
  Grid() = default;
  Grid(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  bool empty() const { return cells_.empty(); }
  bool contains(int row, int col) const;
  Cell& at(int row, int col);
  const Cell& at(int row, int col) const;

  int unmatchedCount() const;

  // The wire form: a list of rows, each a list of {matched, obj{type, kind, number}, uid}.
  nlohmann::json toJson() const;
  // Reads the wire form back; nothing when the text is not a well-formed rectangular board.
  static std::optional<Grid> fromJson(const nlohmann::json& json);

  bool operator==(const Grid&) const = default;

 private:
  int rows_ = 0;
  int columns_ = 0;
  std::vector<Cell> cells_;  // row-major
};

nlohmann::json toJson(const TileContent& content);
std::optional<TileContent> tileContentFromJson(const nlohmann::json& json);

// Two tiles match when type and kind are equal (absent kinds are equal); a super gem's number
// plays no part.
bool tilesMatch(const TileContent& a, const TileContent& b);
bool cellsMatch(const Cell& a, const Cell& b);

// The number of gem pairs a deal of n tiles with G gem kinds takes, from one uniform fraction u.
int gemPairCount(int tiles, int gemKinds, double u);

// Deals a new board. Every chosen flag of both catalogues is clear afterwards. When the power-up
// catalogue runs out of kinds (a short catalogue), the remaining power-up tiles become dirt, so
// every tile still has a partner.
Grid deal(int rows, int columns, std::vector<GemEntry>& gems, std::vector<PowerUpEntry>& powerUps, Random& random);

}  // namespace quarrimo
