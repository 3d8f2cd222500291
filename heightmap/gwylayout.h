#pragma once
// The layout of Gwyddion's native GWY files, as Gwyddion's user guide
// describes it ("Format of Gwyddion Files"), shared by the writer
// (savegwy) and any reader of GWY files.
//
// The generic layer: a file is the magic "GWYP" and one serialised object.
// Everything is little-endian. An object is its type name (NUL-terminated),
// a 32-bit byte count of its components, and the components one after the
// other. A component is its name (NUL-terminated), a type letter and the
// value: one value for a lower-case letter, a 32-bit item count followed by
// that many values for an upper-case one. Strings are NUL-terminated;
// objects nest.
//
// The data layer, as Gwyddion stores an image: the top object is a
// GwyContainer whose components are named like paths. Channel 0 is
// "/0/data", a GwyDataField: xres and yres (columns, rows), xreal and yreal
// (width and height in base SI units), optional xoff and yoff, the units
// si_unit_xy and si_unit_z (GwySIUnit objects holding "unitstr", the unit
// without a prefix, e.g. "m") and "data", xres * yres doubles, the top row
// first, each row from left to right. "/0/data/title" is the channel's
// title and "/0/meta" a GwyContainer of strings, the channel's metadata.
//
// Graphs (curves of x and y values, such as a decay) stand beside the
// channels as "/0/graph/graph/N", N from 1: a GwyGraphModel whose title,
// units x_unit and y_unit (GwySIUnit), axis labels bottom_label and
// left_label, and "curves", an object array of GwyGraphCurveModel, each
// with xdata and ydata (double arrays of one length), a description and a
// type (2: drawn as a line). As everywhere in the format, doubles are
// finite. Components a reader does not know are passed over by their sizes.

#include <cstdint>
#include <string_view>

namespace rastelo::gwy {

inline constexpr std::string_view kMagic = "GWYP";

// Type letters of components.
inline constexpr char kBoolean = 'b';  // one byte, 0 or 1
inline constexpr char kChar = 'c';     // one byte
inline constexpr char kInt32 = 'i';
inline constexpr char kInt64 = 'q';
inline constexpr char kDouble = 'd';
inline constexpr char kString = 's';  // NUL-terminated
inline constexpr char kObject = 'o';  // a serialised object
inline constexpr char kDoubleArray = 'D';
inline constexpr char kStringArray = 'S';
inline constexpr char kObjectArray = 'O';

// Object type names.
inline constexpr std::string_view kContainer = "GwyContainer";
inline constexpr std::string_view kDataField = "GwyDataField";
inline constexpr std::string_view kSIUnit = "GwySIUnit";
inline constexpr std::string_view kGraphModel = "GwyGraphModel";
inline constexpr std::string_view kGraphCurveModel = "GwyGraphCurveModel";

// Names in the top container of a file of one channel.
inline constexpr std::string_view kChannelData = "/0/data";
inline constexpr std::string_view kChannelTitle = "/0/data/title";
inline constexpr std::string_view kChannelMeta = "/0/meta";

// Components of a GwyDataField.
inline constexpr std::string_view kXRes = "xres";          // int32, columns
inline constexpr std::string_view kYRes = "yres";          // int32, rows
inline constexpr std::string_view kXReal = "xreal";        // double, width in si_unit_xy
inline constexpr std::string_view kYReal = "yreal";        // double, height in si_unit_xy
inline constexpr std::string_view kXOff = "xoff";          // double, optional
inline constexpr std::string_view kYOff = "yoff";          // double, optional
inline constexpr std::string_view kUnitXY = "si_unit_xy";  // GwySIUnit
inline constexpr std::string_view kUnitZ = "si_unit_z";    // GwySIUnit
inline constexpr std::string_view kData = "data";          // double array, xres * yres

// The one component of a GwySIUnit.
inline constexpr std::string_view kUnitString = "unitstr";

// Graph N of the top container is kGraphPrefix followed by N (from 1).
inline constexpr std::string_view kGraphPrefix = "/0/graph/graph/";

// Components of a GwyGraphModel.
inline constexpr std::string_view kGraphTitle = "title";               // string
inline constexpr std::string_view kGraphXUnit = "x_unit";              // GwySIUnit
inline constexpr std::string_view kGraphYUnit = "y_unit";              // GwySIUnit
inline constexpr std::string_view kGraphBottomLabel = "bottom_label";  // string, the x axis
inline constexpr std::string_view kGraphLeftLabel = "left_label";      // string, the y axis
inline constexpr std::string_view kGraphCurves = "curves";             // object array

// Components of a GwyGraphCurveModel.
inline constexpr std::string_view kCurveX = "xdata";                  // double array
inline constexpr std::string_view kCurveY = "ydata";                  // double array, as long
inline constexpr std::string_view kCurveDescription = "description";  // string
inline constexpr std::string_view kCurveType = "type";                // int32
inline constexpr std::int32_t kCurveLine = 2;                         // drawn as a line

// Sizes of the fixed parts.
inline constexpr std::uint32_t kSizeBytes = 4;  // an object's byte count, an array's item count
inline constexpr std::uint32_t kInt32Bytes = 4;
inline constexpr std::uint32_t kDoubleBytes = 8;

}  // namespace rastelo::gwy
