#pragma once
// Shared by the tests that look at pictures of files: WSxM files of simple
// shapes to open, and the order in which the colour scale shows along a row
// of a picture.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "heightmap/savestp.h"
#include "picture_support.h"

namespace rastelo::picture {

// A WSxM file of heights h(column, row) in 0..1, one micrometre wide.
inline std::string WriteShape(const std::string& fileName, std::int32_t columns, std::int32_t rows,
                              const std::function<double(std::int32_t, std::int32_t)>& h) {
  TSTPDouble record;
  record.Resize(columns, rows);
  record.Min = 0;
  record.Max = 1;
  for (std::int32_t row = 1; row <= rows; ++row)
    for (std::int32_t column = 1; column <= columns; ++column) record(row, column) = h(column, row);
  record.XWert = record.YWert = "1E-6";  // metres
  SaveSTP_Double(fileName, record);
  return fileName;
}

// Rises evenly from 0 at column 1 to 1 at the last column.
inline double Plane(std::int32_t column, std::int32_t columns) {
  return double(column - 1) / double(columns - 1);
}
// 1 in the middle of a side x side image, falling to about 0 at the border.
inline double Bump(std::int32_t column, std::int32_t row, std::int32_t side) {
  const double dx = (column - (side + 1) / 2.0) / side, dy = (row - (side + 1) / 2.0) / side;
  return std::exp(-(dx * dx + dy * dy) / (2 * 0.12 * 0.12));
}

// The colours of the height scale met along row y from left to right, each
// run of one colour once.
inline std::vector<Colour> ScaleColoursAlongRow(const Picture& p, int y) {
  std::vector<Colour> seen;
  for (int x = 0; x < p.width; ++x) {
    const Colour c = Classify(p.At(x, y));
    if (c != Colour::Blue && c != Colour::Green && c != Colour::Yellow && c != Colour::Red &&
        c != Colour::White)
      continue;
    if (seen.empty() || seen.back() != c) seen.push_back(c);
  }
  return seen;
}

inline std::string Names(const std::vector<Colour>& colours) {
  std::string text;
  for (Colour c : colours) text += std::string(Name(c)) + " ";
  return text;
}

}  // namespace rastelo::picture
