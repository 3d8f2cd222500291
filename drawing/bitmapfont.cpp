#include "drawing/bitmapfont.h"

namespace rastelo {

namespace {

// Decodes UTF-8 into Latin-1 when every character fits; returns false for
// anything else (plain Latin-1 bytes, other scripts, broken sequences).
bool Utf8ToLatin1(std::string_view text, std::string& latin1) {
  latin1.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      latin1 += static_cast<char>(byte);
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      latin1 += static_cast<char>(((byte & 0x03) << 6) |
                                  (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      ++i;
    } else {
      return false;
    }
  }
  return true;
}
}  // namespace

std::string TitleText(const std::string& fileName, bool fullPath) {
  std::string_view shown = fileName;
  if (!fullPath) {
    const auto separator = shown.find_last_of("/\\:");
    if (separator != std::string_view::npos) shown.remove_prefix(separator + 1);
  }
  std::string latin1;
  return Utf8ToLatin1(shown, latin1) ? latin1 : std::string(shown);
}

}  // namespace rastelo
