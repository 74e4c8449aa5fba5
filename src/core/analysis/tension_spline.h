#pragma once
// A cubic spline through given points whose curvature between the knots is
// damped by a tension value lambda (0 gives the natural cubic spline). It
// passes through every knot whatever lambda is, and continues along the
// chord of its end intervals outside the knot range.
#include <span>
#include <vector>

namespace vortalis {

struct TTensionSpline {
  std::vector<double> X, Y;  // the knots and their values
  std::vector<double> Z;     // second derivatives at the knots
};

// Throws std::invalid_argument "BuildSmoothingSpline: invalid input" (lengths
// differ, fewer than 2 knots, a value that is not finite) or
// "BuildSmoothingSpline: X must be strictly increasing", and
// std::runtime_error "SolveTridiagonal: singular matrix".
TTensionSpline BuildSmoothingSpline(std::span<const double> X, std::span<const double> Y, double lambda);

// Throws std::invalid_argument "EvalSmoothingSpline: empty spline" or
// "EvalSmoothingSpline: zero interval width".
double EvalSmoothingSpline(const TTensionSpline& spline, double x);

}  // namespace vortalis
