#include "picture/map.h"

#include "heightmap/lengthtext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "drawing/bitmapfont.h"
#include "drawing/png.h"
#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/finiterange.h"
#include "heightmap/numbers.h"
#include "readers/physicalscale.h"

namespace rastelo {

namespace {

constexpr Rgb8 kBlack{0, 0, 0};
constexpr Rgb8 kWhite{255, 255, 255};
constexpr Rgb8 kTitleColour{153, 0, 179};  // the viewer's title colour (0.6, 0, 0.7)
constexpr int kMargin = 8;
constexpr int kColourBarWidth = 16;
constexpr int kGap = 8;       // between the image and its bars
constexpr int kLabelGap = 4;  // between a bar and its label
constexpr int kScaleBarThickness = 3;

// Draws into an image it only refers to, so the image must outlive it and keep its size while
// drawing. Set drops pixels outside the picture, which lets Fill, Frame and Text be called with
// rectangles or glyphs that overhang an edge.
class Canvas {
 public:
  explicit Canvas(RgbImage& image) : image_(image) {}
  void Set(int x, int y, Rgb8 c) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
    // Pixels are packed as three bytes, row after row from the top, without padding. The offset is
    // computed in size_t because width times height may exceed an int.
    std::uint8_t* p = image_.rgb.data() + (std::size_t(y) * std::size_t(image_.width) + x) * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void Fill(int x, int y, int w, int h, Rgb8 c) {
    for (int row = y; row < y + h; ++row)
      for (int column = x; column < x + w; ++column) Set(column, row, c);
  }
  // A one-pixel frame just outside the rectangle.
  void Frame(int x, int y, int w, int h, Rgb8 c) {
    // The top and bottom strips are two pixels wider than the rectangle, so they supply the
    // corners and the side strips need only its height.
    Fill(x - 1, y - 1, w + 2, 1, c);
    Fill(x - 1, y + h, w + 2, 1, c);
    Fill(x - 1, y, 1, h, c);
    Fill(x + w, y, 1, h, c);
  }
  // Text with its baseline on row `baseline`, starting at column x, as
  // glBitmap sets a glyph's bits.
  void Text(const BitmapFont& font, int x, int baseline, std::string_view text, Rgb8 c) {
    const int xorig = static_cast<int>(font.xorig), yorig = static_cast<int>(font.yorig);
    for (const char byte : text) {
      const Glyph glyph = font.Of(static_cast<unsigned char>(byte));
      // Glyph row 0 is the lowest one, so rows climb as the picture's y falls. Row yorig lands on
      // the baseline, and rows below it in the glyph hang under the baseline.
      for (int row = 0; row < font.height; ++row)
        for (int column = 0; column < glyph.width; ++column)
          if (glyph.Bit(column, row)) Set(x - xorig + column, baseline + yorig - row, c);
      x += glyph.width;
    }
  }

