#pragma once
// Height images that look like real ones, with the truth known: molecules or
// particles on a flat substrate, as a microscope records them. The substrate
// is tilted (the sample never lies level) and slightly bowed (the scanner
// moves on an arc), each scan line is offset from the others (the piezo
// creeps and the feedback drifts between lines), and every sample carries
// noise. Tests level such an image and measure how flat the background
// comes out and how much of the molecules' heights stays.

#include <cstdint>
#include <vector>

#include "heightmap/record.h"
#include "tools/generators.h"

namespace rastelo::gen {

struct Molecule {
  double x, y;    // centre, in samples from column 0 and row 0
  double radius;  // of its flat top, in samples; the edge falls off over 2 more
  double height;  // metres
};

struct RealisticHeights {
  TSTPDouble image;  // heights in metres, X and Y extents as AFM texts
  std::vector<Molecule> molecules;
  double noise = 0;                // standard deviation of the noise, metres
  double pixel = 0;                // metres per sample
  std::vector<double> background;  // tilt + bow + line offsets, per sample
  // Nonzero where a molecule, or its edge with a margin of 3 samples, lies.
  std::vector<std::uint8_t> feature;
};

// About 500 nm across 512 samples: a tilt of some 50 nm, a bow of 3 nm, line
// offsets of 0.5 nm (and a few steps of 1.5 nm), noise of 0.1 nm, and a
// dozen molecules of about 2 nm.
RealisticHeights MakeRealisticHeights(const SampleShape& shape);

}  // namespace rastelo::gen
