#include "readers/readertable.h"

#include <vector>

#include "heightmap/filename.h"
#include "readers/loadafm.h"
#include "readers/loadgwy.h"
#include "readers/loadnanoscope.h"
#include "readers/loadpt3.h"
#include "readers/loadptu.h"
#include "readers/loadsca.h"
#include "readers/loadscala.h"
#include "readers/loadsxm.h"
#include "readers/loadwsxm.h"
#include "readers/stpformat.h"

namespace rastelo {

namespace {

// The formats, one line each. Their rows are tried in this order, and no two
// formats share an extension (tests/reader_contract_test.cpp checks).
constexpr const FormatDeclaration* kFormats[] = {
    &kAfmFormat,       &kScalaCountFormat, &kPt3Format,       &kScalaTopographyFormat,
    &kScanFormat,      &kStpFormat,        &kWsxmImageFormat, &kNanonisScanFormat,
    &kNanoscopeFormat, &kGwyddionFormat,   &kPtuFormat,
};

std::vector<ReaderEntry> MakeTable() {
  std::vector<ReaderEntry> table;
  for (const FormatDeclaration* format : kFormats)
    for (std::string_view extension : format->extensions)
      table.push_back(
          {extension, format->kind, format->read, format, format->viewer, format->photons});
  return table;
}

const std::vector<ReaderEntry>& Table() {
  static const std::vector<ReaderEntry> table = MakeTable();
  return table;
}

}  // namespace

std::span<const FormatDeclaration* const> Formats() {
  return kFormats;
}

std::string SampleUnit(const FormatDeclaration& format, std::span<const HeaderValue> fields) {
  return format.unitOf ? format.unitOf(fields) : std::string(format.unit);
}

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
  return Table();
}

const ReaderEntry* FindReader(std::string_view extension) {
  for (const auto& entry : Table())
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
  for (const auto& entry : Table())
    if (!entry.format->companion.empty() && entry.format->companion == extension) return true;
  return false;
}

}  // namespace rastelo
