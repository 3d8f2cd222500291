/*
 * Reads a Gwyddion file, a tree of named and typed components, into image channels and text
 * metadata. LoadGwyddion checks the magic bytes, then walks the top container once from front to
 * back, handing data fields to DataField, metadata containers to Meta and the rest to SkipValue.
 * One Parser over the open file carries the shared read position, and every read is checked
 * against the end of the object it belongs to, so each component has to be consumed exactly before
 * the next name is read. Fields and titles are gathered by channel number, since they may come in
 * either order, and MakeChannel joins them once the walk is done.
 */
#include "readers/loadgwy.h"

#include "readers/channelformat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "heightmap/finiterange.h"
#include "heightmap/gwylayout.h"
#include "heightmap/inputfile.h"

namespace rastelo {

namespace {

// Names are short; the cap keeps a damaged file from being read as one.
constexpr std::size_t kMaxName = 4096;
// The cap for titles, metadata values and the container's other strings, which may be far longer
// than names.
constexpr std::size_t kMaxString = std::size_t{1} << 20;
constexpr int kMaxDepth = 32;

// Samples are read in blocks of about this many bytes, each of whose range
// is found while it is in the cache.
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;

// Reads a file's serialised objects, each within the bytes its size gives.
class Parser {
 public:
  // The parser borrows the file and moves its position, so the file has to outlive it.
  explicit Parser(InputFile& file) : file_(file) {}

  const std::string& Name() const { return file_.Name(); }
  std::uint64_t Position() const { return file_.Position(); }

  [[noreturn]] void Damaged(const std::string& what) const { ThrowFileError(Name(), what); }

  // Bytes left before `end`.
  std::uint64_t Left(std::uint64_t end) const {
    // A position at or past the end gives 0; the plain unsigned difference would wrap to a huge
    // number and let every check pass.
    return end > file_.Position() ? end - file_.Position() : 0;
  }

  // The size is compared with the bytes left rather than added to the position, so a huge size
  // from the file cannot overflow the test.
  void Need(std::uint64_t bytes, std::uint64_t end, std::string_view what) const {
    if (bytes > Left(end))
      Damaged("the " + std::string(what) + " at byte " + std::to_string(Position()) +
              " runs past the end of its object");
  }

  // Numbers are little-endian in the file whatever the machine. T also serves for the one-byte
  // type letter, read as char.
  template <typename T>
  T Read(std::uint64_t end, std::string_view what) {
    Need(sizeof(T), end, what);
    unsigned char raw[sizeof(T)];
    file_.ReadExact(raw, sizeof raw);
    return LoadLE<T>(raw);
  }

  // A NUL-terminated string within `end`.
  std::string String(std::uint64_t end, std::size_t limit, std::string_view what) {
    std::string text;
    for (;;) {
      if (Left(end) == 0) Damaged("the " + std::string(what) + " has no end within its object");
      char c;
      file_.ReadExact(&c, 1);
      if (c == '\0') return text;
      // The test comes before the append, and the NUL is not counted: with a limit of 4096, a text
      // of 4096 bytes passes and one more byte before the NUL is an error.
      if (text.size() >= limit)
        Damaged("the " + std::string(what) + " is longer than " + std::to_string(limit) + " bytes");
      text += c;
    }
  }

  // The check comes before the seek, so a damaged size is reported here and not by some later read
  // at a wrong place.
  void Skip(std::uint64_t bytes, std::uint64_t end, std::string_view what) {
    Need(bytes, end, what);
    file_.Seek(file_.Position() + bytes);
  }

  // An object's header: its type name and the end of its components.
  std::pair<std::string, std::uint64_t> ObjectStart(std::uint64_t end) {
    std::string type = String(end, kMaxName, "object name");
    const std::uint32_t size = Read<std::uint32_t>(end, "object size");
    // A nested object must fit into the one around it. As the outermost end is the file's size, no
    // object's end can lie past the end of the file.
    Need(size, end, "object " + QuotedFileText(type));
    // The position is now just after the size field, where the components begin, and the size
    // counts from there.
    return {std::move(type), Position() + size};
  }

