// Block-wise reading of text lines and all-or-nothing output files.

#include <gtest/gtest.h>

#include <filesystem>

#include "heightmap/errors.h"
#include "heightmap/inputfile.h"
#include "heightmap/outputfile.h"
#include "testutil.h"

namespace rastelo {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Lines(const std::string& path, std::size_t maxLine = 1 << 20) {
  InputFile file(path);
  LineReader reader(file, maxLine);
  std::vector<std::string> lines;
  while (auto line = reader.Next()) lines.emplace_back(*line);
  return lines;
}

TEST(LineReader, EndsLinesAtCrLfLfOrCr) {
  TempDir dir;
  WriteFile(dir / "t", "a\r\nb\nc\rd\r\n\r\ne");
  EXPECT_EQ(Lines(dir / "t"), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  WriteFile(dir / "t", "");
  EXPECT_TRUE(Lines(dir / "t").empty());
  WriteFile(dir / "t", "x\n");
  EXPECT_EQ(Lines(dir / "t"), (std::vector<std::string>{"x"}));
}

TEST(LineReader, KeepsCrLfTogetherAcrossBlockBordersAndTracksOffsets) {
  // With lines of at most 40000 bytes the reader fills 65536 bytes at a time;
  // the second line's CR is the last byte of the first block, its LF the
  // first byte of the next.
  const std::vector<std::string> expected{std::string(30000, 'x'), std::string(35533, 'y'), "z"};
  TempDir dir;
  WriteFile(dir / "t", expected[0] + "\r\n" + expected[1] + "\r\n" + expected[2]);
  EXPECT_EQ(Lines(dir / "t", 40000), expected);

  InputFile file(dir / "t");
  LineReader reader(file, 40000);
  reader.Next();
  EXPECT_EQ(reader.Offset(), 30002u);
  reader.Next();
  EXPECT_EQ(reader.Offset(), 65537u);
}

TEST(LineReader, RefusesOverlongLines) {
  TempDir dir;
  WriteFile(dir / "t", std::string(100, 'x') + "\n");
  EXPECT_THROW(Lines(dir / "t", 50), Error);
  EXPECT_EQ(Lines(dir / "t", 100).size(), 1u);
}

TEST(InputFile, NamesTheFileInErrors) {
  TempDir dir;
  try {
    InputFile file(dir / "missing.plt");
    FAIL();
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("missing.plt"), std::string::npos);
  }
  EXPECT_FALSE(InputFile::TryOpen(dir / "missing.plt"));
  EXPECT_FALSE(InputFile::TryOpen(dir.path().string()));  // a folder is not a file
  WriteFile(dir / "short", "abc");
  InputFile file(dir / "short");
  EXPECT_EQ(file.Size(), 3u);
  char buffer[4];
  EXPECT_THROW(file.ReadExact(buffer, 4), Error);
}

TEST(OutputFile, ReplacesTheOldFileOnlyWhenCommitted) {
  TempDir dir;
  const std::string path = dir / "out.stp";
  WriteFile(path, "good old file");
  {
    OutputFile output(path);
    output.Write("half a new fi");
    // destroyed without Commit, as when a writer fails half-way
  }
  EXPECT_EQ(ReadFile(path), "good old file");
  {
    OutputFile output(path);
    output.Write("new file");
    output.Commit();
  }
  EXPECT_EQ(ReadFile(path), "new file");
  // No temporary file is left behind either way.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(OutputFile, ReportsAFolderThatDoesNotExist) {
  TempDir dir;
  EXPECT_THROW(OutputFile(dir / "no/such/folder/out.stp"), Error);
}

}  // namespace
}  // namespace rastelo
