/*
 * Writes height maps and graphs as GWY files, which are nested objects that each state their byte
 * size ahead of their components. Objects are therefore built as strings from the innermost
 * outwards, each wrapped once its content is known. SaveGWY keeps only the headers in memory and
 * streams the samples behind them, with their length already counted in the sizes; SaveGWYChannels
 * builds the whole container first. Both write the image rows last to first, turn Latin-1 texts
 * into UTF-8, and open the output only when everything that can be refused has been checked.
 */
#include "heightmap/savegwy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "heightmap/gwylayout.h"
#include "heightmap/outputfile.h"

namespace rastelo {

namespace {

// Samples are converted in blocks of at most this many.
constexpr std::size_t kBlockSamples = OutputFile::kMaxExtend / sizeof(double);

void PutName(std::string& out, std::string_view name) {
  out.append(name);
  out.push_back('\0');
}

void PutU32(std::string& out, std::uint32_t value) {
  char bytes[4];
  StoreLE(bytes, value);
  out.append(bytes, 4);
}

void PutDouble(std::string& out, double value) {
  char bytes[8];
  StoreLE(bytes, value);
  out.append(bytes, 8);
}

// A component is its name, a type byte and the bare value, with no length in between. A reader
// finds the next component only by knowing the type, so the type byte must match what is put after
// it.
void PutInt32(std::string& out, std::string_view name, std::int32_t value) {
  PutName(out, name);
  out.push_back(gwy::kInt32);
  PutU32(out, static_cast<std::uint32_t>(value));
}

void PutDoubleComponent(std::string& out, std::string_view name, double value) {
  PutName(out, name);
  out.push_back(gwy::kDouble);
  PutDouble(out, value);
}

void PutString(std::string& out, std::string_view name, std::string_view value) {
  PutName(out, name);
  out.push_back(gwy::kString);
  PutName(out, value);  // a string ends in NUL as a name does
}

// An object of `type` whose components are `components` followed by
// `trailing` bytes written later.
std::string Object(std::string_view type, const std::string& components, std::uint64_t trailing,
                   const std::string& fileName) {
  // The stated size covers the components and the trailing bytes, but not the type name or the
  // size field itself. The sum is taken in 64 bits so that an oversized object is seen here
  // instead of wrapping round to a small number.
  const std::uint64_t size = components.size() + trailing;
  if (size > std::numeric_limits<std::uint32_t>::max())
    ThrowFileError(fileName, "the image is too large for a GWY file (4 GiB per object)");
  std::string out;
  PutName(out, type);
  PutU32(out, static_cast<std::uint32_t>(size));
  out += components;
  return out;
}

// `object` must come from Object, which has already put the type name and size in front of the
// components.
void PutObject(std::string& out, std::string_view name, const std::string& object) {
  PutName(out, name);
  out.push_back(gwy::kObject);
  out += object;
}

std::string Unit(std::string_view unit, const std::string& fileName) {
  std::string components;
  PutString(components, gwy::kUnitString, unit);
  return Object(gwy::kSIUnit, components, 0, fileName);
}

// NUL cannot stand in a GWY string; a text holding one ends there.
std::string WithoutNul(std::string text) {
  // Without a NUL, find gives npos, the largest value, and min keeps the full length. A NUL at
  // index 2 cuts the text to two characters.
  text.resize(std::min(text.size(), text.find('\0')));
  return text;
}

}  // namespace

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // Latin-1 codes equal the first 256 Unicode code points, so two bytes suffice for the upper
      // half: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

template <typename T>
void SaveGWY(const std::string& FileName, const GwyChannel& channel, const THeightMapView<T>& Data,
             double scale) {
  const std::uint64_t count = Data.Count();
  // Computed in 64 bits: 30000 x 30000 samples need 7.2 billion bytes, which Object then refuses.
  const std::uint64_t dataBytes = gwy::kSizeBytes + count * gwy::kDoubleBytes;

  std::string field;
  PutInt32(field, gwy::kXRes, Data.SizeX);
  PutInt32(field, gwy::kYRes, Data.SizeY);
  PutDoubleComponent(field, gwy::kXReal, channel.xReal);
  PutDoubleComponent(field, gwy::kYReal, channel.yReal);
  PutObject(field, gwy::kUnitXY, Unit(channel.xyUnit, FileName));
  PutObject(field, gwy::kUnitZ, Unit(channel.zUnit, FileName));
  PutName(field, gwy::kData);
  field.push_back(gwy::kDoubleArray);
  PutU32(field, static_cast<std::uint32_t>(count));  // checked with the object's size
  // The samples follow: `dataBytes` minus the count already put.
  const std::string fieldObject =
      Object(gwy::kDataField, field, dataBytes - gwy::kSizeBytes, FileName);

  std::string meta;
  for (const auto& [name, value] : channel.meta)
    if (!name.empty())
      PutString(meta, WithoutNul(Latin1ToUtf8(name)), WithoutNul(Latin1ToUtf8(value)));

  // The data field comes last, so that its samples end the file.
  std::string top;
  PutString(top, gwy::kChannelTitle, WithoutNul(Latin1ToUtf8(channel.title)));
  // The metadata object is left out when no entry has a name.
  if (!meta.empty()) PutObject(top, gwy::kChannelMeta, Object(gwy::kContainer, meta, 0, FileName));
  PutName(top, gwy::kChannelData);
  top.push_back(gwy::kObject);
  top += fieldObject;
  // The samples lie inside the data field, which lies inside the container, so both sizes must
  // count the same trailing bytes. Any component put after the data field would break this layout,
  // as the samples have to follow its header directly.
  const std::string container = Object(gwy::kContainer, top, dataBytes - gwy::kSizeBytes, FileName);

  // Both Object calls have passed by now, so an image that is too large raises its error before an
  // output is created.
  OutputFile file(FileName);
  file.Write(gwy::kMagic);
  file.Write(container);
  // The samples are converted straight into the file's buffer: a 16-bit
  // image's GWY file is four times its bytes, and each copy of them counts.
  for (std::int32_t row = Data.SizeY; row >= 1; --row) {
    // Record row SizeY goes out first and row 1 last, because the field starts with the top row.
    const T* samples = Data.Row(row);
    for (std::int32_t column = 0; column < Data.SizeX;) {
      // Extend hands out at most 65536 bytes, which is 8192 doubles. A row of 10000 samples is
      // thus written as 8192 and then 1808.
      const std::size_t n =
          std::min<std::size_t>(static_cast<std::size_t>(Data.SizeX - column), kBlockSamples);
      char* out = file.Extend(n * sizeof(double));
      // The scale is tested once per block, which spares the plain conversion a multiplication for
      // each sample.
      if (scale == 1)
        for (std::size_t i = 0; i < n; ++i)
          StoreLE(out + i * sizeof(double), static_cast<double>(samples[column + i]));
      else
        for (std::size_t i = 0; i < n; ++i)
          StoreLE(out + i * sizeof(double), static_cast<double>(samples[column + i]) * scale);
      column += static_cast<std::int32_t>(n);
    }
  }
  // An exception before this point destroys `file` uncommitted, and an existing file of that name
  // stays as it was.
  file.Commit();
}

namespace {

// A GwyDataField of `columns` x `rows` values, Gwyddion's top row first.
std::string DataField(const GwyChannel& channel, std::int32_t columns, std::int32_t rows,
                      const std::vector<double>& values, const std::string& fileName) {
  std::string field;
  PutInt32(field, gwy::kXRes, columns);
  PutInt32(field, gwy::kYRes, rows);
  PutDoubleComponent(field, gwy::kXReal, channel.xReal);
  PutDoubleComponent(field, gwy::kYReal, channel.yReal);
  PutObject(field, gwy::kUnitXY, Unit(channel.xyUnit, fileName));
  PutObject(field, gwy::kUnitZ, Unit(channel.zUnit, fileName));
  PutName(field, gwy::kData);
  field.push_back(gwy::kDoubleArray);
  // `values` must hold columns * rows entries, since the resolution and this count are stated
  // separately. Here the samples are part of `field`, so Object is told of no trailing bytes.
  PutU32(field, static_cast<std::uint32_t>(values.size()));
  for (const double value : values) PutDouble(field, value);
  return Object(gwy::kDataField, field, 0, fileName);
}

void PutDoubles(std::string& out, std::string_view name, std::span<const double> values) {
  PutName(out, name);
  out.push_back(gwy::kDoubleArray);
  PutU32(out, static_cast<std::uint32_t>(values.size()));
  for (const double value : values) PutDouble(out, value);
}

// Each curve is checked and wrapped as an object of its own before the graph's components are put
// together, so a bad curve raises the error that names the file.
std::string GraphModel(const GwyGraph& graph, const std::string& fileName) {
  std::vector<std::string> curves;
  for (const GwyCurve& curve : graph.curves) {
    // The x and y arrays are stored separately and belong together by index, so their lengths must
    // agree.
    if (curve.x.size() != curve.y.size())
      ThrowFileError(fileName, "a graph's curve has " + std::to_string(curve.x.size()) +
                                   " x values and " + std::to_string(curve.y.size()) + " y values");
    // A curve has no mask to mark a gap, so NaN and infinities are refused here, whereas
    // SaveGWYChannels masks them in images.
    for (const std::span<const double> values : {curve.x, curve.y})
      if (!std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }))
        ThrowFileError(fileName, "a graph's curve holds a value that is not finite");
    // Tested before PutDoubles narrows the count to 32 bits; y has the same length, so one test
    // serves both arrays.
    if (curve.x.size() > std::numeric_limits<std::uint32_t>::max())
      ThrowFileError(fileName, "a graph's curve is too long for a GWY file");
    std::string components;
    PutDoubles(components, gwy::kCurveX, curve.x);
    PutDoubles(components, gwy::kCurveY, curve.y);
    PutString(components, gwy::kCurveDescription, WithoutNul(Latin1ToUtf8(curve.description)));
    PutInt32(components, gwy::kCurveType, gwy::kCurveLine);
    curves.push_back(Object(gwy::kGraphCurveModel, components, 0, fileName));
  }
  std::string components;
  PutString(components, gwy::kGraphTitle, WithoutNul(Latin1ToUtf8(graph.title)));
  PutObject(components, gwy::kGraphXUnit, Unit(graph.xUnit, fileName));
  PutObject(components, gwy::kGraphYUnit, Unit(graph.yUnit, fileName));
  PutString(components, gwy::kGraphBottomLabel, WithoutNul(Latin1ToUtf8(graph.xLabel)));
  PutString(components, gwy::kGraphLeftLabel, WithoutNul(Latin1ToUtf8(graph.yLabel)));
  PutName(components, gwy::kGraphCurves);
  components.push_back(gwy::kObjectArray);
  PutU32(components, static_cast<std::uint32_t>(curves.size()));
  // The array is the count followed by the objects end to end. Each states its own type and size,
  // so nothing is needed between them.
  for (const std::string& curve : curves) components += curve;
  return Object(gwy::kGraphModel, components, 0, fileName);
}

}  // namespace

