#pragma once
// The size of a picture drawn from the command line (--view-size, --map-size):
// "WxH" with each side a whole number from 1 to kMaxPictureSide.

#include <charconv>
#include <optional>
#include <string_view>

namespace rastelo {

// The largest side of any picture Rastelo draws. A picture of 8192 x 8192
// pixels is 256 MiB in memory and on disk; more is no picture anyone looks
// at, and many OpenGL drivers refuse larger drawables anyway.
inline constexpr int kMaxPictureSide = 8192;

struct PictureSize {
  int width = 0, height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// One side: a decimal whole number of 1 to kMaxPictureSide ("0256" is 256,
// not octal); nullopt for anything else.
inline std::optional<int> ParsePictureSide(std::string_view text) {
  int side = 0;
  const char* const end = text.data() + text.size();
  auto [after, error] = std::from_chars(text.data(), end, side);
  if (error != std::errc() || after != end || side < 1 || side > kMaxPictureSide)
    return std::nullopt;
  return side;
}

// "WxH" with both sides whole numbers of 1 to kMaxPictureSide; nullopt for
// anything else.
inline std::optional<PictureSize> ParsePictureSize(std::string_view text) {
  PictureSize size;
  const char* const end = text.data() + text.size();
  auto [afterWidth, widthError] = std::from_chars(text.data(), end, size.width);
  if (widthError != std::errc() || afterWidth == end || *afterWidth != 'x') return std::nullopt;
  auto [afterHeight, heightError] = std::from_chars(afterWidth + 1, end, size.height);
  if (heightError != std::errc() || afterHeight != end || size.width < 1 || size.height < 1 ||
      size.width > kMaxPictureSide || size.height > kMaxPictureSide)
    return std::nullopt;
  return size;
}

}  // namespace rastelo
