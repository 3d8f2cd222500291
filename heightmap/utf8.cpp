/*
 * Decodes UTF-8 strictly, one sequence at a time; the prefix scan steps over ASCII itself and
 * leaves other bytes to the decoder, ending at the first sequence it rejects.
 */
#include "heightmap/utf8.h"

#include <cstdint>

namespace rastelo {

std::size_t Utf8SequenceLength(std::string_view bytes, char32_t& codePoint) {
  if (bytes.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop, so that byte(i) stays inside the view.
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // C2 B5 gives (0x02 << 6) | 0x35 = 0xB5.
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, and fails here; by then codePoint is overwritten, so it
  // counts only with a nonzero result.
  if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

std::size_t ValidUtf8Prefix(std::string_view bytes) {
  std::size_t valid = 0;
  char32_t codePoint;
  while (valid < bytes.size()) {
    // ASCII runs, the bulk of most names, byte by byte without decoding.
    if (static_cast<std::uint8_t>(bytes[valid]) < 0x80) {
      ++valid;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes.substr(valid), codePoint);
    // Without this stop a length of 0 would repeat the loop forever.
    if (length == 0) break;
    valid += length;
  }
  return valid;
}

}  // namespace rastelo
