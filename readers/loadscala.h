#pragma once
// SCALA images: a headerless big-endian image file and a ".par" text file of
// the same base name holding the image size and the field sizes.

#include <string>
#include <string_view>

#include "heightmap/headervalues.h"
#include "heightmap/record.h"
#include "readers/format.h"
#include "readers/reader.h"

namespace rastelo {

// The parameter file of an image ".../run7.tf0" is ".../run7.par".
inline constexpr std::string_view kScalaParameterExtension = ".par";

// The keys of the parameter file that the readers use.
// The height of one raw step of a topography image: in nanometres, as the
// Z texts use it, and the same constant in metres as the nearest double
// (0.0037244 * 1e-9 would round twice).
inline constexpr double kScalaNanometresPerStep = 0.0037244;
inline constexpr double kScalaMetresPerStep = 3.7244e-12;

inline constexpr std::string_view kScalaFieldX = "Field X Size in nm";
inline constexpr std::string_view kScalaFieldY = "Field Y Size in nm";
inline constexpr std::string_view kScalaSizeX = "Image Size in X";
inline constexpr std::string_view kScalaSizeY = "Image Size in Y";

// Count images (".tlf0" to ".tlf3"). Returns false, leaving T untouched,
// when the parameter file cannot be opened (`whyNot`, if given, then names
// it and the reason); throws an error naming the file for any other problem.
// `fields`, if given, receives the parameter values used, under their keys.
bool Load_SCALA_Count(const std::string& FileName, TSCALALong& T, std::string* whyNot = nullptr,
                      HeaderValues* fields = nullptr);
// Topography images (".tb0", ".tb1", ".tf0", ".tf1"); as Load_SCALA_Count.
bool Load_SCALA_Int(const std::string& FileName, TSCALAInt& T, std::string* whyNot = nullptr,
                    HeaderValues* fields = nullptr);

// The two as readers (readers/reader.h): a missing parameter file is
// CannotRead.
ReadResult ReadSCALACount(const ReadRequest& request);
ReadResult ReadSCALATopography(const ReadRequest& request);

extern const FormatDeclaration kScalaCountFormat;
extern const FormatDeclaration kScalaTopographyFormat;

}  // namespace rastelo
