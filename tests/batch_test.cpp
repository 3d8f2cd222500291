// The command-line batch: failures do not stop it, and parallel jobs give
// exactly the files of a serial run.

#include "app/batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "fixtures.h"

namespace rastelo {
namespace {

using testing::ReadFile;
using testing::TempDir;

std::map<std::string, std::string> Contents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  return files;
}

// Twelve inputs where several pairs share an output name (x.tf0, x.tb0 and
// x.plt all give x.txt), and one input fails in between.
std::vector<std::string> MakeInputs(const TempDir& dir) {
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about "s" + text.
    std::string name = "s";
    name += std::to_string(i);
    const std::string stem = dir / name;
    testing::WriteScala(stem, ".tf0", 2, 1, {static_cast<std::int16_t>(i), 1});
    testing::WriteScala(stem, ".tb0", 2, 1, {static_cast<std::int16_t>(i), 2});
    testing::WriteAfm(stem + ".plt", 1, 1, {std::to_string(i) + "E-9"});
    files.push_back(stem + ".tf0");
    files.push_back(stem + ".plt");
    files.push_back(stem + ".tb0");
  }
  testing::WriteAfm(dir / "bad.plt", 1, 1, {"x"});
  files.insert(files.begin() + 5, dir / "bad.plt");
  return files;
}

TEST(Batch, GoesOnAfterAFailureAndReportsIt) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  const auto files = MakeInputs(dir);
  std::vector<std::size_t> order;
  const auto results =
      ConvertBatch(files, dir / "out", OutputKind::STP, 1,
                   [&](std::size_t index, const BatchResult&) { order.push_back(index); });
  ASSERT_EQ(results.size(), files.size());
  EXPECT_EQ(order.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(results[i].file, files[i]);
    const bool bad = files[i].ends_with("bad.plt");
    EXPECT_EQ(results[i].Failed(), bad) << files[i];
    if (bad) {
      EXPECT_EQ(results[i].error, "\"x\" is an invalid float");
    }
  }
  EXPECT_EQ(Contents(dir / "out").size(), files.size() - 1);
}

TEST(Batch, ParallelJobsWriteWhatASerialRunWrites) {
  for (OutputKind kind : {OutputKind::TXT, OutputKind::STP}) {
    TempDir dir;
    std::filesystem::create_directory(dir / "serial");
    std::filesystem::create_directory(dir / "parallel");
    const auto files = MakeInputs(dir);
    ConvertBatch(files, dir / "serial", kind, 1);
    const auto results = ConvertBatch(files, dir / "parallel", kind, 4);
    EXPECT_EQ(Contents(dir / "parallel"), Contents(dir / "serial"));
    if (kind == OutputKind::TXT) {
      // The later entry of a shared name wins: s1.tb0 comes after s1.plt.
      EXPECT_EQ(ReadFile(dir / "parallel/s1.txt"), "2, 1, \r\n");
      EXPECT_EQ(results[2].entry.output, dir / "parallel/s0.txt");
    }
  }
}

// Entries are chained by the files their paths really name: through a
// symbolic link to the folder, through a hard link, and for outputs not yet
// made, through the link in their folder.
TEST(Batch, ChainsEntriesByTheFilesTheyReallyName) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  std::filesystem::create_directory_symlink(dir / "d", dir / "l");
  testing::WriteScala(dir / "d/a", ".tf0", 1, 1, {1});
  testing::WriteScala(dir / "d/a", ".tb0", 1, 1, {2});
  testing::WriteAfm(dir / "d/b.plt", 1, 1, {"1E-9"});
  std::filesystem::create_hard_link(dir / "d/b.plt", dir / "d/hard.plt");
  testing::WriteFile(dir / "d/a.txt", "an earlier table");
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to the folder
    OutputKind kind;
    std::size_t chains;
  } cases[] = {
      {"outputs that exist, one through the link", {"d/a.tf0", "l/a.tb0"}, OutputKind::TXT, 1},
      {"outputs yet to be made, one through the link", {"d/a.tf0", "l/a.tf0"}, OutputKind::STP, 1},
      {"one input under two hard-linked names", {"d/b.plt", "d/hard.plt"}, OutputKind::STP, 1},
      {"distinct files", {"d/a.tf0", "l/a.tb0"}, OutputKind::STP, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    for (const auto& file : c.files) files.push_back(dir / file);
    EXPECT_EQ(ChainEntries(files, "", c.kind).size(), c.chains);
  }
}

TEST(Batch, RefusesWhatWouldWriteOverAnInputAndGoesOn) {
  TempDir dir;
  testing::WriteAfm(dir / "w.plt", 1, 1, {"1E-9"});
  testing::WriteScala(dir / "x", ".tf0", 1, 1, {5});
  testing::WriteFile(dir / "w.stp", "not even an STP file");
  const auto results =
      ConvertBatch({dir / "w.plt", dir / "w.stp", dir / "x.tf0"}, "", OutputKind::STP, 2);
  EXPECT_EQ(results[0].entry.refusal, "the output \"" + dir / "w.stp" +
                                          "\" would replace the input \"" + dir / "w.stp" +
                                          "\" of this run");
  EXPECT_TRUE(results[0].Failed());
  EXPECT_EQ(ReadFile(dir / "w.stp"), "not even an STP file");
  EXPECT_TRUE(testing::Exists(dir / "x.tf0.stp"));
}

}  // namespace
}  // namespace rastelo