 private:
  RgbImage& image_;
};

// Rows a font's text takes above its baseline, the baseline's included.
int Ascent(const BitmapFont& font) {
  // The top glyph row is drawn at baseline - (Ascent - 1). To start text at picture row y, callers
  // therefore pass y + Ascent(font) - 1 as the baseline.
  return font.height - static_cast<int>(font.yorig);
}

// The text cut to at most `width` pixels, with "..." where it was cut.
std::string Fitted(const BitmapFont& font, std::string text, int width) {
  // Text that fits is returned untouched. Otherwise bytes come off the end until the rest plus
  // "..." fits; if not even one byte is left, the result is empty rather than bare dots.
  if (TextWidth(font, text) <= width) return text;
  while (!text.empty() && TextWidth(font, text + "...") > width) text.pop_back();
  return text.empty() ? text : text + "...";
}

// The text without the blanks around it.
std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}

// The extents and range texts, as the viewer shows them for the reader's
// kind. A header's value keeps the blank after its colon ("Z Amplitude:
// 523 a.u."); the labels do not.
// `range` is the span of the heights shown; `rawSpan` that of the heights as
// read, which the amplitude text of a Texts kind names.
template <typename T>
MapTexts TextsOf(const THeightMap<T>& record, const ReaderEntry& reader,
                 const std::string& fileName, const FiniteRange& range, double rawSpan) {
  MapTexts texts;
  texts.title = TitleText(fileName, false);
  auto positive = [](double metres) -> std::optional<double> {
    if (std::isfinite(metres) && metres > 0) return metres;
    return std::nullopt;
  };
  if (reader.viewer == ViewerScaling::Metres) {
    texts.xMetres = positive(ExtentInMetres(record.XWert));
    texts.yMetres = positive(ExtentInMetres(record.YWert));
    texts.zScale = LengthCaption(range.Span() * MetresPerSample(record));
  } else {
    texts.xMetres = LengthInMetres(record.XWert);
    texts.yMetres = LengthInMetres(record.YWert);
    const double factor = rawSpan > 0 ? range.Span() / rawSpan : 1.0;
    // A length is captioned as the viewer captions lengths, whatever digits
    // the header gives it (an STP file states its heights' range exactly).
    if (const auto z = LengthInMetres(record.ZWert, false); z && std::isfinite(factor))
      texts.zScale = LengthCaption(*z * factor);
    else
      texts.zScale = ScaledAmplitudeText(Trimmed(record.ZWert), factor);
  }
  return texts;
}

// The samples an output pixel covers along one axis, with the share of each.
struct Cover {
  std::int32_t sample;
  double weight;
};
// For each of `pixels` pixels over `samples` samples: where its covers start
// in `covers` (one more entry than pixels). Where there are at least as many
// pixels as samples, each pixel shows the one sample under its centre, so
// that each sample becomes a block: a pixel that straddled two samples would
// show their mean, a seam of a colour neither has.
void Covers(std::int32_t samples, int pixels, std::vector<Cover>& covers,
            std::vector<std::size_t>& starts) {
  covers.clear();
  starts.assign(static_cast<std::size_t>(pixels) + 1, 0);
  const double step = static_cast<double>(samples) / pixels;
  for (int p = 0; p < pixels; ++p) {
    starts[p] = covers.size();
    if (pixels >= samples) {
      const auto sample = static_cast<std::int32_t>(std::floor((p + 0.5) * step));
      covers.push_back({std::min(sample, samples - 1), 1.0});
      continue;
    }
    const double from = p * step, to = (p + 1) * step;
    const auto first = static_cast<std::int32_t>(std::floor(from));
    const auto last = std::min(samples - 1, static_cast<std::int32_t>(std::ceil(to)) - 1);
    for (std::int32_t s = first; s <= std::max(first, last); ++s) {
      const double weight = std::min<double>(to, s + 1) - std::max<double>(from, s);
      if (weight > 0 || s == first) covers.push_back({s, std::max(weight, 1e-12)});
    }
  }
  starts[pixels] = covers.size();
}

// One pixel per sample: each sample's colour straight into its pixel.
template <typename T>
void DrawEachSample(const THeightMap<T>& record, const FiniteRange& range, Palette palette,
                    RgbImage& image, int x0, int y0) {
  // Writes through a raw pointer without Canvas's bounds check, so the whole SizeX x SizeY area at
  // (x0, y0) must lie inside the image.
  const ColourTable& colours = Colours(palette);
  const Rgb8 hole = Describe(palette).hole;
  // A flat record has a span of 0; dividing by 1 instead puts its samples at position 0 of the
  // palette and avoids 0 / 0.
  const double span = range.Span() > 0 ? range.Span() : 1.0;
  for (std::int32_t v = 0; v < record.SizeY; ++v) {
    // Record rows count from 1 at the bottom, so picture row 0 takes row SizeY and the last
    // picture row takes row 1.
    const T* row = record.Row(record.SizeY - v);
    std::uint8_t* pixel =
        image.rgb.data() + (std::size_t(y0 + v) * std::size_t(image.width) + x0) * 3;
    for (std::int32_t u = 0; u < record.SizeX; ++u, pixel += 3) {
      const double value = static_cast<double>(row[u]);
      Rgb8 c = hole;
      if (!std::is_floating_point_v<T> || std::isfinite(value))
        c = colours[PaletteIndex((value - range.min) / span)];
      pixel[0] = c.r;
      pixel[1] = c.g;
      pixel[2] = c.b;
    }
  }
}

// Fills the image area with the record's samples, area-averaged, coloured.
template <typename T>
void DrawSamples(const THeightMap<T>& record, const FiniteRange& range, Palette palette,
                 Canvas& canvas, int x0, int y0, int width, int height) {
  const ColourTable& colours = Colours(palette);
  const Rgb8 hole = Describe(palette).hole;
  std::vector<Cover> columnCovers, rowCovers;
  std::vector<std::size_t> columnStarts, rowStarts;
  Covers(record.SizeX, width, columnCovers, columnStarts);
  Covers(record.SizeY, height, rowCovers, rowStarts);
  const double span = range.Span() > 0 ? range.Span() : 1.0;
  // One accumulator per output column, reset for each output row. Heights are averaged first and
  // coloured afterwards, since averaging palette colours could give a colour that stands for no
  // height.
  std::vector<double> sum(static_cast<std::size_t>(width)), weights(sum.size());
  for (int v = 0; v < height; ++v) {
    std::fill(sum.begin(), sum.end(), 0.0);
    std::fill(weights.begin(), weights.end(), 0.0);
    for (std::size_t r = rowStarts[v]; r < rowStarts[v + 1]; ++r) {
      // Picture rows run from the top, image rows from the bottom.
      const T* row = record.Row(record.SizeY - rowCovers[r].sample);
      const double wy = rowCovers[r].weight;
      for (int u = 0; u < width; ++u)
        for (std::size_t c = columnStarts[u]; c < columnStarts[u + 1]; ++c) {
          // Samples that are not finite add neither value nor weight, so the remaining ones still
          // give a true mean. With heights 4, NaN and 6 at equal weight the pixel shows 5; it
          // takes the hole colour only if no finite sample is left.
          const double value = static_cast<double>(row[columnCovers[c].sample]);
          if constexpr (std::is_floating_point_v<T>)
            if (!std::isfinite(value)) continue;
          const double w = wy * columnCovers[c].weight;
          sum[u] += w * value;
          weights[u] += w;
        }
    }
    for (int u = 0; u < width; ++u)
      canvas.Set(
          x0 + u, y0 + v,
          weights[u] > 0 ? colours[PaletteIndex((sum[u] / weights[u] - range.min) / span)] : hole);
  }
}

// Where everything goes in a map whose image area is width x height pixels.
struct Layout {
  const BitmapFont* labelFont = &kHelvetica10;
  const BitmapFont* titleFont = &kHelvetica12;
  int margin = kMargin;  // none around a bare map
  int imageX = kMargin, imageY = kMargin, imageWidth = 0, imageHeight = 0;
  int width = 0, height = 0;
  bool title = false, colourBar = false, scaleBar = false;
  int barX = 0;
  std::string top, bottom;                       // the colour bar's labels
  bool clippedLow = false, clippedHigh = false;  // marks at the bar's ends
  double scaleMetres = 0;
  int scalePixels = 0;
};

// The rows and columns the decorations add around the image area. The colour
// bar's labels are cut to `labelWidth` pixels.
Layout Decorate(const MapTexts& texts, const MapOptions& options, int imageWidth, int imageHeight,
                int labelWidth = std::numeric_limits<int>::max()) {
  Layout l;
  const bool large = imageWidth >= 300 && imageHeight >= 200;
  l.labelFont = large ? &kHelvetica12 : &kHelvetica10;
  l.titleFont = large ? &kHelvetica18 : &kHelvetica12;
  l.imageWidth = imageWidth;
  l.imageHeight = imageHeight;
  l.margin = l.imageX = l.imageY = options.bars || options.title ? kMargin : 0;
  l.title = options.title && !texts.title.empty();
  if (l.title) l.imageY += l.titleFont->height + kGap / 2;
  int right = l.imageX + imageWidth;
  l.colourBar = options.bars;
  if (l.colourBar) {
    l.barX = right + kGap;
    l.top = texts.zScale;
    l.bottom = texts.zBottom.empty() ? RangeBottomText(l.top) : texts.zBottom;
    l.top = Fitted(*l.labelFont, l.top, labelWidth);
    l.bottom = Fitted(*l.labelFont, l.bottom, labelWidth);
    right = l.barX + kColourBarWidth + kLabelGap +
            std::max(TextWidth(*l.labelFont, l.top), TextWidth(*l.labelFont, l.bottom));
  }
  int bottom = l.imageY + imageHeight;
  l.scaleBar = options.bars && texts.xMetres && imageWidth >= 40;
  if (l.scaleBar) {
    // A round length of at most a third of the width.
    l.scaleMetres = RoundLengthBelow(*texts.xMetres / 3);
    l.scalePixels = static_cast<int>(std::lround(l.scaleMetres / *texts.xMetres * imageWidth));
    l.scaleBar = l.scalePixels >= 1;
    if (l.scaleBar) bottom += kGap + l.labelFont->height;
  }
  l.width = right + l.margin;
  // The colour bar's label takes a line of text even beside an image of a
  // row or two.
  const int barHeight = l.colourBar ? std::max(imageHeight, l.labelFont->height) : 0;
  l.height = std::max(bottom, l.imageY + barHeight) + l.margin;
  return l;
}

// The layout with the colour bar's marks of the ends that clip.
Layout Clipping(Layout layout, const ShownRange& shown) {
  layout.clippedLow = layout.colourBar && shown.clippedLow;
  layout.clippedHigh = layout.colourBar && shown.clippedHigh;
  return layout;
}

// The image area's size: one pixel per sample, or fitted into the bounds.
// An image with more samples on a side than any picture may have is fitted
// into the largest picture instead.
std::pair<int, int> ImageArea(std::int32_t columns, std::int32_t rows, const MapTexts& texts,
                              std::optional<PictureSize> bounds) {
  if (!bounds) {
    if (columns <= kMaxPictureSide && rows <= kMaxPictureSide) return {columns, rows};
    bounds = PictureSize{kMaxPictureSide, kMaxPictureSide};
  }
  // The picture follows the physical proportions when both extents are known, otherwise the sample
  // counts. An area of 2 by 1 micrometres in bounds of 256 x 256 becomes 256 x 128, however many
  // samples each side has.
  double aspect = texts.xMetres && texts.yMetres ? *texts.xMetres / *texts.yMetres
                                                 : static_cast<double>(columns) / rows;
  // The quotient of two valid extents can still overflow or underflow, hence the second check.
  if (!std::isfinite(aspect) || !(aspect > 0)) aspect = static_cast<double>(columns) / rows;
  // Fitted to the width, or to the height where that is the tighter bound; a
  // side below one pixel is one pixel (a single scan line stays a line).
  double width = bounds->width, height = width / aspect;
  if (height > bounds->height) {
    height = bounds->height;
    width = height * aspect;
  }
  auto pixels = [](double side, int most) {
    return static_cast<int>(std::lround(std::clamp(side, 1.0, static_cast<double>(most))));
  };
  return {pixels(width, bounds->width), pixels(height, bounds->height)};
}

template <typename T>
RgbImage Draw(const THeightMap<T>& record, const MapTexts& texts, const FiniteRange& range,
              const MapOptions& options, const Layout& l) {
  RgbImage image;
  image.width = l.width;
  image.height = l.height;
  image.rgb.assign(std::size_t(image.width) * std::size_t(image.height) * 3, 255);
  Canvas canvas(image);
  if (l.imageWidth == record.SizeX && l.imageHeight == record.SizeY)
    DrawEachSample(record, range, options.palette, image, l.imageX, l.imageY);
  else
    DrawSamples(record, range, options.palette, canvas, l.imageX, l.imageY, l.imageWidth,
                l.imageHeight);
  if (l.title) {
    const std::string title = Fitted(*l.titleFont, texts.title, l.width - 2 * kMargin);
    const int x = (l.width - TextWidth(*l.titleFont, title)) / 2;
    canvas.Text(*l.titleFont, std::max(x, kMargin), kMargin + Ascent(*l.titleFont) - 1, title,
                kTitleColour);
  }
  if (l.colourBar) {
    const ColourTable& colours = Colours(options.palette);
    const int h = l.imageHeight;
    for (int row = 0; row < h; ++row) {
      const double height = h > 1 ? 1.0 - static_cast<double>(row) / (h - 1) : 1.0;
      canvas.Fill(l.barX, l.imageY + row, kColourBarWidth, 1, colours[PaletteIndex(height)]);
    }
    canvas.Frame(l.barX, l.imageY, kColourBarWidth, h, kBlack);
    // An end whose colour also stands for the heights beyond it carries a
    // black wedge pointing outwards, as in the colour bars of plotting
    // programs, in the margin beside the bar.
    constexpr int kWedge = 5;
    for (int k = 0; k < kWedge; ++k) {
      const int half = (kColourBarWidth / 2) * (kWedge - k) / kWedge;
      const int middle = l.barX + kColourBarWidth / 2;
      if (l.clippedHigh) canvas.Fill(middle - half, l.imageY - 2 - k, 2 * half, 1, kBlack);
      if (l.clippedLow) canvas.Fill(middle - half, l.imageY + h + 1 + k, 2 * half, 1, kBlack);
    }
    const int labelX = l.barX + kColourBarWidth + kLabelGap;
    const BitmapFont& font = *l.labelFont;
    canvas.Text(font, labelX, l.imageY + Ascent(font) - 1, l.top, kBlack);
    if (h >= 2 * font.height) canvas.Text(font, labelX, l.imageY + h - 1, l.bottom, kBlack);
  }
  if (l.scaleBar) {
    const BitmapFont& font = *l.labelFont;
    const int baseline = l.imageY + l.imageHeight + kGap + Ascent(font) - 1;
    canvas.Fill(l.imageX, baseline - kScaleBarThickness + 1 - (Ascent(font) - 4) / 2, l.scalePixels,
                kScaleBarThickness, kBlack);
    canvas.Text(font, l.imageX + l.scalePixels + kLabelGap, baseline, LengthText(l.scaleMetres),
                kBlack);
  }
  if (l.margin > 0) canvas.Frame(l.imageX, l.imageY, l.imageWidth, l.imageHeight, kBlack);
  return image;
}

// Whether the look levels images of the reader's kind.
bool Levels(const HeightLook& look, const ReaderEntry& reader) {
  return !look.level.empty() && (reader.kind != DataKind::Long || look.levelCounts);
}

template <typename T>
ShownRange RangeShown(const THeightMap<T>& record, const ColourRange& range) {
  return FindShownRange(record.Data.data(), record.Data.size(), range,
                        static_cast<std::size_t>(record.SizeX));
}

// Runs `draw(record, texts, range, shown)` on the record's samples, levelled
// where the look asks for it; an empty record is an error. A record given
// as a LoadedRecord& (not const) is the caller's to spend: heights held as
// doubles are levelled where they are, without a copy.
template <typename Loaded, typename Function>
RgbImage WithRecord(Loaded& loaded, const ReaderEntry& reader, const std::string& fileName,
                    const HeightLook& look, Function draw) {
  return std::visit(
      [&](auto& record) -> RgbImage {
        using Record = std::remove_reference_t<decltype(record)>;
        if constexpr (std::is_same_v<std::remove_const_t<Record>, std::monostate>) {
          throw Error("the file holds no image");
        } else {
          if (!record.HoldsItsSizes() || record.SizeX < 1 || record.SizeY < 1)
            throw Error("the file holds no image");
          const double rawSpan = FindFiniteRange(record).Span();
          auto drawRecord = [&](const auto& shownRecord) {
            const ShownRange shown = RangeShown(shownRecord, look.range);
            const FiniteRange range{shown.min, shown.max, shown.any};
            return draw(shownRecord, TextsOf(record, reader, fileName, range, rawSpan), range,
                        shown);
          };
          if (!Levels(look, reader)) return drawRecord(record);
          if constexpr (std::is_same_v<Record, TSTPDouble>) {
            LevelInPlace(record.Data.data(), record.SizeX, record.SizeY, look.level);
            UpdateExtremes(record);
            return drawRecord(record);
          } else {
            return drawRecord(Levelled(record, look.level));
          }
        }
      },
      loaded);
}

}  // namespace

