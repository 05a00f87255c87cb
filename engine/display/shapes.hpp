#pragma once
// Leaf objects: rectangles, rounded rectangles, lines and images.
#include <string>
#include <vector>

#include "engine/display/display_object.hpp"

namespace engine {

// A filled rectangle with an optional stroke. The stroke straddles the edge (half inside,
// half outside); bounds and hit tests use the rectangle itself.
class Rect : public DisplayObject {
 public:
  static Ref<Rect> make(double width, double height) { return Ref<Rect>(new Rect(width, height)); }
  DisplayKind kind() const override { return DisplayKind::Rect; }

  void setSize(double width, double height) {
    w_ = width;
    h_ = height;
  }
  Bounds localBounds() const override { return {0, 0, w_, h_}; }

  Color fill = Color::white();
  Color stroke = Color::black();
  double strokeWidth = 0;  // 0 = no stroke

 protected:
  Rect(double w, double h) : w_(w), h_(h) {}

 private:
  double w_, h_;
};

class RoundedRect final : public Rect {
 public:
  static Ref<RoundedRect> make(double width, double height, double cornerRadius) {
    return Ref<RoundedRect>(new RoundedRect(width, height, cornerRadius));
  }
  DisplayKind kind() const override { return DisplayKind::RoundedRect; }
  double cornerRadius;

 private:
  RoundedRect(double w, double h, double r) : Rect(w, h), cornerRadius(r) {}
};

// A polyline through points given in local coordinates; its reference point is the local
// origin until one is set, so Line::make({{10, 10}, {50, 10}}) draws from (10, 10).
class Line final : public DisplayObject {
 public:
  static Ref<Line> make(std::vector<Point> points) { return Ref<Line>(new Line(std::move(points))); }
  static Ref<Line> make(Point from, Point to) { return make(std::vector<Point>{from, to}); }
  DisplayKind kind() const override { return DisplayKind::Line; }

  void append(Point p) { points_.push_back(p); }
  const std::vector<Point>& points() const { return points_; }
  // The points' box widened by half the line's width on every side.
  Bounds localBounds() const override;

  Color color = Color::black();
  double strokeWidth = 1;

 protected:
  bool referenceFollowsSize() const override { return false; }

 private:
  explicit Line(std::vector<Point> points) : points_(std::move(points)) {}
  std::vector<Point> points_;
};

// An image file (relative to the assets folder, e.g. "images/bg-main1.png") drawn at a
// given size. The renderer picks the "@2x" twin on dense screens.
class Image final : public DisplayObject {
 public:
  static Ref<Image> make(std::string path, double width, double height) {
    return Ref<Image>(new Image(std::move(path), width, height));
  }
  DisplayKind kind() const override { return DisplayKind::Image; }

  const std::string& path() const { return path_; }
  void setPath(std::string path) { path_ = std::move(path); }
  void setSize(double width, double height) {
    w_ = width;
    h_ = height;
  }
  Bounds localBounds() const override { return {0, 0, w_, h_}; }

 private:
  Image(std::string path, double w, double h) : path_(std::move(path)), w_(w), h_(h) {}
  std::string path_;
  double w_, h_;
};

}  // namespace engine
