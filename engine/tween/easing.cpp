/*
 * Maps a fraction of elapsed time to a fraction of the way travelled, using pure functions whose
 * signature fits the Easing pointer that a tween stores. Only the exponential and elastic curves
 * clamp t; the others extrapolate outside 0..1.
 */
#include "engine/tween/easing.hpp"

#include <cmath>
#include <numbers>

namespace engine::easing {

namespace {
constexpr double kBack = 1.70158;
}

double linear(double t) { return t; }
double inQuad(double t) { return t * t; }
double outQuad(double t) { return t * (2 - t); }
double inOutQuad(double t) { return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t; }
double inCubic(double t) { return t * t * t; }
double outCubic(double t) {
  double u = t - 1;
  return u * u * u + 1;
}
double inOutCubic(double t) { return t < 0.5 ? 4 * t * t * t : 1 + 4 * std::pow(t - 1, 3); }
double inSine(double t) { return 1 - std::cos(t * std::numbers::pi / 2); }
double outSine(double t) { return std::sin(t * std::numbers::pi / 2); }
double inOutSine(double t) { return -(std::cos(std::numbers::pi * t) - 1) / 2; }
// The exponential curves are pinned at both ends: 2^(10(t-1)) alone misses 0 by 1/1024.
double inExpo(double t) { return t <= 0 ? 0 : t >= 1 ? 1 : std::pow(2, 10 * (t - 1)); }
double outExpo(double t) { return t >= 1 ? 1 : t <= 0 ? 0 : 1 - std::pow(2, -10 * t); }
double inOutExpo(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  return t < 0.5 ? std::pow(2, 20 * t - 10) / 2 : (2 - std::pow(2, -20 * t + 10)) / 2;
}
// Negative while t is below kBack / (kBack + 1), about 0.63: at 0.5 it gives roughly -0.088, so
// the value first moves away from its goal.
double inBack(double t) { return t * t * ((kBack + 1) * t - kBack); }
double outBack(double t) {
  double u = t - 1;
  return u * u * ((kBack + 1) * u + kBack) + 1;
}
double inOutBack(double t) {
  const double s = kBack * 1.525;
  if (t < 0.5) return (std::pow(2 * t, 2) * ((s + 1) * 2 * t - s)) / 2;
  return (std::pow(2 * t - 2, 2) * ((s + 1) * (t * 2 - 2) + s) + 2) / 2;
}
double outElastic(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // At t = 0 the sine's argument is -pi/2, so the formula itself gives 0; at t = 1 it would end
  // slightly above 1, hence the early return.
  const double c4 = (2 * std::numbers::pi) / 3;
  return std::pow(2, -10 * t) * std::sin((t * 10 - 0.75) * c4) + 1;
}
// Each branch shifts t to the middle of its own parabola. The arcs meet at 1: at t = 1/2.75 the
// first gives 1, and the second gives 0.25 + 0.75.
double outBounce(double t) {
  const double n1 = 7.5625, d1 = 2.75;
  if (t < 1 / d1) return n1 * t * t;
  if (t < 2 / d1) {
    t -= 1.5 / d1;
    return n1 * t * t + 0.75;
  }
  if (t < 2.5 / d1) {
    t -= 2.25 / d1;
    return n1 * t * t + 0.9375;
  }
  t -= 2.625 / d1;
  return n1 * t * t + 0.984375;
}

}  // namespace engine::easing
