/*
 * Turns the lifetime gate from nanoseconds into a range of recorded steps, and words the refusals
 * of an empty gate or an oversized decay cube. GateSteps sends both ends through FirstStepFrom, so
 * a step's middle time alone decides whether it belongs.
 */
#include "processing/arrivaltime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rastelo {

namespace {

// The first step whose time is not below `ns`, within [0, steps].
std::uint32_t FirstStepFrom(double ns, double resolution, std::uint32_t steps) {
  if (!(resolution > 0)) return 0;
  // The smallest d with (d + 1/2) x resolution >= ns: 2 ns at 0.5 ns gives ceil(3.5) = 4, as step
  // 3 lies at 1.75 ns.
  const double step = std::ceil(ns / resolution - 0.5);
  if (!(step > 0)) return 0;
  // Limited while still a double, since converting a value beyond 32 bits is undefined.
  return static_cast<std::uint32_t>(std::min<double>(step, steps));
}

std::string Ns(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g ns", value);
  return text;
}

}  // namespace

StepRange GateSteps(const LifetimeOptions& options, const PhotonLayout& layout) {
  const bool gated = options.gateTo > options.gateFrom;
  const double from = gated ? options.gateFrom : 0;
  const double to = gated ? options.gateTo : layout.syncPeriod;
  const std::uint32_t low = FirstStepFrom(from, layout.resolution, layout.steps);
  const std::uint32_t high = FirstStepFrom(to, layout.resolution, layout.steps);
  // high is exclusive; the test keeps the unsigned difference from wrapping.
  return {low, high > low ? high - low : 0};
}

std::string GateProblem(const LifetimeOptions& options, const PhotonLayout& layout) {
  return "the arrival-time gate " + Ns(options.gateFrom) + " to " + Ns(options.gateTo) +
         " holds no step of " + Ns(layout.resolution) + " within the " +
         Ns(layout.resolution * layout.steps) + " the records can hold";
}

std::string CubeBudgetProblem(std::int64_t columns, std::int64_t rows, std::size_t bins,
                              std::uint64_t budget) {
  // The leading double keeps the product out of integer overflow: 512 x 512 x 256 bins of 4 bytes
  // give 256 MiB.
  const double mib = static_cast<double>(columns) * rows * bins * 4 / (1 << 20);
  char text[200];
  std::snprintf(text, sizeof text,
                "a decay cube of %lld x %lld pixels x %zu time bins takes %.0f MiB, more than the "
                "%.0f MiB allowed; use fewer time bins or spatial binning",
                static_cast<long long>(columns), static_cast<long long>(rows), bins, mib,
                static_cast<double>(budget) / (1 << 20));
  return text;
}

}  // namespace rastelo
