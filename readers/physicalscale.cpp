/*
 * Works out what a record's samples mean in physical units and writes an input file as a Gwyddion
 * file on that basis. ScaleOf derives extents, unit and factor from the record's texts and its
 * ZStep; SaveFileAsGwy reads the file, asks ScaleOf, fills the channel's metadata and extents, and
 * saves the samples either as read or levelled.
 */
#include "readers/physicalscale.h"

#include <charconv>
#include <utility>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/lengthtext.h"
#include "heightmap/numbers.h"
#include "heightmap/savegwy.h"
#include "heightmap/stplayout.h"

namespace rastelo {

PhysicalScale ScaleOf(const ReaderEntry& entry, const LoadedRecord& record) {
  PhysicalScale scale;
  std::visit(
      [&](const auto& data) {
        using Record = std::decay_t<decltype(data)>;
        // An empty record keeps the defaults: no extents, no unit and a factor of 1.
        if constexpr (!std::is_same_v<Record, std::monostate>) {
          // AFM texts are bare numbers of metres; the others carry a unit.
          const bool bare = entry.viewer == ViewerScaling::Metres;
          scale.xExtent = LengthInMetres(data.XWert, bare);
          scale.yExtent = LengthInMetres(data.YWert, bare);
          // A positive step decides for metres whatever the reader's kind: with a ZStep of 2e-11,
          // a sample of 50 stands for 1e-9 m. Otherwise the factor stays 1.
          if (data.ZStep > 0) {
            scale.unit = "m";
            scale.scale = data.ZStep;
          } else {
            scale.unit = entry.kind == DataKind::Long ? "counts" : "";
          }
        }
      },
      record);
  return scale;
}

double ExtentInMetres(std::string_view text) {
  if (const auto metres = LengthInMetres(text, true)) return *metres;
  return StrToFloat(text);
}

namespace {

std::string ValueText(const HeaderValue::Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else {
          // Given no precision, to_chars writes the shortest digits that read back as the same
          // number, independent of the locale; 64 characters are ample for that.
          char text[64];
          return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
        }
      },
      value);
}

}  // namespace

void SaveFileAsGwy(const std::string& input, const std::string& output, LoadHooks hooks,
                   const Levelling& level, bool levelCounts) {
  ReadResult read = ReadByExtension({input, hooks, /*wantFields=*/true});
  const ReaderEntry* entry = read.reader;
  LoadedRecord& record = read.record;
  const HeaderValues& values = read.fields;
  // Taken before the visit below, which may empty the record along with its texts and ZStep.
  const PhysicalScale scale = ScaleOf(*entry, record);

  GwyChannel channel;
  const std::string title = SplitName(input).Name + SplitName(input).Extension;
  channel.title = title;
  channel.zUnit = scale.unit == "m" ? "m" : "";
  for (const HeaderValue& value : values)
    channel.meta.emplace_back(value.name, ValueText(value.value));
  const bool levelled = !level.empty() && LevelsKind(entry->kind, levelCounts);
  std::visit(
      [&](auto& data) {
        using Record = std::decay_t<decltype(data)>;
        if constexpr (!std::is_same_v<Record, std::monostate>) {
          // Both extents must be known and positive; if one is missing, both axes fall back to
          // pixels, so a 512 by 256 image gets extents 512 and 256 without a unit.
          const bool known =
              scale.xExtent && scale.yExtent && *scale.xExtent > 0 && *scale.yExtent > 0;
          // Gwyddion needs positive extents: pixels where no length is known.
          channel.xyUnit = known ? "m" : "";
          channel.xReal = known ? *scale.xExtent : std::max(1, data.SizeX);
          channel.yReal = known ? *scale.yExtent : std::max(1, data.SizeY);
          channel.meta.emplace_back("X Amplitude", data.XWert);
          channel.meta.emplace_back("Y Amplitude", data.YWert);
          channel.meta.emplace_back("Z Amplitude", data.ZWert);
          if (levelled) {
            channel.meta.emplace_back(stp::kLevelling, LevellingText(level));
            // Levelling keeps the heights in units of the samples, so the factor found before
            // still applies when they are saved.
            TSTPDouble heights = Levelled(data, level);
            data = {};  // one copy of the image at a time
            SaveGWY(output, channel, View(heights), scale.scale);
          } else {
            SaveGWY(output, channel, View(data), scale.scale);
          }
        }
      },
      record);
}

}  // namespace rastelo
