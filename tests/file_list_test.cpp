// Lists of input files: the paths as `find`, `ls` or an editor on another
// system write them, and the lists that must be refused rather than misread.

#include "app/filelist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "expecterror.h"
#include "heightmap/errors.h"
#include "testutil.h"

namespace rastelo {
namespace {

using testing::ExpectError;
using testing::TempDir;
using namespace std::string_literals;

TEST(FileList, ReadsThePathsInTheirOrder) {
  struct Case {
    const char* name;
    std::string bytes;
    bool nulSeparated;
    std::vector<std::string> paths;
  } cases[] = {
      {"lines", "a.plt\nsub/b.tf0\n/abs/c.pt3\n", false, {"a.plt", "sub/b.tf0", "/abs/c.pt3"}},
      {"no line end after the last", "a.plt\nb.plt", false, {"a.plt", "b.plt"}},
      {"empty lines skipped", "\n\na.plt\n\n\nb.plt\n\n", false, {"a.plt", "b.plt"}},
      {"CR LF line ends", "a.plt\r\nb.plt\r\n", false, {"a.plt", "b.plt"}},
      {"blanks and tabs are part of names",
       " a b.plt \n\tc.plt\n",
       false,
       {" a b.plt ", "\tc.plt"}},
      {"only one CR dropped", "a.plt\r\r\n", false, {"a.plt\r"}},
      {"NUL-separated", "a.plt\0b c.plt\0"s, true, {"a.plt", "b c.plt"}},
      {"NUL-separated names with line breaks and CRs",
       "a\nb.plt\0c.plt\r\0\0"s,
       true,
       {"a\nb.plt", "c.plt\r"}},
      {"NUL-separated without a final NUL", "a.plt\0b.plt"s, true, {"a.plt", "b.plt"}},
      {"empty", "", false, {}},
      {"only line ends", "\n\r\n\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::WriteFile(dir / "list", c.bytes);
    EXPECT_EQ(ReadFileList(dir / "list", c.nulSeparated), c.paths);
  }
}

// Longer than one block of reading, so that a list is read to its end.
TEST(FileList, ReadsALongList) {
  TempDir dir;
  std::string bytes;
  std::vector<std::string> paths;
  for (int i = 0; i < 20000; ++i) {
    paths.push_back("folder/scan" + std::to_string(i) + ".pt3");
    bytes += paths.back() + "\n";
  }
  testing::WriteFile(dir / "list", bytes);
  EXPECT_EQ(ReadFileList(dir / "list", false), paths);
}

TEST(FileList, RefusesWhatItCannotReadFaithfully) {
  TempDir dir;
  testing::WriteFile(dir / "print0", "a.plt\0b.plt\0"s);
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about "\"" + text.
  auto quoted = [](const std::string& path) {
    std::string text(1, '"');
    text += path;
    text += '"';
    return text;
  };
  struct Case {
    std::string list;
    std::string message;
  } cases[] = {
      {dir / "missing",
       quoted(dir / "missing") + ": cannot open the file list: No such file or directory"},
      {dir.path().string(), "\": cannot read the file list: Is a directory"},
      // Read as lines, the names would run together into one.
      {dir / "print0", quoted(dir / "print0") +
                           ": the file list holds a NUL byte (at byte 6); give -0 to read a "
                           "list of NUL-separated names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ExpectError([&] { ReadFileList(c.list, false); }, {c.message});
  }
}

// Entries as long as a path may be are read, longer ones refused with where
// they start; a NUL byte far into a list is placed exactly, though it
// arrives in a later block than the first.
TEST(FileList, BoundsEntriesAndPlacesFaultsAcrossBlocks) {
  TempDir dir;
  const std::string longest(MaxListEntryLength(), 'a');
  const std::string lines = std::string(70000, '\n') + "b.plt\n" + longest + "\r\n";
  testing::WriteFile(dir / "long", lines);
  EXPECT_EQ(ReadFileList(dir / "long", false), (std::vector<std::string>{"b.plt", longest}));
  testing::WriteFile(dir / "longer", lines + "x" + longest + "\n");
  ExpectError([&] { ReadFileList(dir / "longer", false); },
              {"an entry of the file list is longer than " + std::to_string(MaxListEntryLength()) +
               " bytes, the longest path the system takes " + "(it starts at byte " +
               std::to_string(lines.size() + 1) + ")"});
  testing::WriteFile(dir / "nul", std::string(100000, '\n') + '\0');
  ExpectError([&] { ReadFileList(dir / "nul", false); },
              {"the file list holds a NUL byte (at byte 100001)"});
  testing::WriteFile(dir / "nul-separated", "c.plt" + std::string(100000, '\0') + longest);
  EXPECT_EQ(ReadFileList(dir / "nul-separated", true),
            (std::vector<std::string>{"c.plt", longest}));
}

// An entry of the longest length, or one byte more, that starts anywhere
// near a border of the blocks the list is read in: read whole, or refused
// whole, never split into two paths.
TEST(FileList, EntriesOfTheLongestLengthAcrossBlockBorders) {
  TempDir dir;
  const std::size_t longest = MaxListEntryLength();
  for (const std::size_t border : {std::size_t{1} << 16, std::size_t{2} << 16}) {
    for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{2}, longest - 1,
                                     longest, longest + 1, longest + 2}) {
      for (const std::size_t length : {longest, longest + 1}) {
        for (const std::string end : {"\n", "\r\n", ""}) {  // "": the list's last bytes
          const std::size_t start = border - before;
          SCOPED_TRACE(std::to_string(start) + " " + std::to_string(length) + " " +
                       std::to_string(end.size()));
          const std::string entry(length, 'e');
          const std::string after = end.empty() ? "" : end + "z.plt\n";
          testing::WriteFile(dir / "list", std::string(start, '\n') + entry + after);
          if (length == longest) {
            std::vector<std::string> expected{entry};
            if (!end.empty()) expected.push_back("z.plt");
            EXPECT_EQ(ReadFileList(dir / "list", false), expected);
          } else {
            ExpectError([&] { ReadFileList(dir / "list", false); },
                        {"longer than " + std::to_string(longest) + " bytes",
                         "(it starts at byte " + std::to_string(start + 1) + ")"});
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace rastelo