namespace {

template <typename Loaded>
RgbImage Map(Loaded& loaded, const ReaderEntry& reader, const std::string& fileName,
             const MapOptions& options) {
  return WithRecord(loaded, reader, fileName, options.look,
                    [&](const auto& record, const MapTexts& texts, const FiniteRange& range,
                        const ShownRange& shown) {
                      const auto [width, height] =
                          ImageArea(record.SizeX, record.SizeY, texts, options.size);
                      return Draw(record, texts, range, options,
                                  Clipping(Decorate(texts, options, width, height), shown));
                    });
}

}  // namespace

RgbImage DrawMap(const LoadedRecord& loaded, const ReaderEntry& reader, const std::string& fileName,
                 const MapOptions& options) {
  return Map(loaded, reader, fileName, options);
}

RgbImage DrawMap(LoadedRecord&& loaded, const ReaderEntry& reader, const std::string& fileName,
                 const MapOptions& options) {
  return Map(loaded, reader, fileName, options);
}

HeightLook ThumbnailLook() {
  HeightLook look;
  look.level = ParseLevelling(kRecommendedLevelling);
  look.range.kind = ColourRangeKind::Robust;
  return look;
}

RgbImage DrawValueMap(const TSTPDouble& record, const MapTexts& texts, const MapOptions& options) {
  if (!record.HoldsItsSizes() || record.SizeX < 1 || record.SizeY < 1)
    throw Error("the file holds no image");
  const FiniteRange range = FindFiniteRange(record);
  const auto [width, height] = ImageArea(record.SizeX, record.SizeY, texts, options.size);
  return Draw(record, texts, range, options, Decorate(texts, options, width, height));
}