  // Passes over a component's value of type letter `type`.
  void SkipValue(char type, std::uint64_t end, int depth) {
    // Only the two array cases below call this again, one level deeper for each element.
    if (depth > kMaxDepth)
      Damaged("the objects are nested more than " + std::to_string(kMaxDepth) + " deep");
    switch (type) {
      case gwy::kBoolean:
      case gwy::kChar:
        return Skip(1, end, "value");
      case gwy::kInt32:
        return Skip(4, end, "value");
      case gwy::kInt64:
      case gwy::kDouble:
        return Skip(8, end, "value");
      case gwy::kString:
        // The text is read only to find its NUL, so the end of the object is the one bound on its
        // length.
        String(end, std::numeric_limits<std::size_t>::max(), "string");
        return;
      case gwy::kObject: {
        // The header alone is read; the seek passes all components at once, however deeply they
        // are nested.
        const auto [name, objectEnd] = ObjectStart(end);
        file_.Seek(objectEnd);
        return;
      }
      case 'C':
      case 'I':
      case 'Q':
      case gwy::kDoubleArray: {
        // Held in 64 bits, so that the product with the width cannot overflow: the largest 32-bit
        // count times 8 stays below 2^35.
        const std::uint64_t count = Read<std::uint32_t>(end, "array size");
        const std::uint64_t width = type == 'C' ? 1 : type == 'I' ? 4 : 8;
        return Skip(count * width, end, "array");
      }
      case gwy::kStringArray:
      case gwy::kObjectArray: {
        const std::uint32_t count = Read<std::uint32_t>(end, "array size");
        for (std::uint32_t i = 0; i < count; ++i)
          SkipValue(type == gwy::kStringArray ? gwy::kString : gwy::kObject, end, depth + 1);
        return;
      }
      default:
        // The type letter was the last byte read, hence the 1 taken off the position.
        Damaged("unknown component type " + QuotedFileText(std::string(1, type)) + " at byte " +
                std::to_string(Position() - 1));
    }
  }

  InputFile& File() { return file_; }

