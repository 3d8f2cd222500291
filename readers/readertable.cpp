#include "readers/readertable.h"

#include <array>

#include "heightmap/filename.h"
#include "heightmap/loadstp.h"
#include "readers/loadafm.h"
#include "readers/loadpt3.h"
#include "readers/loadsca.h"
#include "readers/loadscala.h"

namespace rastelo {

namespace {

// Tells the hooks why a reader could not read the file, or the header values
// it used; returns whether it read the file.
bool Report(bool read, const std::string& whyNot, const HeaderValues& fields,
            const LoadHooks& hooks) {
  if (!read)
    hooks.Unreadable(whyNot);
  else if (hooks.headerValues)
    hooks.headerValues(fields);
  return read;
}

// The header values are collected only for a caller that wants them.
HeaderValues* Wanted(HeaderValues& fields, const LoadHooks& hooks) {
  return hooks.headerValues ? &fields : nullptr;
}

template <typename Record, auto Reader>
bool Read(const std::string& fileName, const LoadHooks& hooks, LoadedRecord& record) {
  std::string whyNot;
  HeaderValues fields;
  const bool read = Reader(fileName, record.emplace<Record>(), &whyNot, Wanted(fields, hooks));
  return Report(read, whyNot, fields, hooks);
}

bool ReadAFM(const std::string& fileName, const LoadHooks&, LoadedRecord& record) {
  Load_AFM(fileName, record.emplace<TAFM>());
  return true;
}

bool ReadPT3(const std::string& fileName, const LoadHooks& hooks, LoadedRecord& record) {
  return LoadPT3(fileName, record.emplace<TSTPLong>(), hooks);
}

// A SCAN pair is named by its path without extension; the reader adds
// ".sca" and the data file's extension as it is spelt.
bool ReadSCA(const std::string& fileName, const LoadHooks& hooks, LoadedRecord& record) {
  auto split = SplitName(fileName);
  const std::string stem = split.Path + split.Name;
  std::string whyNot;
  HeaderValues fields;
  const bool read = Load_SCA(stem, record.emplace<TSCA>(), &whyNot, Wanted(fields, hooks),
                             std::string_view(fileName).substr(stem.size()));
  return Report(read, whyNot, fields, hooks);
}

constexpr auto kCount = Read<TSCALALong, Load_SCALA_Count>;
constexpr auto kInt = Read<TSCALAInt, Load_SCALA_Int>;

constexpr FormatDescription kAfm{"AFM text image", "heights in metres", ""};
constexpr FormatDescription kScalaCount{"SCALA count image", "counts", kScalaParameterExtension};
constexpr FormatDescription kPt3{"PT3 photon file", "photon counts", ""};
constexpr FormatDescription kScalaTopography{"SCALA topography image", "16-bit heights",
                                             kScalaParameterExtension};
constexpr FormatDescription kScan{"SCAN image", "16-bit heights", kScanParameterExtension};
constexpr FormatDescription kStp{"WSxM STP file", "heights", ""};

// The rows are tried in this order; no two match the same extension.
constexpr std::array kTable{
    ReaderEntry{".plt", DataKind::Double, ReadAFM, &kAfm, ViewerScaling::Metres},
    ReaderEntry{".tlf0", DataKind::Long, kCount, &kScalaCount},
    ReaderEntry{".tlf1", DataKind::Long, kCount, &kScalaCount},
    ReaderEntry{".tlf2", DataKind::Long, kCount, &kScalaCount},
    ReaderEntry{".tlf3", DataKind::Long, kCount, &kScalaCount},
    ReaderEntry{".pt3", DataKind::Long, ReadPT3, &kPt3},
    ReaderEntry{".tb0", DataKind::Word, kInt, &kScalaTopography},
    ReaderEntry{".tb1", DataKind::Word, kInt, &kScalaTopography},
    ReaderEntry{".tf0", DataKind::Word, kInt, &kScalaTopography},
    ReaderEntry{".tf1", DataKind::Word, kInt, &kScalaTopography},
    ReaderEntry{kScanDataExtension, DataKind::Word, ReadSCA, &kScan},
    ReaderEntry{".stp", DataKind::Stp, Read<TSTPDouble, Load_STP>, &kStp},
};

}  // namespace

std::string_view DataKindName(DataKind kind) {
  switch (kind) {
    case DataKind::Double:
      return "double";
    case DataKind::Long:
      return "long";
    case DataKind::Word:
      return "word";
    case DataKind::Stp:
      return "stp";
    case DataKind::None:
      break;
  }
  return "none";
}

std::span<const ReaderEntry> ReaderTable() {
  return kTable;
}

const ReaderEntry* FindReader(std::string_view extension) {
  for (const auto& entry : kTable)
    if (entry.extension == extension) return &entry;
  return nullptr;
}

}  // namespace rastelo
