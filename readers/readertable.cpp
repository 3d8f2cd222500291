#include "readers/readertable.h"

#include <array>

#include "heightmap/filename.h"
#include "readers/loadafm.h"
#include "readers/loadpt3.h"
#include "readers/loadsca.h"
#include "readers/loadscala.h"
#include "readers/stpformat.h"

namespace rastelo {

namespace {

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
    ReaderEntry{".tlf0", DataKind::Long, ReadSCALACount, &kScalaCount},
    ReaderEntry{".tlf1", DataKind::Long, ReadSCALACount, &kScalaCount},
    ReaderEntry{".tlf2", DataKind::Long, ReadSCALACount, &kScalaCount},
    ReaderEntry{".tlf3", DataKind::Long, ReadSCALACount, &kScalaCount},
    ReaderEntry{".pt3", DataKind::Long, ReadPT3, &kPt3, ViewerScaling::Texts, true},
    ReaderEntry{".tb0", DataKind::Word, ReadSCALATopography, &kScalaTopography},
    ReaderEntry{".tb1", DataKind::Word, ReadSCALATopography, &kScalaTopography},
    ReaderEntry{".tf0", DataKind::Word, ReadSCALATopography, &kScalaTopography},
    ReaderEntry{".tf1", DataKind::Word, ReadSCALATopography, &kScalaTopography},
    ReaderEntry{kScanDataExtension, DataKind::Word, ReadSCAN, &kScan},
    ReaderEntry{".stp", DataKind::Stp, ReadSTP, &kStp},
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

UnknownFileType::UnknownFileType() : Error("not a file type Rastelo reads") {}

ReadResult ReadWith(const ReaderEntry& reader, const ReadRequest& request) {
  ReadResult result = reader.read(request);
  result.reader = &reader;
  return result;
}

ReadResult ReadByExtension(const ReadRequest& request) {
  const ReaderEntry* reader = FindReader(SplitName(request.path).Extension);
  if (!reader) throw UnknownFileType();
  return ReadWith(*reader, request);
}

bool IsParameterFileExtension(std::string_view extension) {
  for (const auto& entry : kTable)
    if (!entry.format->companion.empty() && entry.format->companion == extension) return true;
  return false;
}

}  // namespace rastelo
