// Every sample kind and every header variant of the STP and text-table
// writers, written and compared with the bytes these writers are known to
// write: their size and FNV-1a hash, taken from the overloads of each
// record and view that the one writer template per format replaced. A
// change of a single byte in any of them fails here, with the case's name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "heightmap/record.h"
#include "heightmap/savestp.h"
#include "heightmap/texttable.h"
#include "testutil.h"

namespace rastelo {
namespace {

using testing::ReadFile;
using testing::TempDir;

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037u;
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  return hash;
}

// A record of `columns` x `rows` samples sample(i), its extremes stated as
// the true ones, amplitude texts as a reader leaves them.
template <typename T, typename Sample>
THeightMap<T> Record(std::int32_t columns, std::int32_t rows, Sample sample) {
  THeightMap<T> record;
  record.Resize(columns, rows);
  for (std::size_t i = 0; i < record.Data.size(); ++i) record.Data[i] = static_cast<T>(sample(i));
  if (!record.Data.empty()) {
    record.Min = record.Max = record.Data[0];
    for (const T v : record.Data) {
      if (v < record.Min) record.Min = v;
      if (v > record.Max) record.Max = v;
    }
  }
  return record;
}

// Heights in metres (of up to 42 nm) with the amplitudes of a double record.
TSTPDouble Heights(std::int32_t columns, std::int32_t rows) {
  TSTPDouble record = Record<double>(columns, rows, [](std::size_t i) {
    // One rounding of an exact integer: the same double on every machine.
    return double(int((i * 7919) % 84011) - 42000) * 1.0000000001e-12;
  });
  record.XWert = "1E-5";
  record.YWert = "5.5e-6";
  record.ZWert = "ignored";
  return record;
}

TSTPWord Words(std::int32_t columns, std::int32_t rows, double step) {
  TSTPWord record = Record<std::int16_t>(
      columns, rows, [](std::size_t i) { return int((i * 7919) % 50000) - 25000; });
  record.XWert = " 160.000000 nm";
  record.YWert = " 1.28 \xB5m";
  record.ZWert = "68.40 nm";
  record.ZStep = step;
  return record;
}

// SCAN samples from `low` up: on both sides of 32768 when they reach it.
TSCA Scan(std::int32_t columns, std::int32_t rows, int low, double step) {
  TSCA record = Record<std::uint16_t>(
      columns, rows, [low](std::size_t i) { return low + int((i * 104729) % 20000); });
  record.XWert = "2.5 \xB5m";
  record.YWert = "2.5 \xB5m";
  record.ZWert = step > 0 ? "" : "1 V";
  record.ZStep = step;
  return record;
}

TSTPLong Counts(std::int32_t columns, std::int32_t rows, int high) {
  TSTPLong record = Record<std::int32_t>(
      columns, rows, [high](std::size_t i) { return int((i * 4999) % std::size_t(high + 8)) - 7; });
  record.XWert = "3 pm";
  record.YWert = "12 nm";
  record.ZWert = "";
  return record;
}

// Values with holes and extremes a text table spells out.
TSTPDouble Specials() {
  const double samples[] = {1.5e-9,
                            -1,
                            0,
                            -0.0,
                            std::numeric_limits<double>::quiet_NaN(),
                            INFINITY,
                            -INFINITY,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::min(),
                            9.999999999999995,
                            123456789012345.5};
  TSTPDouble record;
  record.Resize(4, 3);
  for (std::size_t i = 0; i < record.Data.size(); ++i) record.Data[i] = samples[i];
  return record;
}

template <typename T>
THeightMapView<T> Guessed(const THeightMap<T>& record, T min, T max) {
  THeightMapView<T> view = View(record);
  view.Min = min;
  view.Max = max;
  return view;
}

struct Case {
  const char* name;
  std::function<void(const std::string&)> write;
  std::size_t size;
  std::uint64_t hash;
};

// 37 x 5 covers the vector tails; 1100 x 70 spans several write blocks.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // STP, double heights.
      {"double", [](const std::string& f) { SaveSTP_Double(f, Heights(37, 5)); }, 1944,
       0xfbbb89720ad723a4},
      {"double large", [](const std::string& f) { SaveSTP_Double(f, Heights(1100, 70)); }, 616464,
       0x040bf4e2982bc3b3},
      {"double view", [](const std::string& f) { WriteStp(f, View(Heights(37, 5))); }, 1944,
       0xfbbb89720ad723a4},
      {"double empty", [](const std::string& f) { SaveSTP_Double(f, Heights(0, 3)); }, 408,
       0xf65c4de4a6c50844},
      {"double levelled",
       [](const std::string& f) {
         WriteStp(f, Heights(37, 5), StpFacts().WithLevelling("rows,plane,zero"));
       },
       1976, 0x2f49a0c2753905bf},
      {"double guess in place",
       [](const std::string& f) {
         const TSTPDouble r = Heights(37, 5);
         WriteStp(f, Guessed(r, r.Min * 1.0000001, r.Max), StpFacts().WithGuessedExtremes());
       },
       1944, 0xfbbb89720ad723a4},
      {"double guess other room",
       [](const std::string& f) {
         const TSTPDouble r = Heights(1100, 70);
         WriteStp(f, Guessed(r, r.Min, 1234.5678901234567), StpFacts().WithGuessedExtremes());
       },
       616464, 0x040bf4e2982bc3b3},
      // STP, double values of a unit.
      {"values ns",
       [](const std::string& f) {
         TSTPDouble r = Heights(37, 5);
         for (double& v : r.Data) v *= 1e8;
         r.XWert = " 10.00 \xB5m";
         WriteStp(f, Guessed(r, 0.0, 0.0), StpFacts().WithGuessedExtremes().WithValueUnit("ns"));
       },
       1904, 0xe32a21c8e1a97a3c},
      // STP, 16-bit heights and raw values.
      {"word step", [](const std::string& f) { SaveSTP_Word(f, Words(37, 5, 3.7244e-12)); }, 790,
       0x3134e2988ecec1cc},
      {"word large", [](const std::string& f) { SaveSTP_Word(f, Words(1100, 70, 3.7244e-12)); },
       154422, 0xef1b3be67bfaf7d8},
      {"word raw", [](const std::string& f) { SaveSTP_Word(f, Words(37, 5, 0)); }, 782,
       0x2b924810e58c107e},
      {"word view", [](const std::string& f) { WriteStp(f, View(Words(37, 5, 1e-9))); }, 784,
       0x0f2509065e3b8c59},
      {"word guess other room",
       [](const std::string& f) {
         const TSTPWord r = Words(37, 5, 3.7244e-12);
         WriteStp(f, Guessed<std::int16_t>(r, 0, 1), StpFacts().WithGuessedExtremes());
       },
       790, 0x3134e2988ecec1cc},
      {"scan step", [](const std::string& f) { SaveSTP_Word(f, Scan(37, 5, 100, 1e-10)); }, 782,
       0x3116b944ccc98039},
      {"scan wraps", [](const std::string& f) { SaveSTP_Word(f, Scan(37, 5, 25000, 1e-10)); }, 1912,
       0xacb7a210e1b4bc75},
      {"scan raw", [](const std::string& f) { SaveSTP_Word(f, Scan(37, 5, 40000, 0)); }, 780,
       0xf5c753d4a0d6d955},
      {"scan view", [](const std::string& f) { WriteStp(f, View(Scan(1100, 70, 25000, 0))); },
       616432, 0x4203ada089931654},
      {"scan guess",
       [](const std::string& f) {
         const TSCA r = Scan(37, 5, 25000, 1e-10);
         WriteStp(f, Guessed<std::uint16_t>(r, 0, 1), StpFacts().WithGuessedExtremes());
       },
       1912, 0xacb7a210e1b4bc75},
      // STP, counts: 16-bit where they fit, else doubles.
      {"long narrow", [](const std::string& f) { SaveSTP_Long(f, Counts(37, 5, 30000)); }, 782,
       0x4f9d7833db469781},
      {"long wide", [](const std::string& f) { SaveSTP_Long(f, Counts(37, 5, 70000)); }, 1896,
       0x36c66d0aadf6d00c},
      {"long view", [](const std::string& f) { WriteStp(f, View(Counts(1100, 70, 70000))); },
       616416, 0x09083d0cb5025d7b},
      {"long guess",
       [](const std::string& f) {
         const TSTPLong r = Counts(37, 5, 30000);
         WriteStp(f, Guessed(r, 0, 0), StpFacts().WithGuessedExtremes());
       },
       782, 0x4f9d7833db469781},
      {"long empty", [](const std::string& f) { SaveSTP_Long(f, Counts(3, 0, 10)); }, 402,
       0xe778a70ef1ec0b82},
      // Texts that would break the header or the line limit.
      {"long texts",
       [](const std::string& f) {
         TSTPWord r = Words(3, 2, 0);
         r.XWert = std::string(120, 'x');
         r.ZWert = "12\r\n3 a.u.";
         SaveSTP_Word(f, r);
       },
       502, 0x9295277b68025941},
      // Text tables of every sample kind.
      {"text word", [](const std::string& f) { SaveTextTable(f, Words(37, 5, 0)); }, 1317,
       0xd2bc46d0068772aa},
      {"text word view", [](const std::string& f) { SaveTextTable(f, View(Words(37, 5, 0))); },
       1317, 0xd2bc46d0068772aa},
      {"text scan", [](const std::string& f) { SaveTextTable(f, Scan(37, 5, 25000, 0)); }, 1305,
       0x14231a5aaaef4993},
      {"text scan view",
       [](const std::string& f) { SaveTextTable(f, View(Scan(37, 5, 25000, 0))); }, 1305,
       0x14231a5aaaef4993},
      {"text long", [](const std::string& f) { SaveTextTable(f, Counts(37, 5, 1 << 30)); }, 1464,
       0x144242d72a36f622},
      {"text long view",
       [](const std::string& f) { SaveTextTable(f, View(Counts(37, 5, 1 << 30))); }, 1464,
       0x144242d72a36f622},
      {"text double", [](const std::string& f) { SaveTextTable(f, Heights(1100, 70)); }, 1848140,
       0xe3fdae68e2f47433},
      {"text double view", [](const std::string& f) { SaveTextTable(f, View(Heights(37, 5))); },
       4450, 0x738d0fcbd25f3af9},
      {"text specials", [](const std::string& f) { SaveTextTable(f, Specials()); }, 239,
       0x4a215d50361053c3},
      {"text no columns", [](const std::string& f) { SaveTextTable(f, Words(0, 2, 0)); }, 4,
       0xf92da098830dd271},
  };
  return cases;
}

