/*
 * Turns a buffer of 4-byte pixels into an uncompressed BMP file. One size calculation serves both
 * the header and the check of the buffer, so the two agree before the output file is opened.
 */
#include "drawing/bmp.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "heightmap/endian.h"
#include "heightmap/outputfile.h"

namespace rastelo {

namespace {
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint16_t kBitsPerPixel = 32;

std::uint64_t ImageSize(std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) throw std::length_error("a picture has no negative side");
  // Widened before multiplying, the product cannot wrap: two sides of 2^31 - 1 still give just
  // under 2^64 bytes.
  const std::uint64_t size = std::uint64_t(width) * std::uint64_t(height) * (kBitsPerPixel / 8);
  // The header's 32-bit file size counts the header as well, so the pixels may fill only what it
  // leaves.
  if (size > std::numeric_limits<std::uint32_t>::max() - kBmpHeaderSize)
    throw std::length_error("a BMP picture holds at most 4 GiB");
  return size;
}
}  // namespace

std::array<std::uint8_t, kBmpHeaderSize> BmpHeader(std::int32_t width, std::int32_t height) {
  const auto imageSize = static_cast<std::uint32_t>(ImageSize(width, height));
  std::array<std::uint8_t, kBmpHeaderSize> header{};  // every field not set below is 0
  std::uint8_t* const h = header.data();
  // BITMAPFILEHEADER
  StoreLE<std::uint16_t>(h + 0, 0x4D42);  // "BM"
  StoreLE<std::uint32_t>(h + 2, kBmpHeaderSize + imageSize);
  StoreLE<std::uint32_t>(h + 10, kBmpHeaderSize);
  // BITMAPINFOHEADER; a positive height means bottom-up rows
  StoreLE<std::uint32_t>(h + 14, kInfoHeaderSize);
  StoreLE<std::int32_t>(h + 18, width);
  StoreLE<std::int32_t>(h + 22, height);
  StoreLE<std::uint16_t>(h + 26, 1);
  StoreLE<std::uint16_t>(h + 28, kBitsPerPixel);
  StoreLE<std::uint32_t>(h + 34, imageSize);
  return header;
}

void WriteBmp(const std::string& fileName, std::int32_t width, std::int32_t height,
              std::span<std::uint8_t> pixels) {
  const auto header = BmpHeader(width, height);
  // Passing this also means whole pixels, which keeps i + 2 below inside the buffer.
  if (pixels.size() != ImageSize(width, height))
    throw std::invalid_argument("the pixel buffer does not hold the picture");
  // BMP stores blue first, so bytes 0 and 2 of each pixel trade places in the caller's own buffer,
  // which stays swapped afterwards.
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  OutputFile file(fileName);
  file.Write(header.data(), header.size());
  file.Write(pixels.data(), pixels.size());
  file.Commit();
}

}  // namespace rastelo
