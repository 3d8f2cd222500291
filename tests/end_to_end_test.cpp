// Every input format, made by our generators, converts through the run and
// through rastelo-convert to STP files and text tables that hold exactly the
// samples the reader read.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <variant>

#include "app/conversion.h"
#include "fixtures.h"
#include "heightmap/loadstp.h"
#include "heightmap/numbers.h"
#include "readers/physicalscale.h"
#include "testutil.h"
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::GenerateAndRead;
using testing::ReadFile;
using testing::ReadSample;
using testing::TempDir;

// The samples of a record as doubles, row after row.
std::vector<double> Samples(const LoadedRecord& record) {
  return std::visit(
      [](const auto& data) -> std::vector<double> {
        if constexpr (std::is_same_v<std::decay_t<decltype(data)>, std::monostate>)
          return {};
        else {
          return std::vector<double>(data.Data.begin(), data.Data.end());
        }
      },
      record);
}

// A text table back as samples: its lines are the rows, last row first.
std::vector<double> TableSamples(const std::string& text, std::size_t columns) {
  std::vector<std::vector<double>> rows;
  for (std::size_t begin = 0, end; (end = text.find("\r\n", begin)) != std::string::npos;
       begin = end + 2) {
    rows.emplace_back();
    const std::string line = text.substr(begin, end - begin);
    for (std::size_t at = 0, comma; (comma = line.find(", ", at)) != std::string::npos;
         at = comma + 2)
      rows.back().push_back(*ParseFloat(line.substr(at, comma - at)));
    EXPECT_EQ(rows.back().size(), columns);
  }
  std::vector<double> samples;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    samples.insert(samples.end(), row->begin(), row->end());
  return samples;
}

int RunCli(const std::string& arguments) {
  return std::system((std::string(RASTELO_CONVERT) + " " + arguments + " 2>/dev/null").c_str());
}

TEST(EndToEnd, EveryFormatConvertsToTheSamplesItsReaderRead) {
  for (const gen::Generator& generator : gen::kGenerators) {
    SCOPED_TRACE(generator.kind);
    TempDir dir;
    for (const char* folder : {"in", "run", "cli", "run-txt", "cli-txt"})
      std::filesystem::create_directory(dir / folder);
    const ReadSample sample = GenerateAndRead(generator, dir / "in/image", 23, 17);
    const std::string& input = sample.file;
    const ReaderEntry* reader = sample.reader;
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(sample.read);
    const std::vector<double> expected = Samples(sample.record);
    ASSERT_EQ(expected.size(), 23u * 17u);

    RunHooks hooks;
    RunConversion({input}, dir / "run", OutputKind::STP, hooks);
    RunConversion({input}, dir / "run-txt", OutputKind::TXT, hooks);
    ASSERT_EQ(RunCli("-o " + dir / "cli " + input), 0);
    ASSERT_EQ(RunCli("--txt -o " + dir / "cli-txt " + input), 0);

    if (reader->kind != DataKind::Stp) {  // an STP input is never converted to STP
      const std::string stp =
          OutputName(SplitName(input), reader->kind, dir / "run", OutputKind::STP);
      TSTPDouble back;
      ASSERT_TRUE(Load_STP(stp, back));
      const std::vector<double> written(back.Data.begin(), back.Data.end());
      const auto* scan = std::get_if<TSCA>(&sample.record);
      if (scan && scan->Min < 0x8000 && scan->Max >= 0x8000) {
        // SCAN samples on both sides of 32768, which a 16-bit file cannot
        // hold as they are, are written as heights in metres.
        const double step = ScaleOf(*reader, sample.record).scale;
        ASSERT_EQ(written.size(), expected.size());
        for (std::size_t i = 0; i < written.size(); ++i)
          EXPECT_DOUBLE_EQ(written[i], expected[i] * step) << i;
      } else {
        EXPECT_EQ(written, expected);
      }
      const std::string cliStp =
          OutputName(SplitName(input), reader->kind, dir / "cli", OutputKind::STP);
      EXPECT_EQ(ReadFile(cliStp), ReadFile(stp));
    }
    const std::string table = ReadFile(dir / "run-txt/image.txt");
    const std::vector<double> fromTable = TableSamples(table, 23);
    ASSERT_EQ(fromTable.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)  // 15 significant digits
      EXPECT_NEAR(fromTable[i], expected[i], std::abs(expected[i]) * 1e-14) << i;
    EXPECT_EQ(ReadFile(dir / "cli-txt/image.txt"), table);
  }
}

}  // namespace
}  // namespace rastelo
