#pragma once
// Easing curves: t in 0..1 -> progress, 0 at 0 and 1 at 1 (back and elastic overshoot between).
namespace engine {

using Easing = double (*)(double t);

namespace easing {
double linear(double t);
double inQuad(double t);
double outQuad(double t);
double inOutQuad(double t);
double inCubic(double t);
double outCubic(double t);
double inOutCubic(double t);
double inSine(double t);
double outSine(double t);
double inOutSine(double t);
double inExpo(double t);
double outExpo(double t);
double inOutExpo(double t);
double inBack(double t);  // swells back slightly before it goes
double outBack(double t);
double inOutBack(double t);
double outElastic(double t);
double outBounce(double t);
}  // namespace easing

}  // namespace engine