 private:
  InputFile& file_;
};

// The unit string of a GwySIUnit object.
std::string Unit(Parser& p, std::uint64_t end) {
  // The result is empty when the object has no unit string, which then also replaces the "m" that
  // Field starts with for the lateral unit.
  const auto [type, objectEnd] = p.ObjectStart(end);
  std::string unit;
  while (p.Position() < objectEnd) {
    const std::string name = p.String(objectEnd, kMaxName, "component name");
    const char kind = p.Read<char>(objectEnd, "component type");
    if (name == gwy::kUnitString && kind == gwy::kString)
      unit = p.String(objectEnd, kMaxName, "unit");
    else
      p.SkipValue(kind, objectEnd, 1);
  }
  return unit;
}

// What DataField collects from one channel, still in the file's units. The samples are in `data`
// or in `samples`, depending on whether the sizes were known when the array came; MakeChannel
// accepts both.
struct Field {
  // Optional, so that a size the file never gave is told from one it gave as 0.
  std::optional<std::int32_t> xres, yres;
  double xreal = 0, yreal = 0, xoff = 0, yoff = 0;
  // Set by xreal alone; a missing yreal stays 0 and fails MakeChannel's test for positive extents.
  bool hasReal = false;
  std::string unitXY = "m", unitZ;
  std::vector<double> data;  // the top row first, when read before the sizes
  TSTPDouble samples;        // read into place when the sizes came first
  FiniteRange range;         // of `samples`, found as they are read
  // Stays false when the samples were passed over or the field has no data array; LoadGwyddion
  // makes no channel of such a field.
  bool read = false;
};

// A GwyDataField; its samples are read only when `wanted`.
Field DataField(Parser& p, std::uint64_t end, bool wanted) {
  const auto [type, objectEnd] = p.ObjectStart(end);
  if (type != gwy::kDataField)
    p.Damaged("a channel is a " + QuotedFileText(type) + ", not a " + std::string(gwy::kDataField));
  Field f;
  while (p.Position() < objectEnd) {
    const std::string name = p.String(objectEnd, kMaxName, "component name");
    const char kind = p.Read<char>(objectEnd, "component type");
    // Name and type letter must both match. A known name with another type falls through to
    // SkipValue, and the field then counts as not given.
    if (kind == gwy::kInt32 && (name == gwy::kXRes || name == gwy::kYRes)) {
      (name == gwy::kXRes ? f.xres : f.yres) = p.Read<std::int32_t>(objectEnd, "size");
    } else if (kind == gwy::kDouble && (name == gwy::kXReal || name == gwy::kYReal ||
                                        name == gwy::kXOff || name == gwy::kYOff)) {
      const double value = p.Read<double>(objectEnd, "extent");
      if (name == gwy::kXReal) f.xreal = value, f.hasReal = true;
      if (name == gwy::kYReal) f.yreal = value;
      if (name == gwy::kXOff) f.xoff = value;
      if (name == gwy::kYOff) f.yoff = value;
    } else if (kind == gwy::kObject && (name == gwy::kUnitXY || name == gwy::kUnitZ)) {
      (name == gwy::kUnitXY ? f.unitXY : f.unitZ) = Unit(p, objectEnd);
    } else if (kind == gwy::kDoubleArray && name == gwy::kData) {
      const std::uint64_t count = p.Read<std::uint32_t>(objectEnd, "array size");
      // Checked before any memory is taken, so a forged count cannot cause an allocation larger
      // than the file's own bytes justify.
      p.Need(count * 8, objectEnd, "data array");
      // The product is formed in 64 bits, where two positive 32-bit sizes cannot overflow. Without
      // an exact match the array is kept in `data`, and MakeChannel judges it once all components
      // are known.
      if (wanted && f.xres && f.yres && *f.xres > 0 && *f.yres > 0 &&
          count == std::uint64_t(*f.xres) * std::uint64_t(*f.yres)) {
        // The usual order: the sizes first, so the rows go straight to
        // their places (GWY's top row is the record's last).
        f.samples.Resize(*f.xres, *f.yres);
        const std::size_t columns = static_cast<std::size_t>(*f.xres);
        const std::size_t rows = static_cast<std::size_t>(*f.yres);
        const std::size_t rowBytes = columns * 8;
        // Read straight into the record, each of the file's top-first rows
        // into its place from the last row down, in blocks whose range is
        // found while they are in the cache.
        const std::size_t rowsPerBlock = std::max<std::size_t>(1, kBlockBytes / rowBytes);
        // With 512 columns a row is 4096 bytes and a block 64 rows; a row longer than a block is
        // read by itself.
        for (std::size_t done = 0; done < rows;) {
          const std::size_t n = std::min(rowsPerBlock, rows - done);
          // Rows count from 1 at the bottom, so the first block starts at row yres and later ones
          // further down.
          double* top = f.samples.Row(*f.yres - static_cast<std::int32_t>(done));
          p.File().ReadRows(top, rowBytes, n, -static_cast<std::ptrdiff_t>(rowBytes));
          // The block's lowest address, where the swap and the range search must start. With 100
          // rows and blocks of 64, the first block runs from row 100 down to row 37, and the next
          // starts at row 36.
          double* bottom = top - (n - 1) * columns;
          // The swap has to come before the range search, which would otherwise see meaningless
          // numbers.
          if constexpr (std::endian::native == std::endian::big)
            for (std::size_t i = 0; i < n * columns; ++i) bottom[i] = ByteSwap(bottom[i]);
          f.range.Include(FindFiniteRange(std::span<const double>(bottom, n * columns)));
          done += n;
        }
        f.read = true;
      } else if (wanted) {
        // The sizes are not known yet or do not match the count, so the samples stay in the file's
        // order for now.
        f.data.resize(static_cast<std::size_t>(count));
        p.File().ReadExact(f.data.data(), f.data.size() * 8);
        if constexpr (std::endian::native == std::endian::big)
          for (double& d : f.data) d = ByteSwap(d);
        f.read = true;
      } else {
        p.Skip(count * 8, objectEnd, "data array");
      }
    } else {
      p.SkipValue(kind, objectEnd, 1);
    }
  }
  return f;
}

// The strings of a GwyContainer of metadata.
void Meta(Parser& p, std::uint64_t end, const std::string& prefix, HeaderValues& values) {
  // Only strings are kept; the prefix carries the container's own name, so an entry "Date" under
  // "/0/meta" becomes "/0/meta/Date".
  const auto [type, objectEnd] = p.ObjectStart(end);
  while (p.Position() < objectEnd) {
    const std::string name = p.String(objectEnd, kMaxName, "component name");
    const char kind = p.Read<char>(objectEnd, "component type");
    if (kind == gwy::kString)
      values.push_back({prefix + name, p.String(objectEnd, kMaxString, "metadata value")});
    else
      p.SkipValue(kind, objectEnd, 1);
  }
}

// "/12/data" -> 12, for a suffix "/data".
std::optional<int> ChannelNumber(std::string_view name, std::string_view suffix) {
  // The length test guarantees at least one character between the leading slash and the suffix, so
  // the substr calls stay within the name.
  if (name.size() <= suffix.size() + 1 || name.front() != '/' ||
      name.substr(name.size() - suffix.size()) != suffix)
    return std::nullopt;
  // For "/12/data" and "/data" this takes 8 - 5 - 1 = 2 characters from position 1: "12".
  const std::string_view digits = name.substr(1, name.size() - suffix.size() - 1);
  // At most six digits keep n at 999999 or less, so the sum below cannot overflow an int.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Checks a collected field and turns it into a channel in base units with row 1 at the bottom. It
// moves the samples out of `f`, so a field can be used only once.
ImageChannel MakeChannel(const Parser& p, int number, Field& f, const std::string& title) {
  const std::string where = "channel " + std::to_string(number);
  if (!f.xres || !f.yres || *f.xres < 1 || *f.yres < 1)
    p.Damaged("the " + where + " has no positive xres and yres");
  const std::uint64_t count = std::uint64_t(*f.xres) * std::uint64_t(*f.yres);
  // The sizes are compared again because a size component after the data array may have changed
  // them since the samples were placed.
  const bool inPlace = f.samples.SizeX == *f.xres && f.samples.SizeY == *f.yres &&
                       f.samples.HoldsItsSizes() && !f.samples.Data.empty();
  if (!inPlace && f.data.size() != count)
    p.Damaged("the " + where + " holds " + std::to_string(f.data.size()) + " samples, not " +
              std::to_string(*f.xres) + " x " + std::to_string(*f.yres));
  // A lateral unit "um" with an xreal of 5 gives an extent of 5e-6 and the base "m".
  const ScaledUnit xy = SplitUnit(f.unitXY);
  const ScaledUnit z = SplitUnit(f.unitZ);
  ImageChannel channel;
  channel.title = title.empty() ? "Channel " + std::to_string(number) : title;
  channel.unit = z.base;
  channel.xReal = xy.Apply(f.xreal);
  channel.yReal = xy.Apply(f.yreal);
  channel.xOffset = xy.Apply(f.xoff);
  channel.yOffset = xy.Apply(f.yoff);
  // Written as !(x > 0) so that a NaN is refused too; x <= 0 would let it pass.
  if (!f.hasReal || !(channel.xReal > 0) || !(channel.yReal > 0) || !std::isfinite(channel.xReal) ||
      !std::isfinite(channel.yReal))
    p.Damaged("the " + where + " has no positive xreal and yreal");
  if (inPlace) {
    channel.samples = std::move(f.samples);
  } else {
    channel.samples.Resize(*f.xres, *f.yres);
    const std::size_t columns = static_cast<std::size_t>(*f.xres);
    // GWY stores the top row first; records the bottom row.
    for (std::int32_t r = 0; r < *f.yres; ++r) {
      const double* from = f.data.data() + static_cast<std::size_t>(r) * columns;
      std::copy(from, from + columns, channel.samples.Row(*f.yres - r));
    }
    f.data = {};
  }
  // Samples and unit must change together: channel.unit is already the base unit, so values in
  // "nm" are multiplied by 1e-9 here.
  if (z.exponent != 0)
    for (double& sample : channel.samples.Data) sample = z.Apply(sample);
  // f.range was found on the samples as stored, so it holds only if they were not scaled;
  // otherwise FinishChannel searches for the range itself.
  if (inPlace && z.exponent == 0)
    FinishChannel(channel, f.range);
  else
    FinishChannel(channel);
  return channel;
}

}  // namespace

ChannelFile LoadGwyddion(const std::string& fileName, ChannelChoice choice) {
  InputFile file = OpenChannelFile(fileName);
  char magic[4] = {};
  // Tested first, so that a file too short for the magic gets the same error as one with other
  // bytes there.
  if (file.Size() < 4) ThrowNotOfTheKind(fileName, "not a GWY file (it does not start with GWYP)");
  file.ReadExact(magic, 4);
  if (std::string_view(magic, 4) != gwy::kMagic)
    ThrowNotOfTheKind(fileName, "not a GWY file (it does not start with GWYP)");
  Parser p(file);
  // Everything after the magic is one object. A file cut short fails here already, as the stated
  // size no longer fits.
  const auto [type, end] = p.ObjectStart(file.Size());
  if (type != gwy::kContainer)
    p.Damaged("the top object is a " + QuotedFileText(type) + ", not a " +
              std::string(gwy::kContainer));

  // Ordered by number, so the channels come out in that order whatever their order in the file.
  std::map<int, Field> fields;
  std::map<int, std::string> titles;
  ChannelFile result;
  // The lowest channel number taken so far when only the first channel is wanted.
  std::optional<int> firstRead;
  while (p.Position() < end) {
    const std::string name = p.String(end, kMaxName, "component name");
    const char kind = p.Read<char>(end, "component type");
    if (const auto n = ChannelNumber(name, "/data"); n && kind == gwy::kObject) {
      // Only the first channel's samples are read when only it is wanted.
      const bool wanted = choice == ChannelChoice::All || !firstRead || *n < *firstRead;
      // An entry emptied below stays in the map, so a repeat of its number is still noticed.
      if (fields.count(*n)) p.Damaged("the channel " + std::to_string(*n) + " appears twice");
      fields[*n] = DataField(p, end, wanted);
      if (wanted && choice == ChannelChoice::First) {
        // A lower number has turned up, so the earlier samples are dropped. With channels in the
        // order 2, 0, 1, channel 2 is read and dropped, 0 is read and kept, and 1 is passed over.
        if (firstRead) fields[*firstRead] = Field{};
        firstRead = *n;
      }
    } else if (const auto t = ChannelNumber(name, "/data/title"); t && kind == gwy::kString) {
      // Titles wait in their own map because they may come before or after the data they belong
      // to.
      titles[*t] = p.String(end, kMaxString, "title");
      result.metadata.push_back({name, titles[*t]});
    } else if (ChannelNumber(name, "/meta") && kind == gwy::kObject) {
      Meta(p, end, name + "/", result.metadata);
    } else if (kind == gwy::kString) {
      result.metadata.push_back({name, p.String(end, kMaxString, "string")});
    } else {
      p.SkipValue(kind, end, 1);
    }
  }
  for (auto& [n, field] : fields) {
    // Fields without samples are left out before MakeChannel, so their sizes and extents are never
    // checked.
    if (!field.read) continue;
    // titles[n] is empty for a channel without a title, and MakeChannel then names it by its
    // number, as "Channel 0".
    result.channels.push_back(MakeChannel(p, n, field, titles[n]));
  }
  if (result.channels.empty()) ThrowFileError(fileName, "the file holds no image channel");
  return result;
}

namespace {
constexpr std::string_view kGwyExtensions[] = {".gwy"};
}  // namespace

// Both reading entries rest on LoadGwyddion, which goes by the file's first four bytes and never
// looks at the extension.
const FormatDeclaration kGwyddionFormat{
    .name = "Gwyddion file",
    .extensions = kGwyExtensions,
    .kind = DataKind::Double,
    .read = ReadFirstChannel<LoadGwyddion>,
    .samples = "the first channel, in its unit",
    .unitOf = ChannelUnit,
    .viewer = ViewerScaling::Metres,
    .channels = LoadGwyddion,
    .keepExtension = true,
    .mime = {.type = "application/x-gwyddion-spm",
             .comment = "Gwyddion file",
             .note = "The type Gwyddion gives its own files.",
             .magic = "GWYP",
             .magicPriority = 80},
    .dialog = {.position = 9, .label = "Gwyddion Dateien"},
    .manual = "Gwyddion's own file; its first channel gives\n.IR NAME .gwy.stp .",
    .generator = "gwy",
    .example = "gwyddion.gwy",
};

}  // namespace rastelo
