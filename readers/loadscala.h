#pragma once
// SCALA images: a headerless big-endian image file and a ".par" text file of
// the same base name holding the image size and the field sizes.

#include <string>
#include <string_view>

#include "heightmap/record.h"

namespace rastelo {

// The parameter file of an image ".../run7.tf0" is ".../run7.par".
inline constexpr std::string_view kScalaParameterExtension = ".par";

// Count images (".tlf0" to ".tlf3"). Returns false, leaving T untouched,
// when the parameter file cannot be opened (`whyNot`, if given, then names
// it and the reason); throws an error naming the file for any other problem.
bool Load_SCALA_Count(const std::string& FileName, TSCALALong& T, std::string* whyNot = nullptr);
// Topography images (".tb0", ".tb1", ".tf0", ".tf1"); as Load_SCALA_Count.
bool Load_SCALA_Int(const std::string& FileName, TSCALAInt& T, std::string* whyNot = nullptr);

}  // namespace rastelo
