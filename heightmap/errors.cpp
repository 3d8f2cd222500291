#include "heightmap/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "heightmap/utf8.h"

namespace rastelo {

namespace {
std::string Quoted(std::string_view text, std::size_t maxBytes) {
  return '"' + Printable(text, maxBytes) + '"';
}
}  // namespace

std::string Printable(std::string_view text, std::size_t maxBytes) {
  const bool cut = text.size() > maxBytes;
  // A character is not cut in two: the text ends before it.
  std::size_t left = std::min(text.size(), maxBytes);
  std::string printable;
  printable.reserve(left + (cut ? 3 : 0));
  auto escape = [&](std::string_view bytes) {
    for (char c : bytes) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      printable += escaped;
    }
  };
  while (left > 0) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8SequenceLength(text, codePoint);
    if (length > left) break;
    const auto byte = static_cast<unsigned char>(text.front());
    if (length > 1) {
      // A character of a UTF-8 name stays whole; the C1 controls (U+0080 to
      // U+009F), which a terminal obeys, are escaped byte by byte.
      if (codePoint < 0xA0)
        escape(text.substr(0, length));
      else
        printable += text.substr(0, length);
    } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
      // Control bytes, and bytes that a terminal of eight-bit characters
      // takes for C1 controls.
      escape(text.substr(0, 1));
    } else {
      printable += text.front();  // ASCII, or a byte of a Latin-1 name
    }
    text.remove_prefix(std::max<std::size_t>(length, 1));
    left -= std::max<std::size_t>(length, 1);
  }
  if (cut) printable += "...";
  return printable;
}

std::string QuotedFileText(std::string_view text) {
  return Quoted(text, kQuotedTextLength);
}

void ThrowInvalidInteger(std::string_view text) {
  throw ConvertError(QuotedFileText(text) + " is an invalid integer");
}

void ThrowInvalidFloat(std::string_view text) {
  throw ConvertError(QuotedFileText(text) + " is an invalid float");
}

std::string FileProblem(std::string_view fileName, std::string_view problem) {
  return Quoted(fileName, std::string_view::npos) + ": " + std::string(problem);
}

std::string_view WithoutFileName(std::string_view fileName, std::string_view message) {
  // This must be built exactly as in FileProblem, or the prefix no longer matches and the name
  // appears twice. The result is a view into the caller's message.
  const std::string own = Quoted(fileName, std::string_view::npos) + ": ";
  if (message.starts_with(own)) message.remove_prefix(own.size());
  return message;
}

std::string AboutFile(std::string_view fileName, std::string_view message) {
  return Printable(fileName) + ": " + std::string(WithoutFileName(fileName, message));
}

void ThrowFileError(std::string_view fileName, std::string_view problem) {
  throw Error(FileProblem(fileName, problem));
}

void ThrowImageMemoryError(std::int64_t columns, std::int64_t rows, std::size_t sampleBytes) {
  // Multiplying as doubles avoids integer overflow for huge sizes; 1024 x 1024 samples of 4 bytes
  // give "4 MB".
  const double megabytes =
      static_cast<double>(columns) * static_cast<double>(rows) * sampleBytes / (1 << 20);
  char size[64];
  std::snprintf(size, sizeof size, "%.0f MB", megabytes);
  throw MemoryError("not enough memory for an image of " + std::to_string(columns) + " x " +
                    std::to_string(rows) + " samples (" + size + ")");
}

}  // namespace rastelo
