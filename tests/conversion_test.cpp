// The conversion run: reader and writer choice, output names, status texts,
// progress figures and messages.

#include "app/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "expecterror.h"
#include "fixtures.h"
#include "heightmap/errors.h"
#include "heightmap/loadstp.h"
#include "heightmap/savestp.h"

namespace rastelo {
namespace {

using testing::CatchError;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Records what the run shows, in order.
struct Screen {
  std::vector<std::string> statuses;
  std::vector<int> progress;
  std::vector<std::string> messages;  // "caption: text"
  // The constructor's lambdas capture this, so a Screen must stay where it was built: the hooks of
  // a copy would still fill the vectors of the first object.
  RunHooks hooks;

  Screen() {
    hooks.status = [this](std::string_view text) { statuses.emplace_back(text); };
    hooks.progress = [this](int percent) { progress.push_back(percent); };
    hooks.message = [this](std::string_view text, MessageKind kind) {
      // Any kind other than Error is recorded under "Message", so the tests tell a refusal from
      // the closing notice by this prefix.
      messages.push_back(std::string(kind == MessageKind::Error ? "Error" : "Message") + ": " +
                         std::string(text));
    };
  }
};

std::size_t FilesIn(const std::filesystem::path& folder) {
  // The empty braces become a default-constructed directory_iterator, which is the end iterator.
  // The count covers direct entries alone, so a subfolder counts as one and its contents do not.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// For STP output, Double drops the input's extension, while Word and Long keep it in lower case
// before ".stp", so a.tf0 and a.tb0 get separate files. Stp and None give an empty name, meaning
// nothing to write. For TXT the kind does not matter: the name is the base plus ".txt". A given
// output folder is joined with a slash even if it ends in one, hence "/out//a.stp".
TEST(Conversion, OutputNamesFollowKindAndOutputFolder) {
  struct Case {
    const char* input;
    DataKind kind;
    const char* savepath;
    OutputKind outputKind;
    const char* output;
  } cases[] = {
      {"/d/a.plt", DataKind::Double, "", OutputKind::STP, "/d/a.stp"},
      {"/d/A.TF0", DataKind::Word, "", OutputKind::STP, "/d/A.tf0.stp"},
      {"/d/a.tlf1", DataKind::Long, "/out", OutputKind::STP, "/out/a.tlf1.stp"},
      {"/d/a.plt", DataKind::Double, "/out/", OutputKind::STP, "/out//a.stp"},
      {"/d/a.stp", DataKind::Stp, "", OutputKind::STP, ""},
      {"/d/a.doc", DataKind::None, "", OutputKind::STP, ""},
      {"/d/a.tf0", DataKind::Word, "", OutputKind::TXT, "/d/a.txt"},
      {"/d/a.doc", DataKind::None, "/out", OutputKind::TXT, "/out/a.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OutputName(SplitName(c.input), c.kind, c.savepath, c.outputKind), c.output)
        << c.input;
  EXPECT_EQ(OutputKindFromIndex(0), OutputKind::STP);
  EXPECT_EQ(OutputKindFromIndex(-1), OutputKind::STP);
  EXPECT_EQ(OutputKindFromIndex(1), OutputKind::TXT);
}

// With no entries there is no percentage to report, so the single progress figure is the 0 that
// closes a run. The closing message is still shown.
TEST(Conversion, EmptyListStillCompletes) {
  Screen screen;
  RunConversion({}, "", OutputKind::STP, screen.hooks);
  EXPECT_EQ(screen.statuses, (std::vector<std::string>{"Working...", "Ready..."}));
  EXPECT_EQ(screen.progress, std::vector<int>{0});
  EXPECT_EQ(screen.messages, std::vector<std::string>{"Message: Convertierung beendet"});
}

TEST(Conversion, ShowsProgressPerEntryAndWorksOnACopyOfTheList) {
  TempDir dir;
  std::vector<std::string> list{dir / "a.plt", dir / "b.plt", dir / "c.plt"};
  for (const auto& path : list) testing::WriteAfm(path, 1, 1, {"1E-9"});
  Screen screen;
  // A Clear pressed while the run yields must not disturb it.
  screen.hooks.load.yield = [&] { list.clear(); };
  RunConversion(list, "", OutputKind::STP, screen.hooks);
  // The figures are 100 * entry / count with the fraction cut off: 100/3 gives 33 and 200/3 gives
  // 66, not 67. The last 0 resets the display after the run.
  EXPECT_EQ(screen.progress, (std::vector<int>{33, 66, 100, 0}));
  EXPECT_EQ(screen.statuses.front(), "Working...");
  EXPECT_EQ(screen.statuses.back(), "Ready...");
  // "Working...", one text for each of the three entries, and "Ready..." make five.
  EXPECT_EQ(screen.statuses.size(), 5u);
  // c.plt is the last entry, so its output shows that the run got through the whole list although
  // yield empties the caller's vector.
  EXPECT_TRUE(Exists(dir / "c.stp"));
}

TEST(Conversion, WritesEachKindAndReadsBackTheSameSamples) {
  TempDir dir;
  testing::WriteAfm(dir / "afm.plt", 2, 2, {"1E-9", "2E-9", "-3E-9", "4.5E-9"});
  testing::WriteScala(dir / "SCAN01", ".TF0", 3, 1, {1, 2, -3});
  Screen screen;
  RunConversion({dir / "afm.plt", dir / "SCAN01.TF0"}, "", OutputKind::STP, screen.hooks);

  TSTPDouble afm;
  ASSERT_TRUE(Load_STP(dir / "afm.stp", afm));
  // The samples are compared exactly, without a tolerance: the decimal text must reach the STP
  // file and come back as the same doubles.
  EXPECT_EQ(std::vector<double>(afm.Data.begin(), afm.Data.end()),
            (std::vector<double>{1e-9, 2e-9, -3e-9, 4.5e-9}));
  TSTPDouble scala;
  ASSERT_TRUE(Load_STP(dir / "SCAN01.tf0.stp", scala));  // extension lower-cased
  EXPECT_EQ(std::vector<double>(scala.Data.begin(), scala.Data.end()),
            (std::vector<double>{-3, 2, 1}));  // topography rows are stored mirrored
}

// An STP input has an empty STP output name, so the first run leaves the folder alone. The second
// run has a name of its own to write, w.txt, and produces the table.
TEST(Conversion, StpInputsAreNeverWrittenOverButGiveTextTables) {
  TempDir dir;
  TSTPWord word;
  word.Resize(2, 1);
  // Indices start at 1 and the row comes first, the reverse of Resize(columns, rows): these two
  // samples form one row, hence one line in the table below.
  word(1, 1) = 5;
  word(1, 2) = -7;
  word.XWert = word.YWert = word.ZWert = "1 nm";
  SaveSTP_Word(dir / "w.stp", word);
  const std::string before = ReadFile(dir / "w.stp");
  Screen screen;
  RunConversion({dir / "w.stp"}, "", OutputKind::STP, screen.hooks);
  EXPECT_EQ(ReadFile(dir / "w.stp"), before);
  EXPECT_EQ(FilesIn(dir.path()), 1u);
  RunConversion({dir / "w.stp"}, "", OutputKind::TXT, screen.hooks);
  // Samples that come from an STP file are written in floating-point form even if they were stored
  // as words, unlike the plain integers of a table made directly from a .tf0 file. A blank takes
  // the place of a plus sign, a comma and blank follow each sample, the last one too, and the row
  // ends in CR LF.
  EXPECT_EQ(ReadFile(dir / "w.txt"), " 5.00000000000000E+000, -7.00000000000000E+000, \r\n");
}

TEST(Conversion, UnknownKindsWriteNothingOrAnEmptyTable) {
  TempDir dir;
  WriteFile(dir / "notes.doc", "not an image");
  WriteFile(dir / "README", "no dot at all");
  Screen screen;
  RunConversion({dir / "notes.doc", dir / "README"}, "", OutputKind::STP, screen.hooks);
  // The count equals the two inputs, so the STP run created nothing for an unknown extension or
  // for a name without a dot.
  EXPECT_EQ(FilesIn(dir.path()), 2u);
  RunConversion({dir / "notes.doc"}, "", OutputKind::TXT, screen.hooks);
  ASSERT_TRUE(Exists(dir / "notes.txt"));
  EXPECT_EQ(ReadFile(dir / "notes.txt"), "");
}

TEST(Conversion, NeverReplacesAnInputByItsOwnTextTable) {
  TempDir dir;
  WriteFile(dir / "notes.txt", "precious");
  Screen screen;
  RunConversion({dir / "notes.txt"}, "", OutputKind::TXT, screen.hooks);
  EXPECT_EQ(ReadFile(dir / "notes.txt"), "precious");
  // The refusal and the closing message: refusing an entry does not throw, and the run still
  // completes.
  ASSERT_EQ(screen.messages.size(), 2u);
  EXPECT_EQ(screen.messages[0],
            "Error: " + dir / "notes.txt" + ": the output would replace the input file itself");
}

TEST(Conversion, AnUnknownKindNeverReplacesAFileByItsEmptyTable) {
  TempDir dir;
  WriteFile(dir / "notes.doc", "not an image");
  WriteFile(dir / "notes.txt", "precious");
  testing::WriteAfm(dir / "later.plt", 1, 1, {"1E-9"});
  Screen screen;
  RunConversion({dir / "notes.doc", dir / "later.plt"}, "", OutputKind::TXT, screen.hooks);
  EXPECT_EQ(ReadFile(dir / "notes.txt"), "precious");
  ASSERT_EQ(screen.messages.size(), 2u);
  // dir / "..." yields a string, so the message text can be joined to the file name in one
  // literal. A search is used because the message may continue after this part.
  EXPECT_NE(screen.messages[0].find(dir / "notes.doc: not a file type Rastelo reads"),
            std::string::npos)
      << screen.messages[0];
  EXPECT_TRUE(Exists(dir / "later.txt"));  // the run went on
}

// An entry whose output is another entry's input is refused, in either
// order and however the paths are spelt; the input stays as it was and the
// rest of the run goes on.
TEST(Conversion, NoEntryWritesOverAnotherEntrysInput) {
  struct Case {
    const char* name;
    std::vector<std::string> list;  // relative to the folder
    OutputKind kind;
    std::string refused;   // the entry refused
    std::string replaced;  // the input it would have replaced, as listed
  } cases[] = {
      {"STP input, then AFM", {"w.stp", "w.plt"}, OutputKind::STP, "w.plt", "w.stp"},
      {"AFM, then STP input", {"w.plt", "w.stp"}, OutputKind::STP, "w.plt", "w.stp"},
      {"text file of unknown kind", {"w.txt", "w.plt"}, OutputKind::TXT, "w.plt", "w.txt"},
      {"through a symbolic link", {"link/w.stp", "w.plt"}, OutputKind::STP, "w.plt", "link/w.stp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The link leads back to the folder itself, so link/w.stp and w.stp are one file under two
    // spellings. Comparing the path texts would miss that clash.
    std::filesystem::create_directory_symlink(dir.path(), dir / "link");
    // All three files exist in each case, whichever two are listed, so the checks below also cover
    // the one that the run was not given.
    testing::WriteAfm(dir / "w.plt", 1, 1, {"1E-9"});
    TSTPWord own;
    own.Resize(1, 1);
    own.Data[0] = 7;
    SaveSTP_Word(dir / "w.stp", own);
    const std::string stpBefore = ReadFile(dir / "w.stp");
    WriteFile(dir / "w.txt", "a text of its own");
    std::vector<std::string> list;
    for (const auto& entry : c.list) list.push_back(dir / entry);
    Screen screen;
    RunConversion(list, "", c.kind, screen.hooks);
    EXPECT_EQ(ReadFile(dir / "w.stp"), stpBefore);
    EXPECT_EQ(ReadFile(dir / "w.txt"), "a text of its own");
    // The output is quoted by its own name and the endangered input as it was listed: in the link
    // case these are w.stp and link/w.stp.
    const std::string refusal = "Error: " + dir / c.refused + ": the output \"" + dir / "w" +
                                (c.kind == OutputKind::TXT ? ".txt" : ".stp") +
                                "\" would replace the input \"" + dir / c.replaced +
                                "\" of this run";
    // The refusal is searched for, not expected at a fixed place, since other messages can come
    // with it: in the text case w.txt is refused too, its table being named w.txt itself.
    EXPECT_NE(std::find(screen.messages.begin(), screen.messages.end(), refusal),
              screen.messages.end())
        << ::testing::PrintToString(screen.messages);
    EXPECT_EQ(screen.messages.back(), "Message: Convertierung beendet");
  }
}

// Both entries map to a.txt. Since that is no input of the run, the second table simply replaces
// the first, and the 1 from a.tf0 is gone.
TEST(Conversion, TextTablesOfOneBaseNameAreReplacedByTheLaterEntry) {
  TempDir dir;
  testing::WriteScala(dir / "a", ".tf0", 1, 1, {1});
  testing::WriteScala(dir / "a", ".tb0", 1, 1, {2});
  Screen screen;
  RunConversion({dir / "a.tf0", dir / "a.tb0"}, "", OutputKind::TXT, screen.hooks);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "2, \r\n");
}

// A SCAN image's text table holds its unsigned values: as signed bits 40000
// would read as -25536, below 1.
TEST(Conversion, ScanSamplesAboveInt16AreWrittenAsTheirValues) {
  TempDir dir;
  // WriteScan returns the name of the data file it wrote, the stem with an x added, which is why
  // the table is called scanx.txt.
  const std::string dat = testing::WriteScan(dir / "scan", 2, 1, {40000, 1});
  Screen screen;
  RunConversion({dat}, "", OutputKind::TXT, screen.hooks);
  EXPECT_EQ(ReadFile(dir / "scanx.txt"), "1, 40000, \r\n");  // rows are stored mirrored
}

TEST(Conversion, UnreadableEntryIsReportedAndTheRunGoesOn) {
  TempDir dir;
  testing::WriteScala(dir / "good", ".tf0", 1, 1, {3});
  WriteFile(dir / "orphan.tf0", "\0\1");  // no orphan.par beside it
  WriteFile(dir / "broken.pt3", "not a photon file");
  Screen screen;
  RunConversion({dir / "orphan.tf0", dir / "broken.pt3", dir / "good.tf0"}, "", OutputKind::STP,
                screen.hooks);
  // Comparing the whole list fixes count and order: one message for each unreadable entry, none
  // for the good one, then the closing message.
  EXPECT_EQ(screen.messages,
            (std::vector<std::string>{"Error: Cant read file", "Error: Cant read file",
                                      "Message: Convertierung beendet"}));
  EXPECT_FALSE(Exists(dir / "orphan.tf0.stp"));
  EXPECT_FALSE(Exists(dir / "broken.pt3.stp"));
  EXPECT_TRUE(Exists(dir / "good.tf0.stp"));
}

// Unlike an unreadable file, which is reported through the message hook, a malformed sample throws
// EntryError out of RunConversion. The entries after it are not tried.
TEST(Conversion, AnErrorEndsTheRunAndKeepsEarlierOutputs) {
  TempDir dir;
  testing::WriteAfm(dir / "good.plt", 1, 1, {"1E-9"});
  testing::WriteAfm(dir / "bad.plt", 1, 1, {"oops"});
  testing::WriteAfm(dir / "later.plt", 1, 1, {"1E-9"});
  Screen screen;
  const std::optional<EntryError> error = CatchError<EntryError>([&] {
    RunConversion({dir / "good.plt", dir / "bad.plt", dir / "later.plt"}, "", OutputKind::STP,
                  screen.hooks);
  });
  // This must stay an ASSERT: the lines below dereference the optional, which is empty if nothing
  // was caught.
  ASSERT_TRUE(error) << "the bad sample was accepted";
  // The window shows what(): the file and the error.
  EXPECT_EQ(error->what(), dir / "bad.plt" + ": \"oops\" is an invalid float");
  EXPECT_EQ(error->file, dir / "bad.plt");
  EXPECT_EQ(screen.statuses.back(), "Working...");
  // 66 is entry 2 of 3, so the figure for an entry is shown before its samples are converted. The
  // closing 0 and "Ready..." are not reached.
  EXPECT_EQ(screen.progress.back(), 66);
  EXPECT_TRUE(screen.messages.empty());
  EXPECT_TRUE(Exists(dir / "good.stp"));
  EXPECT_FALSE(Exists(dir / "bad.stp"));
  EXPECT_FALSE(Exists(dir / "later.stp"));
}

// An error about the file itself (which quotes it) names the file once.
TEST(Conversion, AnEntryErrorNamesTheFileOnce) {
  TempDir dir;
  testing::WriteFile(dir / "short.plt", "AFM image\r\nexported\r\nColumns: 2\r\n");
  Screen screen;
  const std::optional<EntryError> error = CatchError<EntryError>(
      [&] { RunConversion({dir / "short.plt"}, "", OutputKind::STP, screen.hooks); });
  ASSERT_TRUE(error);
  const std::string what = error->what();
  // Searching backwards from position 0 can match at the very start alone, so this checks that the
  // text begins with the file name.
  EXPECT_EQ(what.rfind(dir / "short.plt" + ": ", 0), 0u) << what;
  // Starting at index 1 skips the name found at the start, so a hit here would be a second
  // mention.
  EXPECT_EQ(what.find(dir / "short.plt", 1), std::string::npos) << what;
}

TEST(Conversion, LongTextTablePathsAreNotCut) {
  TempDir dir;
  std::string folder = dir.path().string();
  // Each turn adds 61 characters, a slash and a 60-letter name, so the path ends up between 300
  // and 360 characters long. Several levels are needed because a single name that long would
  // exceed usual file system limits, and create_directory makes one level at a time.
  while (folder.size() < 300) {  // beyond 255 characters
    folder += "/" + std::string(60, 'f');
    std::filesystem::create_directory(folder);
  }
  testing::WriteAfm(folder + "/a.plt", 1, 1, {"1E-9"});
  Screen screen;
  RunConversion({folder + "/a.plt"}, "", OutputKind::TXT, screen.hooks);
  EXPECT_TRUE(Exists(folder + "/a.txt"));
}

TEST(Conversion, WritesIntoTheOutputFolderAsTyped) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  Screen screen;
  // The typed slash stays and another is added, giving "out//a.stp", which the file system treats
  // as out/a.stp.
  RunConversion({dir / "a.plt"}, dir / "out/", OutputKind::STP, screen.hooks);
  EXPECT_TRUE(Exists(dir / "out/a.stp"));
  // A missing output folder is not created. The run ends with an exception instead of a message.
  EXPECT_THROW(RunConversion({dir / "a.plt"}, dir / "missing", OutputKind::STP, screen.hooks),
               Error);
}

}  // namespace
}  // namespace rastelo
