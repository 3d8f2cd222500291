#include "readers/readertable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  for (const FormatDeclaration* format : kFormats) {
    for (std::string_view extension : format->extensions)
      table.push_back(
          {extension, format->kind, format->read, format, format->viewer, format->photons});
    if (!format->numberedStart.empty())
      table.push_back({kNumberedGlob, format->kind, format->read, format, format->viewer,
                       format->photons, /*numbered=*/true});
  }
  return table;
}

// Whether a file begins with `text`. Only a regular file is read (opened
// without blocking, so that a FIFO of a numbered name is no wait).
bool StartsWith(const std::string& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  std::string start(text.size(), '\0');
  std::size_t got = 0;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
    while (got < start.size()) {
      const ssize_t n = ::read(fd, start.data() + got, start.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  ::close(fd);
  return got == text.size() && start == text;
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

// The switch has no default, so a compiler can warn when a new kind lacks a name; None leaves it
// for the final return.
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

bool IsNumberedEnding(std::string_view extension) {
  return extension.size() == 4 && extension[0] == '.' &&
         std::all_of(extension.begin() + 1, extension.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view EndingText(const ReaderEntry& entry) {
  return entry.numbered ? kNumberedText : entry.extension;
}

const ReaderEntry* FindReader(std::string_view extension) {
  for (const auto& entry : Table())
    if (!entry.numbered && entry.extension == extension) return &entry;
  return nullptr;
}

const ReaderEntry* FindReaderByEnding(std::string_view extension) {
  if (!IsNumberedEnding(extension)) return FindReader(extension);
  for (const auto& entry : Table())
    if (entry.numbered) return &entry;
  return nullptr;
}

const ReaderEntry* FindReaderOf(const std::string& file) {
  const std::string extension = SplitName(file).Extension;
  if (!IsNumberedEnding(extension)) return FindReader(extension);
  // A missing file shows no start; a numbered format's reader then says what
  // any reader says of a missing input (that it cannot be opened), rather
  // than calling a file that is not there of a type Rastelo does not read.
  struct stat status;
  const bool missing = ::stat(file.c_str(), &status) != 0 && errno == ENOENT;
  for (const auto& entry : Table())
    if (entry.numbered && (missing || StartsWith(file, entry.format->numberedStart))) return &entry;
  return nullptr;
}

UnknownFileType::UnknownFileType() : Error("not a file type Rastelo reads") {}

ReadResult ReadWith(const ReaderEntry& reader, const ReadRequest& request) {
  ReadResult result = reader.read(request);
  result.reader = &reader;
  return result;
}

ReadResult ReadByExtension(const ReadRequest& request) {
  const ReaderEntry* reader = FindReaderOf(request.path);
  if (!reader) throw UnknownFileType();
  return ReadWith(*reader, request);
}

bool IsParameterFileExtension(std::string_view extension) {
  for (const auto& entry : Table())
    if (!entry.format->companion.empty() && entry.format->companion == extension) return true;
  return false;
}

}  // namespace rastelo
