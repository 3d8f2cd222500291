// The GWY writer: the nesting and sizes of Gwyddion's format (gwylayout.h),
// and the samples in Gwyddion's order. Gwyddion itself reads the files in
// tests/interop.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "heightmap/gwylayout.h"
#include "heightmap/savegwy.h"
#include "testutil.h"

namespace rastelo {
namespace {
using testing::ReadFile;
using testing::TempDir;

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(GwyWriter, ObjectsNestWithTheirSizesAndTheSamplesEndTheFile) {
  TempDir dir;
  TSTPWord record;
  record.Resize(3, 2);
  const std::int16_t samples[] = {1, 2, 3, 4, 5, -6};  // row 1, then row 2
  std::copy(std::begin(samples), std::end(samples), record.Data.begin());
  GwyChannel channel;
  channel.xReal = 3e-7;
  channel.yReal = 2e-7;
  channel.xyUnit = "m";
  channel.zUnit = "m";
  channel.title = "a.tf0";
  channel.meta = {{"Field X Size in nm", " 300 nm"}, {"Caf\xE9", "\xB5m"}};
  SaveGWY(dir / "a.gwy", channel, View(record), 0.5);
  const std::string file = ReadFile(dir / "a.gwy");

  ASSERT_EQ(file.substr(0, 4), gwy::kMagic);
  const std::string top = std::string(gwy::kContainer) + '\0';
  ASSERT_EQ(file.substr(4, top.size()), top);
  // The top object's size counts every byte after it.
  EXPECT_EQ(U32At(file, 4 + top.size()), file.size() - 4 - top.size() - 4);
  // Latin-1 texts as UTF-8.
  EXPECT_NE(file.find(std::string("Caf\xC3\xA9\0\x73\xC2\xB5m", 11)), std::string::npos);
  // The data field's size counts its components and samples, which end the file.
  const std::string fieldName = std::string(gwy::kDataField) + '\0';
  const std::size_t field = file.find(fieldName);
  ASSERT_NE(field, std::string::npos);
  EXPECT_EQ(U32At(file, field + fieldName.size()), file.size() - field - fieldName.size() - 4);
  const std::size_t data = file.size() - 6 * sizeof(double);
  EXPECT_EQ(U32At(file, data - 4), 6u);
  EXPECT_EQ(file.substr(data - 10, 6), std::string("data\0D", 6));
  // Gwyddion's top row is the last row; each row from column 1 on.
  std::vector<double> values(6);
  std::memcpy(values.data(), file.data() + data, 6 * sizeof(double));
  EXPECT_EQ(values, (std::vector<double>{2, 2.5, -3, 0.5, 1, 1.5}));
}

}  // namespace
}  // namespace rastelo
