#pragma once
// 2-D maps of height images, drawn on the CPU without any display: the top
// view of the image in a colour scale, with a colour bar labelled with the
// height range in its unit, a scale bar of a round length where the image's
// extents are lengths, and the file name as title. The text is written in
// the viewer's bitmap fonts. What `rastelo-convert --map` writes and the
// file manager's thumbnails show.
//
// Row 1 of an image lies at the bottom of the map, column 1 at the left, as
// the viewer shows the surface from above. Samples without a finite height
// are holes, drawn in the palette's hole colour, and take no part in the
// range. When the map has fewer pixels than the image has samples, each pixel
// is the mean of the samples it covers (by area), so nothing is aliased away;
// when it has more, each sample becomes a block of pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drawing/picturesize.h"
#include "picture/palette.h"
#include "processing/colourrange.h"
#include "processing/level.h"
#include "readers/loadhooks.h"
#include "readers/readertable.h"

namespace rastelo {

// How a picture shows the heights: levelled (processing/level.h) or as they
// are, and which of them the colours span (processing/colourrange.h). Images
// of counts (the reader's kind Long) are levelled only when asked. The colour
// bar is labelled with the span of the heights shown.
struct HeightLook {
  Levelling level;           // no steps: the heights as read
  bool levelCounts = false;  // level images of counts too
  ColourRange range;         // full by default
};

// The look of thumbnails: height images levelled by the recommended recipe,
// counts as they are, the robust range.
HeightLook ThumbnailLook();

struct MapOptions {
  // The bounds of the image's area: the image is scaled into it keeping the
  // aspect ratio of its extents (of its samples where the extents are not
  // both lengths). Nullopt: one pixel per sample (an image of more than
  // kMaxPictureSide samples on a side is fitted into that square).
  std::optional<PictureSize> size;
  Palette palette = Palette::Viewer;
  bool bars = true;   // colour bar and scale bar
  bool title = true;  // the file name above the map
  HeightLook look;
};

// An 8-bit RGB picture, rows top first.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// What a map shows of an image besides its samples.
struct MapTexts {
  std::string title;   // in the fonts' Latin-1
  std::string zScale;  // the height range with its unit, e.g. "12.35 nm", "523 a.u."
  // The colour bar's foot; empty: 0 in the unit of zScale (RangeBottomText).
  // Values that are not a span from 0 (lifetimes) give both ends.
  std::string zBottom;
  std::optional<double> xMetres, yMetres;  // the extents where they are lengths
};

// The map of a record read by `reader` from `fileName`. The second spends
// the record (the same picture, with no copy of the heights where it levels
// doubles: they are levelled where they are).
RgbImage DrawMap(const LoadedRecord& record, const ReaderEntry& reader, const std::string& fileName,
                 const MapOptions& options);
RgbImage DrawMap(LoadedRecord&& record, const ReaderEntry& reader, const std::string& fileName,
                 const MapOptions& options);

// Reads `fileName` with the reader of its extension and writes its map as a
// PNG to `mapName`, which appears only when complete. Throws rastelo::Error
// ("Cant read file" when the reader could not read it) and file errors.
void SaveMap(const std::string& fileName, const std::string& mapName, const MapOptions& options,
             const LoadHooks& hooks = {});

// The map of a real-valued image drawn with `texts` as they are given, its
// colour bar from texts.zBottom to texts.zScale: for images computed from a
// file (lifetimes) rather than read from it. NaN samples are holes.
RgbImage DrawValueMap(const TSTPDouble& record, const MapTexts& texts, const MapOptions& options);
// The same written as a PNG to `mapName`, which appears only when complete.
void SaveValueMap(const TSTPDouble& record, const MapTexts& texts, const std::string& mapName,
                  const MapOptions& options);

// The thumbnail of a file for file managers: its map fitted into size x size
// pixels, with the bars and title only where they stay legible (size 256 and
// more); a colour bar's label longer than a quarter of the size is cut short.
// The second spends the record, as DrawMap's.
RgbImage DrawThumbnail(const LoadedRecord& record, const ReaderEntry& reader,
                       const std::string& fileName, int size, const HeightLook& look = {});
RgbImage DrawThumbnail(LoadedRecord&& record, const ReaderEntry& reader,
                       const std::string& fileName, int size, const HeightLook& look = {});

// The colour bar's label at the foot of the range whose top is labelled
// `top`: 0 in the unit of the top ("17.80 nm" gives "0 nm", "523 a.u." "0
// a.u.", a text with no number ahead, "nm", "0 nm").
std::string RangeBottomText(std::string_view top);

// A length in metres from an extent text such as "12.35 \xB5m", "500 nm" or
// "1e-6 m" (micro as Latin-1 0xB5, UTF-8 or "u"); nullopt for anything that is
// not a positive finite length.
std::optional<double> LengthInMetres(std::string_view text);

// A round length (1, 2 or 5 times a power of ten) as text: "500 nm",
// "2 \xB5m".
std::string LengthText(double metres);

// The largest round length of at most `metres`.
double RoundLengthBelow(double metres);

}  // namespace rastelo
