// The BMP writer of the viewer's pictures: exact header bytes, bottom-up rows,
// blue-green-red-alpha pixels, the empty picture, and that a failed write
// never leaves a picture-looking file nor destroys an existing one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "expecterror.h"
#include "heightmap/errors.h"
#include "testutil.h"
#include "drawing/bmp.h"

namespace rastelo {
namespace {

using testing::Exists;
using testing::ExpectError;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(BmpHeader, IsTheVersion3HeaderByteForByte) {
  // 3 x 2 pixels: 24 bytes of pixels, 78 bytes in all.
  const std::vector<std::uint8_t> expected = {
      'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40,  0,   0,  0, 3, 0, 0, 0, 2, 0, 0,  0,        // size, width, height
      1,   0,   32, 0,                                 // planes, bits per pixel
      0,   0,   0,  0,                                 // uncompressed
      24,  0,   0,  0,                                 // image size
      0,   0,   0,  0, 0, 0, 0, 0,                     // pixels per metre
      0,   0,   0,  0, 0, 0, 0, 0};                    // colours used, important
  const auto header = BmpHeader(3, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), expected);
}

TEST(BmpHeader, SizesFollowTheViewport) {
  struct Case {
    std::int32_t width, height;
    std::uint32_t imageSize;
  };
  for (const Case c : {Case{582, 495, 582 * 495 * 4}, Case{1, 1, 4}, Case{0, 7, 0}, Case{7, 0, 0},
                       Case{4096, 4096, 4096u * 4096u * 4u}}) {
    const auto h = BmpHeader(c.width, c.height);
    const std::string bytes(h.begin(), h.end());
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(U32At(bytes, 18), std::uint32_t(c.width));
    EXPECT_EQ(U32At(bytes, 22), std::uint32_t(c.height));
    EXPECT_EQ(U32At(bytes, 34), c.imageSize);
    EXPECT_EQ(U32At(bytes, 2), c.imageSize + 54);
  }
}

TEST(BmpHeader, RefusesPicturesItCannotDescribe) {
  EXPECT_THROW(BmpHeader(-1, 5), std::length_error);
  EXPECT_THROW(BmpHeader(40000, 40000), std::length_error);  // 6.4 GB of pixels
}

TEST(WriteBmp, KeepsBottomRowFirstAndStoresBlueGreenRedAlpha) {
  // As OpenGL reads back a 2 x 2 view: bottom row first, red, green, blue,
  // alpha. Bottom: red, green; top: white, a grey with alpha 7.
  std::vector<std::uint8_t> pixels = {255, 0,   0,   255, 0,  255, 0,  255,
                                      255, 255, 255, 255, 10, 20,  30, 7};
  TempDir dir;
  WriteBmp(dir / "p.bmp", 2, 2, pixels);
  const std::string file = ReadFile(dir / "p.bmp");
  ASSERT_EQ(file.size(), 54u + 16u);
  const std::vector<std::uint8_t> expected = {0,   0,   255, 255, 0,  255, 0,  255,
                                              255, 255, 255, 255, 30, 20,  10, 7};
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()), expected);
}

TEST(WriteBmp, EmptyViewportGivesTheBare54ByteFile) {
  TempDir dir;
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 9}, std::pair{9, 0}}) {
    WriteBmp(dir / "empty.bmp", width, height, {});
    const std::string file = ReadFile(dir / "empty.bmp");
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(U32At(file, 2), 54u);
    EXPECT_EQ(U32At(file, 34), 0u);
  }
}

TEST(WriteBmp, RefusesABufferThatIsNotThePicture) {
  TempDir dir;
  std::vector<std::uint8_t> pixels(4 * 5);
  EXPECT_THROW(WriteBmp(dir / "p.bmp", 2, 3, pixels), std::invalid_argument);
  EXPECT_FALSE(Exists(dir / "p.bmp"));
}

TEST(WriteBmp, ReplacesAnExistingFileWithoutAsking) {
  TempDir dir;
  WriteFile(dir / "p.bmp", std::string(1000, 'x'));
  std::vector<std::uint8_t> pixels = {1, 2, 3, 4};
  WriteBmp(dir / "p.bmp", 1, 1, pixels);
  EXPECT_EQ(ReadFile(dir / "p.bmp").substr(0, 2), "BM");
  EXPECT_EQ(ReadFile(dir / "p.bmp").size(), 58u);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"p.bmp"});
}

TEST(WriteBmp, UnwritableTargetNamesTheFileAndLeavesNothingBehind) {
  TempDir dir;
  std::vector<std::uint8_t> pixels = {1, 2, 3, 4};
  // A folder that does not exist, and a name taken by a folder.
  const std::string missing = dir / "no such folder/p.bmp";
  std::filesystem::create_directory(dir / "taken.bmp");
  WriteFile(dir / "taken.bmp/keep", "kept");
  for (const std::string& target : {missing, dir / "taken.bmp"}) {
    SCOPED_TRACE(target);
    ExpectError([&] { WriteBmp(target, 1, 1, pixels); }, {target});
  }
  EXPECT_EQ(ReadFile(dir / "taken.bmp/keep"), "kept");
  std::vector<std::string> left = FilesIn(dir.path());
  EXPECT_EQ(left, std::vector<std::string>{"taken.bmp"});
}

}  // namespace
}  // namespace rastelo