// Every image gets keys under its index from 0, such as "/0/data" and "/0/data/title". The samples
// are held as doubles in `values` and copied again into the strings of the enclosing objects, so
// memory use is several times the size of the images.
void SaveGWYChannels(const std::string& FileName, const std::vector<GwyImage>& images,
                     const std::vector<GwyGraph>& graphs) {
  std::string top;
  for (std::size_t k = 0; k < images.size(); ++k) {
    const GwyImage& image = images[k];
    const THeightMapView<double>& data = image.data;
    // Not "/" + std::to_string(k): GCC 12 warns falsely of the insert that
    // it inlines (-Wrestrict).
    const std::string prefix = std::string("/").append(std::to_string(k));
    std::vector<double> values, mask;
    values.reserve(data.Count());
    bool holes = false;
    for (std::int32_t row = data.SizeY; row >= 1; --row) {
      const double* samples = data.Row(row);
      for (std::int32_t column = 0; column < data.SizeX; ++column) {
        // Finiteness is tested after scaling, so a finite sample whose product overflows counts as
        // a hole too.
        const double value = samples[column] * image.scale;
        const bool finite = std::isfinite(value);
        holes = holes || !finite;
        // A hole is stored as 0 with 1 at the same place in the mask: 1.5 and NaN at scale 1 give
        // the values 1.5, 0 and the mask 0, 1. Both vectors must grow together to stay aligned.
        values.push_back(finite ? value : 0);
        mask.push_back(finite ? 0 : 1);
      }
    }
    PutString(top, prefix + "/data/title", WithoutNul(Latin1ToUtf8(image.channel.title)));
    std::string meta;
    for (const auto& [name, value] : image.channel.meta)
      if (!name.empty())
        PutString(meta, WithoutNul(Latin1ToUtf8(name)), WithoutNul(Latin1ToUtf8(value)));
    if (!meta.empty()) PutObject(top, prefix + "/meta", Object(gwy::kContainer, meta, 0, FileName));
    PutObject(top, prefix + "/data",
              DataField(image.channel, data.SizeX, data.SizeY, values, FileName));
    if (holes) {
      // The copy gives the mask the lateral size and unit of its image, so the two cover the same
      // area; only the z unit differs.
      GwyChannel maskChannel = image.channel;
      maskChannel.zUnit = "";
      PutObject(top, prefix + "/mask",
                DataField(maskChannel, data.SizeX, data.SizeY, mask, FileName));
    }
  }
  // Graphs are numbered from 1, unlike the images.
  for (std::size_t k = 0; k < graphs.size(); ++k)
    PutObject(top, std::string(gwy::kGraphPrefix).append(std::to_string(k + 1)),
              GraphModel(graphs[k], FileName));
  // All objects but the outermost are finished here, so a refused curve or field never gets as far
  // as creating the output.
  OutputFile file(FileName);
  file.Write(gwy::kMagic);
  file.Write(Object(gwy::kContainer, top, 0, FileName));
  file.Commit();
}

// The template's body is visible only in this source file, so other sources can link just the
// sample types instantiated here; a new record type needs its own line.
template void SaveGWY(const std::string&, const GwyChannel&, const THeightMapView<double>&, double);
template void SaveGWY(const std::string&, const GwyChannel&, const THeightMapView<std::int16_t>&,
                      double);
template void SaveGWY(const std::string&, const GwyChannel&, const THeightMapView<std::uint16_t>&,
                      double);
template void SaveGWY(const std::string&, const GwyChannel&, const THeightMapView<std::int32_t>&,
                      double);

}  // namespace rastelo
