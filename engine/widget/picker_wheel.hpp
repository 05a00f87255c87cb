#pragma once
// A picker wheel of columns of texts (two for a month and a year). Each column is dragged on
// its own and settles on the row nearest the selection band in the middle; a tap on a row
// above or below the band selects that row.
#include <string>
#include <vector>

#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/input/input.hpp"

namespace engine {

class PickerWheel : public Group {
 public:
  struct Column {
    std::vector<std::string> labels;
    int startIndex = 0;
    double width = 0;  // 0: an equal share of what the other columns leave
    TextAlign align = TextAlign::Center;
  };
  struct Options {
    std::string id;
    double left = 0;
    double top = 0;
    double width = 320;
    double rowHeight = 40;
    int visibleRows = 5;  // odd: the band sits on the middle one
    std::string font = "Helvetica-Bold";
    double fontSize = 22;
    Color textColor = Color::black();
    Color background = Color::white();
    Color bandColor = Color::rgb255(200, 210, 230, 160);
    std::vector<Column> columns;
  };
  struct Value {
    int index = 0;
    std::string value;
  };
  static constexpr double kTapSlop = 6;

  static Ref<PickerWheel> make(Input& input, Options options, std::shared_ptr<const FontMetrics> metrics = nullptr);

  size_t columnCount() const { return columns_.size(); }
  // The selected row of every column, in column order.
  std::vector<Value> getValues() const;
  int selected(size_t column) const;
  // Selects a row at once (clamped to the column).
  void setSelected(size_t column, int index);
  double viewHeight() const { return options_.rowHeight * options_.visibleRows; }

 protected:
  PickerWheel(Input& input, Options options) : input_(&input), options_(std::move(options)) {}

 private:
  struct ColumnState {
    Column spec;
    double left = 0, width = 0;
    Ref<Group> clip;
    Ref<Group> rows;
    std::vector<Ref<Text>> texts;
    double offset = 0;  // the row under the band, fractional while dragging
    int selected = 0;
  };
  void build(std::shared_ptr<const FontMetrics> metrics);
  bool onTouch(const TouchEvent& e);
  void layout(ColumnState& c);
  int columnAt(double localX) const;

  Input* input_;  // the runtime's; outlives every object of its tree
  Options options_;
  std::vector<ColumnState> columns_;
  int dragColumn_ = -1;
  double dragStartY_ = 0;
  double offsetAtStart_ = 0;
  bool moved_ = false;
};

}  // namespace engine