TEST(WriterBytes, EveryKindWritesTheKnownBytes) {
  TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "out";
    c.write(path);
    const std::string bytes = ReadFile(path);
    char found[64];
    std::snprintf(found, sizeof found, "%zu, 0x%016llx", bytes.size(),
                  static_cast<unsigned long long>(Fnv1a(bytes)));
    EXPECT_EQ(bytes.size(), c.size) << found;
    EXPECT_EQ(Fnv1a(bytes), c.hash) << found;
  }
}

// A unit says what double samples are; integer samples take theirs from
// ZWert, so a unit given for them is a caller's fault, refused before the
// file is touched.
TEST(WriterBytes, OnlyDoubleSamplesAreValuesOfAUnit) {
  TempDir dir;
  const std::string path = dir / "kept.stp";
  testing::WriteFile(path, "precious");
  const StpFacts facts = StpFacts().WithValueUnit("ns");
  EXPECT_THROW(WriteStp(path, Words(3, 2, 0), facts), std::invalid_argument);
  EXPECT_THROW(WriteStp(path, Scan(3, 2, 100, 0), facts), std::invalid_argument);
  EXPECT_THROW(WriteStp(path, Counts(3, 2, 10), facts), std::invalid_argument);
  EXPECT_EQ(ReadFile(path), "precious");
  WriteStp(path, Heights(3, 2), facts.WithGuessedExtremes());
  EXPECT_NE(ReadFile(path).find(" ns\r\n    Minimum: "), std::string::npos);
}

}  // namespace
}  // namespace rastelo
