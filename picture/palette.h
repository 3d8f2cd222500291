#pragma once
// The colour scales of the 2-D maps: the viewer's own (blue, green, yellow,
// red, white), grey, and viridis, a perceptually uniform scale that also
// reads in grey print and to colour-blind eyes. Each is a table of 256
// colours; a height h in 0..1 takes entry round(255 h), as on the viewer's
// surface.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rastelo {

enum class Palette { Viewer, Grey, Viridis };

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};
using ColourTable = std::array<Rgb8, 256>;

struct PaletteDescription {
  Palette palette;
  std::string_view name;  // as --palette takes it
  std::string_view what;  // for --help
  Rgb8 hole;              // the colour of samples without a finite height: none of the scale's
};
inline constexpr std::array<PaletteDescription, 3> kPalettes{{
    {Palette::Viewer, "viewer", "the viewer's blue, green, yellow, red, white", {0, 0, 0}},
    {Palette::Grey, "grey", "black to white", {255, 0, 0}},
    {Palette::Viridis, "viridis", "perceptually uniform, dark purple to yellow", {255, 255, 255}},
}};
static_assert([] {
  for (std::size_t i = 0; i < kPalettes.size(); ++i)
    if (static_cast<std::size_t>(kPalettes[i].palette) != i) return false;
  return true;
}());

const PaletteDescription& Describe(Palette palette);
std::optional<Palette> FindPalette(std::string_view name);  // by its --palette name
const ColourTable& Colours(Palette palette);

// The entry of a height in 0..1 (outside: clamped; NaN: 0): the viewer's
// rule (ColourIndex), computed with lrint, which rounds halves to even as
// nearbyint does but in one instruction, for the millions of pixels of a map.
// A test holds the two equal.
inline int PaletteIndex(double height) {
  const auto h = static_cast<float>(height);
  if (!(h > 0.0f)) return 0;
  if (h >= 1.0f) return 255;
  return static_cast<int>(std::lrint(255.0 * static_cast<double>(h)));
}

}  // namespace rastelo