void SaveValueMap(const TSTPDouble& record, const MapTexts& texts, const std::string& mapName,
                  const MapOptions& options) {
  const RgbImage image = DrawValueMap(record, texts, options);
  WritePng(mapName, {image.width, image.height, 3, false}, image.rgb);
}

namespace {

template <typename Loaded>
RgbImage Thumbnail(Loaded& loaded, const ReaderEntry& reader, const std::string& fileName, int size,
                   const HeightLook& look) {
  return WithRecord(
      loaded, reader, fileName, look,
      [&](const auto& record, const MapTexts& texts, const FiniteRange& range,
          const ShownRange& shown) {
        MapOptions options;
        options.bars = options.title = size >= 256;
        // What the decorations take of the square, found with an image area of
        // the whole square; the image is then fitted into the rest. A long Z
        // text is cut to a quarter of the square, so that the image keeps the
        // most of it.
        const int labelWidth = size / 4;
        const Layout full = Decorate(texts, options, size, size, labelWidth);
        PictureSize bounds{std::max(1, size - (full.width - size)),
                           std::max(1, size - (full.height - size))};
        // A smaller image area takes smaller fonts, in which a cut label may
        // come out a few pixels wider: the area shrinks by what is too much.
        for (int attempt = 0; attempt < 4; ++attempt) {
          const auto [width, height] = ImageArea(record.SizeX, record.SizeY, texts, bounds);
          const Layout layout = Decorate(texts, options, width, height, labelWidth);
          if (layout.width <= size && layout.height <= size)
            return Draw(record, texts, range, options, Clipping(layout, shown));
          bounds.width = std::max(1, bounds.width - std::max(0, layout.width - size));
          bounds.height = std::max(1, bounds.height - std::max(0, layout.height - size));
        }
        // Decorations that cannot fit: the image alone.
        options.bars = options.title = false;
        const auto [width, height] =
            ImageArea(record.SizeX, record.SizeY, texts, PictureSize{size, size});
        return Draw(record, texts, range, options, Decorate(texts, options, width, height));
      });
}

}  // namespace

