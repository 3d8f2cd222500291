/*
 * Builds the texts of error messages and throws them. Texts pass through Printable before they are
 * joined with a fixed wording, and FileProblem's quoted prefix is what WithoutFileName later
 * recognises and removes.
 */
#include "heightmap/errors.h"

#include <cstdint>
#include <cstdio>

namespace rastelo {

namespace {
std::string Quoted(std::string_view text, std::size_t maxBytes) {
  return '"' + Printable(text, maxBytes) + '"';
}
}  // namespace

std::string Printable(std::string_view text, std::size_t maxBytes) {
  // The cut is made before escaping, so maxBytes counts source bytes: 60 control bytes still give
  // 240 characters.
  const bool cut = text.size() > maxBytes;
  if (cut) text = text.substr(0, maxBytes);
  std::string printable;
  printable.reserve(text.size() + (cut ? 3 : 0));
  for (char c : text) {
    // A plain char may be signed, and a byte such as 0xB5 would then compare below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      printable += escaped;
    } else {
      printable += c;
    }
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
