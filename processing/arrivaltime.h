#pragma once
// The one convention for turning arrival-time steps into nanoseconds, and
// the gate of the lifetime images in steps.
//
// A photon recorded in step d arrived within [d, d + 1) x resolution after
// its sync pulse; it is taken to have arrived at the middle of the step,
// (d + 1/2) x resolution. Mean arrival times, phasor angles, the time axis of
// the decays and the gate all use this one time, so that a step is either
// wholly inside a gate or wholly outside it and the phasor of a sampled decay
// carries no half-step phase.

#include <cstdint>
#include <string>

#include "processing/photonsums.h"

namespace rastelo {

inline double StepTime(std::uint32_t step, double resolution) {
  return (static_cast<double>(step) + 0.5) * resolution;
}

struct StepRange {
  std::uint32_t low = 0;
  std::uint32_t width = 0;
};

// The steps whose time lies in the options' gate, [gateFrom, gateTo); without
// a gate, the steps of one sync period (PT3 records can hold steps beyond
// it, which no photon of a periodic excitation fills). Never beyond
// layout.steps.
StepRange GateSteps(const LifetimeOptions& options, const PhotonLayout& layout);

// Why a gate holds no step of the file.
std::string GateProblem(const LifetimeOptions& options, const PhotonLayout& layout);

// Why a decay cube is refused.
std::string CubeBudgetProblem(std::int64_t columns, std::int64_t rows, std::size_t bins,
                              std::uint64_t budget);

}  // namespace rastelo