RgbImage DrawThumbnail(const LoadedRecord& loaded, const ReaderEntry& reader,
                       const std::string& fileName, int size, const HeightLook& look) {
  return Thumbnail(loaded, reader, fileName, size, look);
}

RgbImage DrawThumbnail(LoadedRecord&& loaded, const ReaderEntry& reader,
                       const std::string& fileName, int size, const HeightLook& look) {
  return Thumbnail(loaded, reader, fileName, size, look);
}

void SaveMap(const std::string& fileName, const std::string& mapName, const MapOptions& options,
             const LoadHooks& hooks) {
  ReadResult read;
  try {
    read = ReadByExtension({fileName, hooks});
  } catch (const CannotRead&) {
    throw Error(std::string(kCantReadFile));  // a map is drawn of a file read before
  }
  LoadedRecord& record = read.record;
  // The heights are spent on the map (levelled where they are).
  const RgbImage image = DrawMap(std::move(record), *read.reader, fileName, options);
  record = std::monostate{};  // the samples' memory is free before the picture is written
  WritePng(mapName, {image.width, image.height, 3, false}, image.rgb);
}

std::string RangeBottomText(std::string_view top) {
  if (top.empty()) return {};
  const std::size_t unit = top.find_first_not_of("+-0123456789.eE");
  // A text without a number ahead of its unit is all unit, set off by a blank.
  std::string bottom = unit == 0 ? "0 " : "0";
  if (unit != std::string_view::npos) bottom.append(top.substr(unit));
  return bottom;
}

