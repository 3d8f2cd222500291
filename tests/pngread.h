#pragma once
// Reads a PNG picture back for tests, with libpng: its size and its pixels as
// 8-bit red, green, blue, rows from the top.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace rastelo::testing {

struct PngPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  bool ok = false;

  const std::uint8_t* At(int x, int y) const {
    return rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
  }
};

inline PngPicture ReadPng(const std::string& fileName) {
  PngPicture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, fileName.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  picture.ok = png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return picture;
}

}  // namespace rastelo::testing
