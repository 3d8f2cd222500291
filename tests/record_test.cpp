#include <gtest/gtest.h>
#include "heightmap/record.h"
TEST(Record, StartsEmpty) { rastelo::TSTPWord r; EXPECT_EQ(r.SizeX, 0); }