std::optional<double> LengthInMetres(std::string_view text) {
  // The text read as one decimal, correctly rounded (heightmap/lengthtext.h).
  const std::optional<double> metres = LengthInMetres(text, false);
  if (metres && std::isfinite(*metres) && *metres > 0) return metres;
  return std::nullopt;
}

// Gives the largest of 1, 2 or 5 times a power of ten that is not above `metres`: 3.4e-7 has the
// decade 1e-7, 5e-7 is too long, and 2e-7 is returned. The small tolerance keeps an exact 5e-7
// from falling to 2e-7 through rounding. Input that is not positive and finite gives 0.
double RoundLengthBelow(double metres) {
  if (!(metres > 0) || !std::isfinite(metres)) return 0;
  const double decade = std::pow(10.0, std::floor(std::log10(metres)));
  for (const double step : {5.0, 2.0, 1.0})
    if (step * decade <= metres * (1 + 1e-9)) return step * decade;
  return decade;
}

std::string LengthText(double metres) {
  struct Unit {
    const char* name;
    double metres;
  };
  // Ordered from large to small, as the first unit not above the length wins: 2e-7 m is written
  // "200 nm". The last entry takes all that is smaller. The 1e-6 unit uses its one-byte spelling
  // because Canvas::Text draws one glyph per byte.
  static constexpr Unit kUnits[] = {
      {"m", 1}, {"mm", 1e-3}, {"\xB5m", 1e-6}, {"nm", 1e-9}, {"pm", 1e-12}};
  for (const Unit& u : kUnits)
    if (metres >= u.metres * (1 - 1e-9) || &u == &kUnits[std::size(kUnits) - 1]) {
      char text[64];
      std::snprintf(text, sizeof text, "%g %s", metres / u.metres, u.name);
      return text;
    }
  return {};
}

}  // namespace rastelo
