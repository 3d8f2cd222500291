// rastelo-convert as a user runs it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "readers/pt3layout.h"
#include "readers/readertable.h"

namespace rastelo {
namespace {

using testing::CommandRun;
using testing::Exists;
using testing::Shell;
using testing::TempDir;

CommandRun Convert(const std::string& arguments) {
  return Shell(std::string(RASTELO_CONVERT) + " " + arguments + " 2>&1");
}

// A small PT3 file made by rastelo-gen, its header and records changed by
// `patch` (offset, 32-bit little-endian value) pairs.
constexpr std::size_t RecordOffset(std::size_t index) {
  return pt3::kRecordsOffset + pt3::kRecordBytes * index;
}

std::string MakePt3(const TempDir& dir, const std::string& stem,
                    const std::vector<std::pair<std::size_t, std::uint32_t>>& patch = {}) {
  Shell(std::string(RASTELO_GEN) + " pt3 " + dir / stem + " --size 8x8 --records 2000");
  const std::string path = dir / (stem + ".pt3");
  std::string bytes = testing::ReadFile(path);
  for (const auto& [offset, value] : patch)
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<char>(value >> (8 * k));
  testing::WriteFile(path, bytes);
  return path;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ConvertCli, ConvertsEveryFileAndSaysWhereTo) {
  TempDir dir;
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  testing::WriteScala(dir / "b", ".tf0", 1, 1, {4});
  const CommandRun run = Convert(dir / "a.plt" + " " + dir / "b.tf0");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, dir / "a.plt -> " + dir / "a.stp")) << run.output;
  EXPECT_TRUE(Contains(run.output, dir / "b.tf0 -> " + dir / "b.tf0.stp")) << run.output;
  EXPECT_TRUE(Exists(dir / "b.tf0.stp"));
}

TEST(ConvertCli, GoesOnAfterFailuresAndListsThemAtTheEnd) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  testing::WriteAfm(dir / "bad.plt", 1, 1, {"x"});
  testing::WriteAfm(dir / "good.plt", 1, 1, {"1E-9"});
  const CommandRun run = Convert("--txt -j 2 -o " + dir / "out " + dir / "bad.plt " +
                                 dir / "missing.tf0 " + dir / "good.plt");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Exists(dir / "out/good.txt"));
  EXPECT_TRUE(Contains(run.output, "2 of 3 files not converted")) << run.output;
  EXPECT_TRUE(Contains(run.output, "bad.plt: error: \"x\" is an invalid float")) << run.output;
  // The image is missing, not only its parameter file.
  EXPECT_TRUE(
      Contains(run.output, "missing.tf0: error: cannot open the file: No such file or directory"))
      << run.output;
}

TEST(ConvertCli, ExplainsItselfAndRejectsBadUsage) {
  const CommandRun help = Convert("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"--txt", "--output", "--jobs", ".pt3", ".tlf0", "Exit status"})
    EXPECT_TRUE(Contains(help.output, part)) << part;
  EXPECT_EQ(Convert("").status, 2);
  EXPECT_EQ(Convert("-j 0 x.plt").status, 2);
  const CommandRun missingFolder = Convert("-o /no/such/folder x.plt");
  EXPECT_EQ(missingFolder.status, 2);
  EXPECT_TRUE(Contains(missingFolder.output, "/no/such/folder")) << missingFolder.output;
}

TEST(ConvertCli, TellsItsVersion) {
  const CommandRun run = Convert("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.rfind("rastelo-convert ", 0), 0u) << run.output;
  EXPECT_TRUE(run.output.size() > 16 && std::isdigit(static_cast<unsigned char>(run.output[16])))
      << run.output;
}

// A file of no known kind writes nothing, neither over a text file of its
// base name nor as ".txt" beside a name without extension.
TEST(ConvertCli, RefusesFilesOfNoKnownKind) {
  TempDir dir;
  testing::WriteFile(dir / "notes.doc", "minutes");
  testing::WriteFile(dir / "notes.txt", "precious");
  testing::WriteFile(dir / "README", "read me");
  for (const std::string& input : {dir / "notes.doc", dir / "README", std::string("/dev/stdin")}) {
    SCOPED_TRACE(input);
    const CommandRun run = Convert("--txt " + input + " </dev/null");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, input + ": error: not a file type Rastelo reads"))
        << run.output;
  }
  EXPECT_EQ(testing::ReadFile(dir / "notes.txt"), "precious");
  EXPECT_FALSE(Exists(dir / ".txt"));
  EXPECT_FALSE(Exists("/dev/.txt"));
}

// A FIFO blocks whoever opens it for reading until a writer comes; as an
// input or companion file it must be refused, and the later files still
// converted. `timeout` ends the run if it hangs (status 124).
TEST(ConvertCli, RefusesSpecialFilesInsteadOfHanging) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.plt").c_str(), 0600), 0);
  testing::WriteFile(dir / "s.tf0", std::string(2, '\0'));
  ASSERT_EQ(::mkfifo((dir / "s.par").c_str(), 0600), 0);
  testing::WriteFile(dir / "scanb.dat", std::string(8, '\0'));
  ASSERT_EQ(::mkfifo((dir / "scan.sca").c_str(), 0600), 0);
  testing::WriteAfm(dir / "good.plt", 1, 1, {"1E-9"});
  const CommandRun run =
      Shell("timeout 60 " + std::string(RASTELO_CONVERT) + " --txt " + dir / "fifo.plt " +
            dir / "s.tf0 " + dir / "scanb.dat " + dir / "good.plt 2>&1");
  ASSERT_NE(run.status, 124) << "the run hung";
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(
      Contains(run.output, "fifo.plt: error: cannot open the file: not a regular file but a FIFO"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "s.par\": parameter file: not a regular file but a FIFO"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "scan.sca\": parameter file: not a regular file but a FIFO"))
      << run.output;
  EXPECT_TRUE(Exists(dir / "good.txt"));
}

// Where the window says only "Cant read file", the command line says why.
TEST(ConvertCli, SaysWhyAFileCannotBeRead) {
  TempDir dir;
  testing::WriteFile(dir / "orphan.tf0", std::string(2, '\0'));
  MakePt3(dir, "nopixels", {{pt3::T_Special::PixX.offset, 0}});
  MakePt3(dir, "norate", {{pt3::T_TTTRHdr::CntRate0.offset, 0xFFFFFFFFu}});  // -1
  std::filesystem::create_directory(dir / "folder.stp");
  const CommandRun run = Convert(dir / "orphan.tf0 " + dir / "nopixels.pt3 " + dir / "norate.pt3 " +
                                 dir / "folder.stp " + dir / "missing.stp");
  EXPECT_EQ(run.status, 1);
  for (const std::string& reason :
       {"orphan.tf0: error: Cant read file: \"" + dir / "orphan.par" +
            "\": parameter file: No such file or directory",
        std::string("nopixels.pt3: error: Cant read file: PixX 0 is out of range"),
        std::string("norate.pt3: error: Cant read file: CntRate0 -1 is out of range"),
        std::string("folder.stp: error: a folder, not a file: name the files in it (DIR/*) or "
                    "list them with --files-from"),
        std::string("missing.stp: error: cannot open the file: No such file or directory")})
    EXPECT_TRUE(Contains(run.output, reason)) << reason << "\n" << run.output;
}

// Instrument PCs of the DOS era wrote whole names in upper case: RUN7.TF0
// with RUN7.PAR, SCAN1B.DAT with SCAN1.SCA. They convert, --update goes by
// the upper-case parameter file, and where both spellings exist the
// lower-case one is read.
// A capture series x.000, x.001 converts file by file, each output keeping
// its number; a numbered file of other content is refused as an unknown one.
TEST(ConvertCli, ConvertsANanoscopeSeries) {
  TempDir dir;
  for (int k = 0; k < 2; ++k) {
    Shell(std::string(RASTELO_GEN) + " nanoscope " + dir / "g" + " --size 16x12 --seed " +
          std::to_string(k + 1));
    std::filesystem::rename(dir / "g.spm", dir / ("scan.00" + std::to_string(k)));
  }
  testing::WriteFile(dir / "notes.002", "minutes");
  const CommandRun run =
      Convert(dir / "scan.000 " + dir / "scan.001 " + dir / "notes.002 " + dir / "scan.003");
  EXPECT_EQ(run.status, 1) << run.output;
  // A missing member of a series is said to be missing, as any missing input is.
  EXPECT_TRUE(Contains(run.output,
                       dir / "scan.003: error: cannot open the file: No such file or directory"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, dir / "notes.002: error: not a file type Rastelo reads"))
      << run.output;
  const std::string first = testing::ReadFile(dir / "scan.000.stp");
  const std::string second = testing::ReadFile(dir / "scan.001.stp");
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_FALSE(Exists(dir / "scan.stp"));
  EXPECT_FALSE(Exists(dir / "notes.002.stp"));
}

TEST(ConvertCli, UpperCaseNamesOfOldInstrumentPcsConvert) {
  TempDir dir;
  testing::WriteScala(dir / "RUN7", ".TF0", 2, 1, {1, 2});
  std::filesystem::rename(dir / "RUN7.par", dir / "RUN7.PAR");
  testing::WriteScan(dir / "SCAN1", 1, 1, {7});
  std::filesystem::rename(dir / "SCAN1.sca", dir / "SCAN1.SCA");
  std::filesystem::rename(dir / "SCAN1x.dat", dir / "SCAN1X.DAT");
  const std::string files = dir / "RUN7.TF0 " + dir / "SCAN1X.DAT";
  const CommandRun run = Convert(files);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists(dir / "RUN7.tf0.stp"));
  EXPECT_TRUE(Exists(dir / "SCAN1X.dat.stp"));

  // A parameter file changed later is seen under its upper-case name.
  EXPECT_TRUE(Contains(Convert("--update " + files).output, "2 of 2 files up to date"));
  const auto later = std::filesystem::last_write_time(dir / "RUN7.tf0.stp") + std::chrono::hours(1);
  std::filesystem::last_write_time(dir / "RUN7.PAR", later);
  const CommandRun update = Convert("--update " + files);
  EXPECT_TRUE(Contains(update.output, "RUN7.TF0 -> ")) << update.output;
  EXPECT_TRUE(Contains(update.output, "1 of 2 files up to date")) << update.output;

  // Both spellings: the lower-case one, as the readers name it.
  testing::WriteScala(dir / "RUN7", ".TF0", 3, 1, {1, 2, 3});
  testing::WriteScala(dir / "other", ".TF0", 2, 1, {1, 2});
  std::filesystem::rename(dir / "other.par", dir / "RUN7.PAR");
  const CommandRun both = Convert(dir / "RUN7.TF0");
  EXPECT_EQ(both.status, 0) << both.output;
  EXPECT_TRUE(Contains(testing::ReadFile(dir / "RUN7.tf0.stp"), "Number of columns: 3"));

  // A lower-case name that exists but cannot be read (a dangling link) is the
  // one meant: its failure is told, RUN7.PAR is not read in its place.
  std::filesystem::remove(dir / "RUN7.par");
  std::filesystem::create_symlink(dir / "gone.par", dir / "RUN7.par");
  const CommandRun dangling = Convert(dir / "RUN7.TF0");
  EXPECT_EQ(dangling.status, 1) << dangling.output;
  EXPECT_TRUE(Contains(dangling.output, "RUN7.par")) << dangling.output;
  EXPECT_TRUE(Contains(testing::ReadFile(dir / "RUN7.tf0.stp"), "Number of columns: 3"));
}

// `rastelo-convert data/*` names the parameter files too: each is noted as
// read with its image and is no failure. A folder is refused as a folder,
// with the ways to name its files.
TEST(ConvertCli, ParameterFilesAndFoldersNamedAsInputs) {
  TempDir dir;
  std::filesystem::create_directories(dir / "data");
  std::filesystem::create_directories(dir / "out");
  testing::WriteScala(dir / "data/run7", ".tf0", 1, 1, {4});
  testing::WriteScan(dir / "data/scan0", 1, 1, {7});
  const std::string convert = "-o " + dir / "out --report " + dir / "report.json ";
  const CommandRun run = Convert(convert + dir / "data/*");
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* name : {"run7.par", "scan0.sca"})
    EXPECT_TRUE(
        Contains(run.output, dir / "data/" + name + ": parameter file, read with its image"))
        << run.output;
  EXPECT_TRUE(Exists(dir / "out/run7.tf0.stp") && Exists(dir / "out/scan0x.dat.stp"));
  const std::string report = testing::ReadFile(dir / "report.json");
  EXPECT_TRUE(Contains(report, "\"status\":\"parameter file\"")) << report;
  EXPECT_TRUE(Contains(report, "\"converted\":2,\"entries\":4,\"failed\":0,") &&
              Contains(report, "\"parameter files\":2,"))
      << report;

  std::filesystem::create_directories(dir / "data/more");
  const CommandRun folder = Convert(convert + dir / "data/* " + dir / "data/missing.par");
  EXPECT_EQ(folder.status, 1) << folder.output;
  EXPECT_TRUE(Contains(folder.output, "2 of 6 files not converted")) << folder.output;
  EXPECT_TRUE(Contains(folder.output, dir / "data/more: error: a folder, not a file: name the "
                                            "files in it (DIR/*) or list them with --files-from"))
      << folder.output;
  EXPECT_TRUE(Contains(folder.output, dir / "data/missing.par: error: a parameter file that "
                                            "cannot be found: No such file or directory"))
      << folder.output;
}

// The sample generator writes only files the readers accept: the longest
// line and one marker record per line are the limits of both.
TEST(ConvertCli, GeneratedPt3FilesAreOnesTheReaderAccepts) {
  TempDir dir;
  struct Case {
    const char* size;
    const char* records;
    const char* refusal;  // nullptr: written and converted
  };
  for (const Case& c : {Case{"65536x1", "1", nullptr}, Case{"65537x1", "1", "PixX 65537"},
                        Case{"8x8", "7", "PixY 8"}}) {
    const std::string stem = dir / (std::string("p") + c.size);
    const CommandRun gen = Shell(std::string(RASTELO_GEN) + " pt3 " + stem + " --size " + c.size +
                                 " --records " + c.records + " 2>&1");
    if (c.refusal) {
      EXPECT_NE(gen.status, 0) << c.size;
      EXPECT_TRUE(Contains(gen.output, c.refusal)) << gen.output;
      EXPECT_FALSE(Exists(stem + ".pt3")) << c.size;
    } else {
      EXPECT_EQ(gen.status, 0) << gen.output;
      const CommandRun run = Convert(stem + ".pt3");
      EXPECT_EQ(run.status, 0) << run.output;
    }
  }
}

// Text quoted from a damaged file is cut short and cannot send the terminal
// escape codes; sizes that are not finite are impossible sizes.
TEST(ConvertCli, QuotesDamagedFilesHarmlessly) {
  TempDir dir;
  testing::WriteAfm(dir / "escape.plt", 1, 1, {"\x1b]0;owned\x07\x1b[2J"});
  testing::WriteAfm(dir / "flood.plt", 1, 1, {std::string(30000, '7') + "x"});
  testing::WriteFile(dir / "huge.plt",
                     "AFM\r\nx\r\nColumns: 1\r\nRows: 1\r\nX Range: 1e999 m\r\n"
                     "Y Range: 1E-6 m\r\nZ Range: 1E-8 m\r\n1E-9\r\n");
  const CommandRun run = Convert(dir / "escape.plt " + dir / "flood.plt " + dir / "huge.plt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_TRUE(Contains(run.output, "\"\\x1B]0;owned\\x07\\x1B[2J\" is an invalid float"))
      << run.output;
  EXPECT_LT(run.output.size(), 2000u) << run.output;
  EXPECT_TRUE(Contains(run.output, "huge.plt: error: the X range \" 1e999 \" is not a finite size"))
      << run.output;
  EXPECT_FALSE(Exists(dir / "huge.stp"));
}

// Photon records on an illegal channel: one line with their count on the
// standard error, nothing on the standard output.
TEST(ConvertCli, CountsIllegalChannelsInOneLine) {
  TempDir dir;
  // Three records of channel 0 at the start of the records.
  const std::string pt3 =
      MakePt3(dir, "damaged", {{RecordOffset(0), 1}, {RecordOffset(1), 2}, {RecordOffset(2), 3}});
  const CommandRun run = Shell(std::string(RASTELO_CONVERT) + " " + pt3 + " 2>" + dir / "log");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(
      Contains(testing::ReadFile(dir / "log"), pt3 + ": 3 photon records on an illegal channel\n"))
      << testing::ReadFile(dir / "log");
}

// With its standard streams closed (as cron or a service may start it) the
// converter must not take the first files it opens for them: its log lines
// would land inside the outputs.
TEST(ConvertCli, ClosedStandardStreamsDoNotCorruptOutputs) {
  TempDir dir;
  std::filesystem::create_directory(dir / "closed");
  std::filesystem::create_directory(dir / "open");
  const std::string pt3 = MakePt3(dir, "photons", {{RecordOffset(0), 1}});
  testing::WriteAfm(dir / "a.plt", 2, 1, {"1E-9", "2E-9"});
  const std::string inputs = " " + pt3 + " " + dir / "a.plt";
  const CommandRun closed = Shell(std::string(RASTELO_CONVERT) + " -o " + dir / "closed" + inputs +
                                  " <&- >&- 2>&-; echo $?");
  EXPECT_EQ(closed.output, "0\n");
  const CommandRun open = Convert("-o " + dir / "open" + inputs);
  for (const char* name : {"photons.pt3.stp", "a.stp"})
    EXPECT_EQ(testing::ReadFile(dir / "closed/" + name), testing::ReadFile(dir / "open/" + name))
        << name;
}

// Four files of 128 MB images under an address-space limit that holds one
// image but not four: with four jobs some fail for memory at first, and are
// converted when tried again alone.
TEST(ConvertCli, ParallelJobsRetryWhatFailedForMemory) {
  TempDir dir;
  std::string inputs;
  for (int i = 0; i < 4; ++i) {
    // A header asking for 16384 x 2000 pixels, as many lines as records.
    inputs +=
        " " + MakePt3(dir, "big" + std::to_string(i),
                      {{pt3::T_Special::PixX.offset, 16384}, {pt3::T_Special::PixY.offset, 2000}});
  }
  const std::string limit = "prlimit --as=" + std::to_string(200 << 20) + " ";
  const CommandRun parallel = Shell(limit + RASTELO_CONVERT + " -j 4" + inputs + " 2>&1");
  EXPECT_EQ(parallel.status, 0) << parallel.output;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Exists(dir / ("big" + std::to_string(i) + ".pt3.stp")));

  const CommandRun tooSmall = Shell("prlimit --as=" + std::to_string(100 << 20) + " " +
                                    RASTELO_CONVERT + " " + dir / "big0.pt3" + " 2>&1");
  EXPECT_EQ(tooSmall.status, 1);
  EXPECT_TRUE(Contains(tooSmall.output,
                       "big0.pt3: error: not enough memory for an image of "
                       "16384 x 2000 samples (125 MB)"))
      << tooSmall.output;
}

std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = testing::ReadFile(entry.path().string());
  return files;
}

// Three shard runs started side by side from one NUL-separated list, as a
// cluster's job array or GNU parallel starts them, write the files that one
// run writes when the same list comes line by line on its standard input;
// where entries share an output, the later one wins in both. FILE arguments
// come before the entries of the list.
TEST(ConvertCli, ShardRunsSideBySideWriteWhatOneRunWrites) {
  TempDir dir;
  std::string lines, nulSeparated;
  for (int i = 0; i < 6; ++i) {
    const std::string stem = dir / ("m" + std::to_string(i));
    testing::WriteScala(stem, ".tf0", 1, 1, {static_cast<std::int16_t>(i)});
    testing::WriteScala(stem, ".tb0", 1, 1, {static_cast<std::int16_t>(10 + i)});
    testing::WriteAfm(stem + ".plt", 1, 1, {std::to_string(i) + "E-9"});
    for (const char* extension : {".tf0", ".plt", ".tb0"}) {
      lines += stem + extension + "\n";
      nulSeparated += stem + extension + '\0';
    }
  }
  MakePt3(dir, "photons");
  testing::WriteFile(dir / "lines", lines);
  testing::WriteFile(dir / "nul", nulSeparated);
  for (const char* kind : {"", "--txt "}) {
    SCOPED_TRACE(kind);
    const std::string serial = dir / "serial", sharded = dir / "sharded";
    std::filesystem::remove_all(serial);
    std::filesystem::remove_all(sharded);
    std::filesystem::create_directories(serial);
    std::filesystem::create_directories(sharded);
    const std::string options = std::string(RASTELO_CONVERT) + " " + kind;
    const CommandRun one = Shell(options + "-o " + serial + " " + dir / "photons.pt3" +
                                 " --files-from - <" + dir / "lines" + " 2>&1");
    ASSERT_EQ(one.status, 0) << one.output;
    std::string three;
    for (int k = 1; k <= 3; ++k)
      three += options + "-o " + sharded + " " + dir / "photons.pt3" + " -0 --files-from " +
               dir / "nul" + " --shard " + std::to_string(k) + "/3 >" + dir / "log" +
               std::to_string(k) + " 2>&1 & ";
    const CommandRun shards = Shell(three + "wait");
    EXPECT_EQ(shards.output, "");
    EXPECT_EQ(Contents(sharded), Contents(serial));
    EXPECT_EQ(Contents(serial).size(), std::string(kind).empty() ? 19u : 7u);
    // Each share says how many files it took; together they took all.
    std::size_t taken = 0;
    for (int k = 1; k <= 3; ++k) {
      const std::string log = testing::ReadFile(dir / ("log" + std::to_string(k)));
      std::size_t count = 0;
      EXPECT_EQ(std::sscanf(log.c_str(), "rastelo-convert: share %*u/3: %zu of 19 files", &count),
                1)
          << log;
      taken += count;
    }
    EXPECT_EQ(taken, 19u);
  }
  // The later entry wins: m2.tb0 comes after m2.plt and m2.tf0.
  EXPECT_EQ(testing::ReadFile(dir / "sharded/m2.txt"), "12, \r\n");
}

TEST(ConvertCli, RejectsBadUsageSayingWhatIsWrong) {
  TempDir dir;
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  testing::WriteFile(dir / "print0", dir / "a.plt" + '\0');
  struct Case {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"--shard 0/4 " + dir / "a.plt", "--shard: must be K/N with whole numbers 1 <= K <= N"},
      {"--shard 5/4 " + dir / "a.plt", "--shard"},
      {"--shard 4 " + dir / "a.plt", "--shard"},
      {"--shard 1/0 " + dir / "a.plt", "--shard"},
      {"--shard -1/4 " + dir / "a.plt", "--shard"},
      {"--shard 1/4x " + dir / "a.plt", "--shard"},
      {"--shard x/y " + dir / "a.plt", "--shard"},
      // Numbers are decimal: neither octal nor hex.
      {"-j 0x2 " + dir / "a.plt", "--jobs: must be a whole number from 1 to 256, not \"0x2\""},
      {"-j 257 " + dir / "a.plt", "--jobs: must be a whole number from 1 to 256"},
      {"-j 0 " + dir / "a.plt", "--jobs"},
      {"-j -1 " + dir / "a.plt", "--jobs"},
      {"--plan " + dir / "p --shares 0x10 " + dir / "a.plt", "--shares: must be a whole number"},
      {"--shard 1/4294967296 " + dir / "a.plt", "--shard"},
      {"-0 " + dir / "a.plt", "--null requires --files-from"},
      {"--files-from " + dir / "missing",
       "\"" + dir / "missing" + "\": cannot open the file list: No such file"},
      {"--files-from " + dir / "print0", "give -0 to read a list of NUL-separated names"},
      {"", "nothing to convert: give FILE arguments or --files-from LIST"},
      {"-o " + dir / "out " + dir / "a.plt", "/out\" does not exist; create it first"},
      {"-o " + dir / "a.plt " + dir / "a.plt", "/a.plt\" is not a folder"},
      {"--report '' " + dir / "a.plt", "--report: must name a file (or - for the standard output)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandRun run = Convert(c.arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, "rastelo-convert: ")) << run.output;
    EXPECT_TRUE(Contains(run.output, c.message)) << run.output;
    EXPECT_FALSE(Exists(dir / "a.stp"));
  }
  // An empty list and an empty share convert nothing, and that is no failure.
  testing::WriteFile(dir / "empty", "");
  EXPECT_EQ(Convert("--files-from " + dir / "empty").status, 0);
  const CommandRun emptyShare = Convert("--shard 2/2 " + dir / "a.plt");
  EXPECT_EQ(emptyShare.status, 0) << emptyShare.output;
  EXPECT_TRUE(Contains(emptyShare.output, "share 2/2: 0 of 1 files")) << emptyShare.output;
  EXPECT_FALSE(Exists(dir / "a.stp"));
  // Far more shares than files: the first takes it.
  EXPECT_EQ(Convert("--shard 1/4294967295 " + dir / "a.plt").status, 0);
  EXPECT_TRUE(Exists(dir / "a.stp"));
}

// The formats are described once, in their declarations: --help lists every
// extension with its format and parameter file, and so must the man page as
// the build writes it.
TEST(ConvertCli, HelpAndManPageDescribeEveryFormat) {
  const std::string help = Convert("--help").output;
  const std::string manPage = testing::ReadFile(RASTELO_MAN_DIR "/rastelo-convert.1");
  ASSERT_FALSE(manPage.empty());
  for (const ReaderEntry& reader : ReaderTable()) {
    const std::string extension(EndingText(reader));
    SCOPED_TRACE(extension);
    // The line of the format: its extensions first, each followed by a blank.
    std::string line;
    for (std::size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string candidate = help.substr(start, end - start);
      const std::size_t at = candidate.find(extension + " ");
      if (candidate.starts_with("  .") && at != std::string::npos && at < 25) line = candidate;
    }
    ASSERT_FALSE(line.empty()) << help;
    EXPECT_TRUE(Contains(line, std::string(reader.format->name))) << line;
    EXPECT_TRUE(Contains(line, std::string(reader.format->companion))) << line;
    // roff writes the numbered endings' range with its own en dash.
    const std::string manText = reader.numbered ? ".000\\(en.999" : extension;
    EXPECT_TRUE(Contains(manPage, manText)) << "the man page does not name " << extension;
  }
}

// The FILE arguments come first, then the entries of the list: the later of
// two entries that share an output wins.
TEST(ConvertCli, FileArgumentsComeBeforeTheList) {
  TempDir dir;
  testing::WriteScala(dir / "a", ".tf0", 1, 1, {1});
  testing::WriteScala(dir / "a", ".tb0", 1, 1, {2});
  testing::WriteFile(dir / "tf0", dir / "a.tf0\n");
  testing::WriteFile(dir / "tb0", dir / "a.tb0\n");
  EXPECT_EQ(Convert("--txt " + dir / "a.tf0 --files-from " + dir / "tb0").status, 0);
  EXPECT_EQ(testing::ReadFile(dir / "a.txt"), "2, \r\n");
  EXPECT_EQ(Convert("--files-from " + dir / "tf0 --txt " + dir / "a.tb0").status, 0);
  EXPECT_EQ(testing::ReadFile(dir / "a.txt"), "1, \r\n");
}

// An error line names the file once, says what is wrong, and where it helps
// what to do.
TEST(ConvertCli, ErrorLinesSayWhatToDo) {
  TempDir dir;
  testing::WriteAfm(dir / "w.plt", 1, 1, {"1E-9"});
  testing::WriteFile(dir / "w.stp", "an STP input");
  testing::WriteFile(dir / "notes.doc", "minutes");
  testing::WriteAfm(dir / "bad.plt", 1, 1, {"x"});
  testing::WriteFile(dir / "orphan.tf0", std::string(2, '\0'));
  const CommandRun run = Convert(dir / "w.stp " + dir / "w.plt " + dir / "notes.doc " +
                                 dir / "bad.plt " + dir / "orphan.tf0");
  EXPECT_EQ(run.status, 1);
  for (const std::string& line :
       {dir / "w.plt: error: the output \"" + dir / "w.stp" + "\" would replace the input \"" +
            dir / "w.stp" + "\" of this run; give -o DIR to write the outputs elsewhere\n",
        dir / "notes.doc: error: not a file type Rastelo reads (rastelo-convert --help lists the "
              "types)\n",
        dir / "bad.plt: error: \"x\" is an invalid float\n",
        dir / "orphan.tf0: error: Cant read file: \"" + dir / "orphan.par" +
            "\": parameter file: No such file or directory (a SCALA topography image is read with "
            "its .par file)\n"})
    EXPECT_TRUE(Contains(run.output, line)) << line << run.output;
}

}  // namespace
}  // namespace rastelo

namespace rastelo {
namespace {

// A plan made once, its shares converted side by side by tasks that name it,
// writes what one run writes; each task says what it took, its --report
// records every file, and a rerun with --update converts nothing.
TEST(ConvertCliPlan, PlannedSharesWriteWhatOneRunWritesAndRerunNothing) {
  TempDir dir;
  std::string list;
  for (int i = 0; i < 5; ++i) {
    const std::string stem = dir / ("m" + std::to_string(i));
    testing::WriteScala(stem, ".tf0", 1, 1, {static_cast<std::int16_t>(i)});
    testing::WriteScala(stem, ".tb0", 1, 1, {static_cast<std::int16_t>(10 + i)});
    testing::WriteAfm(stem + ".plt", 1, 1, {std::to_string(i) + "E-9"});
    list += stem + ".tf0\n" + stem + ".plt\n" + stem + ".tb0\n";
  }
  testing::WriteFile(dir / "list", list);
  std::filesystem::create_directories(dir / "serial");
  std::filesystem::create_directories(dir / "planned");
  ASSERT_EQ(Convert("--txt -o " + dir / "serial --files-from " + dir / "list").status, 0);
  const std::string same = " --txt -o " + dir / "planned --files-from " + dir / "list";
  const CommandRun plan = Convert("--plan " + dir / "plan --shares 3" + same);
  ASSERT_EQ(plan.status, 0) << plan.output;
  EXPECT_TRUE(Contains(plan.output, "planned 15 files (5 chains) into 3 shares")) << plan.output;
  EXPECT_FALSE(Exists(dir / "planned/m0.txt"));  // planning converts nothing

  auto runTasks = [&](const std::string& extra) {
    std::string tasks;
    for (int k = 1; k <= 3; ++k)
      tasks += std::string(RASTELO_CONVERT) + " --plan " + dir / "plan --shard " +
               std::to_string(k) + "/3" + same + extra + " --report " + dir / "report" +
               std::to_string(k) + " >" + dir / "log" + std::to_string(k) + " 2>&1 & ";
    EXPECT_EQ(Shell(tasks + "wait").output, "");
    std::string reports;
    for (int k = 1; k <= 3; ++k) reports += testing::ReadFile(dir / ("report" + std::to_string(k)));
    return reports;
  };
  std::string reports = runTasks("");
  EXPECT_EQ(Contents(dir / "planned"), Contents(dir / "serial"));
  std::size_t taken = 0;
  for (int k = 1; k <= 3; ++k) {
    std::size_t count = 0;
    const std::string log = testing::ReadFile(dir / ("log" + std::to_string(k)));
    EXPECT_EQ(std::sscanf(log.c_str(), "rastelo-convert: share %*u/3: %zu of 15 files", &count), 1)
        << log;
    taken += count;
  }
  EXPECT_EQ(taken, 15u);
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // Of each three entries that share an output, the last writes it and the
  // others are superseded by it.
  EXPECT_EQ(count(reports, "\"status\":\"converted\""), 5u) << reports;
  EXPECT_EQ(count(reports, "\"status\":\"superseded\""), 10u) << reports;
  EXPECT_EQ(count(reports, "{\"summary\":"), 3u) << reports;
  EXPECT_TRUE(Contains(reports, "{\"bytes\":2,\"error\":null,\"input\":\"" + dir / "m0.tf0" +
                                    "\",\"kind\":\"word\",\"milliseconds\":"))
      << reports;

  // Nothing is converted again, however the outputs were written.
  reports = runTasks(" --update");
  EXPECT_EQ(count(reports, "\"status\":\"up to date\""), 5u) << reports;
  EXPECT_EQ(count(reports, "\"status\":\"superseded\""), 10u) << reports;
  EXPECT_EQ(Contents(dir / "planned"), Contents(dir / "serial"));
  // A changed input is converted again, with the entries that share its
  // output, and the later one still wins.
  testing::WriteScala(dir / "m2", ".tf0", 1, 1, {42});
  reports = runTasks(" --update");
  EXPECT_EQ(count(reports, "\"status\":\"converted\""), 1u) << reports;
  EXPECT_EQ(testing::ReadFile(dir / "planned/m2.txt"), "12, \r\n");
}

// The report keeps every name byte for byte, as Python decodes names: a
// Latin-1 name with \udcXX escapes, valid UTF-8 as it is, quotes, backslashes
// and control characters escaped as JSON has them; error texts that quote a
// name keep it too. Python's own json module reads it back.
TEST(ConvertCliPlan, ReportKeepsEveryByteOfEveryName) {
  TempDir dir;
  const std::vector<std::string> existing = {"lat\xE4.plt", "gr\xC3\xBC\xC3\x9F.plt",
                                             "q\"uo\\te\x01\t.plt", "plain.plt"};
  const std::vector<std::string> missing = {"fehlt\xE9.plt", "fehlt\xF6.plt", "cut\xC3.plt",
                                            "fehlt\xC3\x9F.plt"};
  std::string list;
  for (const auto& name : existing) {
    testing::WriteAfm(dir / name, 1, 1, {"1E-9"});
    list += dir / name + '\0';
  }
  for (const auto& name : missing) list += dir / name + '\0';
  testing::WriteFile(dir / "list", list);
  const CommandRun run =
      Convert("--map -0 --files-from " + dir / "list --report " + dir / "report");
  EXPECT_EQ(run.status, 1) << run.output;
  const std::string report = testing::ReadFile(dir / "report");
  EXPECT_TRUE(Contains(report, "\"input\":\"" + dir / "lat\\udce4.plt\"")) << report;
  EXPECT_TRUE(Contains(report, "\"input\":\"" + dir / "gr\xC3\xBC\xC3\x9F.plt\"")) << report;
  EXPECT_TRUE(Contains(report, "\"input\":\"" + dir / "q\\\"uo\\\\te\\u0001\\t.plt\"")) << report;
  const std::string check = R"(
import json, os, sys
folder, report, listed = sys.argv[1], sys.argv[2], sys.argv[3]
names = open(listed, "rb").read().split(b"\0")[:-1]
lines = [json.loads(line) for line in open(report, "rb").read().decode().splitlines()]
entries = [line for line in lines if "summary" not in line]
assert [os.fsencode(e["input"]) for e in entries] == names, entries
shown = os.listdir(folder)
for e in entries:
    name = os.path.basename(e["input"])
    if e["status"] == "converted":
        assert name in shown, name
        assert os.path.basename(e["output"]) in shown, e["output"]
        assert e["pictures"] == [e["picture"]], e
        assert os.path.basename(e["picture"]) in shown, e["picture"]
    else:
        assert os.fsencode(name) in os.fsencode(e["error"]), e["error"]
print("read back", len(entries))
)";
  testing::WriteFile(dir / "check.py", check);
  const CommandRun python = Shell("/usr/bin/python3 -X utf8 " + dir / "check.py " +
                                  dir.path().string() + " " + dir / "report " + dir / "list 2>&1");
  EXPECT_EQ(python.status, 0) << python.output << report;
  EXPECT_EQ(python.output, "read back 8\n") << report;
}

// The log and the report say what each entry wrote: an entry whose output a
// later one writes is superseded by it; --update --map after a run without
// --map draws the maps; the summary counts each status as itself.
TEST(ConvertCliPlan, LogAndReportSayWhatEachEntryWrote) {
  TempDir dir;
  for (const char* folder : {"a", "b", "out"}) std::filesystem::create_directory(dir / folder);
  testing::WriteAfm(dir / "a/x.plt", 1, 1, {"1E-9"});
  testing::WriteAfm(dir / "b/x.plt", 1, 1, {"2E-9"});
  testing::WriteAfm(dir / "c.plt", 1, 1, {"3E-9"});
  const std::string files = dir / "a/x.plt " + dir / "b/x.plt " + dir / "c.plt ";
  const std::string check = R"(
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
print(" ".join(e["status"] for e in lines[:-1]))
print(" ".join(f"{k}={v}" for k, v in sorted(lines[-1]["summary"].items()) if k not in ("share", "milliseconds")))
for e in lines[:-1]:
    if e.get("superseded"):
        print("superseded", e["superseded"], "by", e["superseded by"])
    if e.get("pictures"):
        print("pictures", e["picture"], e["pictures"])
)";
  testing::WriteFile(dir / "check.py", check);
  auto report = [&] {
    return Shell("/usr/bin/python3 " + dir / "check.py " + dir / "report 2>&1").output;
  };
  const std::string out = dir / "out/";
  const CommandRun first = Convert("-o " + dir / "out " + files + "--report " + dir / "report");
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(Contains(first.output, dir / "a/x.plt: superseded by the later entry " +
                                         dir / "b/x.plt, which writes " + out + "x.stp\n"))
      << first.output;
  EXPECT_FALSE(Contains(first.output, dir / "a/x.plt ->")) << first.output;
  EXPECT_EQ(report(),
            "superseded converted converted\n"
            "converted=2 entries=3 failed=0 parameter files=0 superseded=1 up to date=0\n"
            "superseded ['" +
                out + "x.stp'] by " + dir / "b/x.plt\n");

  const CommandRun maps = Convert("--update --map -o " + dir / "out " + files +
                                  dir / "gone.plt --report " + dir / "report");
  EXPECT_EQ(maps.status, 1) << maps.output;
  EXPECT_TRUE(Exists(out + "c.map.png"));
  EXPECT_TRUE(Exists(out + "x.map.png"));
  EXPECT_EQ(report(),
            "superseded converted converted failed\n"
            "converted=2 entries=4 failed=1 parameter files=0 superseded=1 up to date=0\n"
            "superseded ['" +
                out + "x.stp', '" + out + "x.map.png'] by " +
                dir /
                    "b/x.plt\n"
                    "pictures " +
                out + "x.map.png ['" + out +
                "x.map.png']\n"
                "pictures " +
                out + "c.map.png ['" + out + "c.map.png']\n");

  const CommandRun again = Convert("--update --map -o " + dir / "out " + files +
                                   dir / "gone.plt --report " + dir / "report");
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_TRUE(Contains(again.output, "2 of 4 files up to date")) << again.output;
  EXPECT_TRUE(report().starts_with(
      "superseded up to date up to date failed\n"
      "converted=0 entries=4 failed=1 parameter files=0 superseded=1 up to date=2\n"))
      << report();
}

// A report of its own replaces no file of the run (an output, an input by
// any spelling, the list, a picture): that is refused before anything is
// converted. "-", a FIFO and a link to the standard output are written to as
// they are, not replaced.
TEST(ConvertCliPlan, ReportGoesWhereItIsSentAndReplacesNoFileOfTheRun) {
  TempDir dir;
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  testing::WriteFile(dir / "a.txt", "precious");
  testing::WriteFile(dir / "list", dir / "a.plt\n");
  std::filesystem::create_directory(dir / "sub");
  struct Refused {
    std::string options;
    std::string report;
    std::string message;
  } refused[] = {
      {"", dir / "a.stp", "is the output of"},
      {"--txt", dir / "a.txt", "is the output of"},
      {"", dir / "sub/../a.plt", "is an input of this run"},
      {"", dir / "list", "is the file list"},
      {"--map", dir / "a.map.png", "is a picture of"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.report);
    const CommandRun run =
        Convert(c.options + " --files-from " + dir / "list --report " + c.report);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, "--report: \"" + c.report + "\" " + c.message)) << run.output;
    EXPECT_FALSE(Exists(dir / "a.stp"));
    EXPECT_EQ(testing::ReadFile(dir / "a.txt"), "precious");
    EXPECT_EQ(testing::ReadFile(dir / "list"), dir / "a.plt\n");
  }

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/proc/self/fd/1", dir / "stdout");
  const std::string convert = std::string(RASTELO_CONVERT) + " -o " + dir / "sub " + dir / "a.plt";
  struct InPlace {
    std::string command;
  } inPlace[] = {
      {convert + " --report - 2>/dev/null"},
      {"cat " + dir / "fifo & " + convert + " --report " + dir / "fifo 2>/dev/null; wait"},
      {convert + " --report " + dir / "stdout 2>/dev/null"},
  };
  for (const InPlace& c : inPlace) {
    SCOPED_TRACE(c.command);
    const CommandRun run = Shell("timeout 60 bash -c '" + c.command + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.output.starts_with("{\"bytes\":")) << run.output;
    EXPECT_TRUE(Contains(run.output, "\n{\"summary\":")) << run.output;
  }
  EXPECT_FALSE(Exists(dir / "-"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "stdout"));

  // A report that cannot be written at the end: status 2, and the failures
  // are listed all the same.
  const CommandRun full =
      Convert("-o " + dir / "sub " + dir / "a.plt " + dir / "missing.plt" + " --report /dev/full");
  EXPECT_EQ(full.status, 2) << full.output;
  EXPECT_TRUE(Contains(full.output, "--report: \"/dev/full\": write error: No space left"))
      << full.output;
  EXPECT_TRUE(Contains(full.output, "1 of 2 files not converted:\n  " + dir / "missing.plt"))
      << full.output;
}

// Nor does a report take the place of a parameter file read with an image,
// by either spelling a reader may open (the lower-case one is preferred once
// it exists, so writing it would change what the image reads).
TEST(ConvertCliPlan, ReportReplacesNoParameterFileBySpelling) {
  TempDir dir;
  testing::WriteScala(dir / "run7", ".tf0", 1, 1, {4});
  std::filesystem::rename(dir / "run7.par", dir / "RUN7.PAR");
  std::filesystem::rename(dir / "run7.tf0", dir / "RUN7.TF0");
  testing::WriteScala(dir / "low", ".tf0", 1, 1, {4});
  const std::string scan = testing::WriteScan(dir / "scan0", 1, 1, {7});
  const std::string inputs = dir / "RUN7.TF0 " + dir / "low.tf0 " + scan;
  const std::string before = testing::ReadFile(dir / "RUN7.PAR");
  std::filesystem::create_directory(dir / "out");
  for (const std::string& report : {dir / "RUN7.PAR", dir / "RUN7.par", dir / "low.par",
                                    dir / "low.PAR", dir / "scan0.sca", dir / "scan0.SCA"}) {
    SCOPED_TRACE(report);
    const CommandRun run = Convert("--txt -o " + dir / "out " + inputs + " --report " + report);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, "is the parameter file of")) << run.output;
  }
  EXPECT_EQ(testing::ReadFile(dir / "RUN7.PAR"), before);
  EXPECT_FALSE(Exists(dir / "RUN7.par") || Exists(dir / "low.PAR") || Exists(dir / "scan0.SCA"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  const CommandRun run = Convert("--txt -o " + dir / "out " + inputs);
  EXPECT_EQ(run.status, 0) << run.output;
}

// A plan goes into an empty or new folder, or over an older plan (whose
// shares beyond the new ones go); a folder that holds any other file, even
// one named like a share file, is refused and keeps it.
TEST(ConvertCliPlan, PlansOnlyIntoAFolderOfItsOwn) {
  TempDir dir;
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  const std::string plan = dir / "plan";
  std::filesystem::create_directory(plan);
  ASSERT_EQ(Convert("--plan " + plan + " --shares 3 " + dir / "a.plt").status, 0);
  EXPECT_TRUE(Exists(plan + "/share-3"));
  const CommandRun again = Convert("--plan " + plan + " --shares 2 " + dir / "a.plt");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_FALSE(Exists(plan + "/share-3"));
  EXPECT_TRUE(Exists(plan + "/share-2"));
  for (const char* own : {"notes.txt", "share-notes.txt", "share-", "share-4/"}) {
    SCOPED_TRACE(own);
    const std::string name = plan + "/" + own;
    if (name.ends_with('/'))
      std::filesystem::create_directory(name);
    else
      testing::WriteFile(name, "mine");
    const CommandRun run = Convert("--plan " + plan + " --shares 2 " + dir / "a.plt");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, "holds files of its own")) << run.output;
    EXPECT_TRUE(Exists(name));
    std::filesystem::remove(name);
  }
}

// A task converts nothing from a plan that does not fit what it was given,
// and says what differs.
TEST(ConvertCliPlan, RefusesAPlanThatDoesNotFit) {
  TempDir dir;
  std::filesystem::create_directories(dir / "out");
  std::filesystem::create_directories(dir / "other");
  std::string list;
  for (int i = 0; i < 4; ++i) {
    testing::WriteAfm(dir / ("a" + std::to_string(i) + ".plt"), 1, 1, {"1E-9"});
    list += dir / ("a" + std::to_string(i) + ".plt") + "\n";
  }
  testing::WriteFile(dir / "list", list);
  testing::WriteFile(dir / "list2", list);
  const std::string same = " -o " + dir / "out --files-from " + dir / "list";
  ASSERT_EQ(Convert("--plan " + dir / "plan --shares 2" + same).status, 0);
  const std::string task = "--plan " + dir / "plan --shard 1/2";
  // Plans of pictures, of a FILE argument beside the list, of relative names
  // in a list of an absolute name, and one whose share is edited.
  const std::string other = " -o " + dir / "out --files-from " + dir / "list2";
  ASSERT_EQ(Convert("--plan " + dir / "plan-map --shares 2 --map" + other).status, 0);
  const std::string mapTask = "--plan " + dir / "plan-map --shard 1/2";
  ASSERT_EQ(Convert("--plan " + dir / "plan-level --shares 2 --level plane --level-outputs" + other)
                .status,
            0);
  const std::string levelTask = "--plan " + dir / "plan-level --shard 1/2";
  ASSERT_EQ(Convert("--plan " + dir / "plan-arg --shares 2" + other + " " + dir / "a0.plt").status,
            0);
  testing::WriteFile(dir / "relative", "a0.plt\na1.plt\n");
  const std::string relative = " -o " + dir / "out --files-from " + dir / "relative";
  ASSERT_EQ(Shell("cd " + dir.path().string() + " && " + RASTELO_CONVERT + " --plan " +
                  dir / "plan-rel --shares 1" + relative)
                .status,
            0);
  ASSERT_EQ(Convert("--plan " + dir / "plan-e --shares 2" + other).status, 0);
  struct Case {
    const char* what;
    std::string arguments;
    std::string before;  // a shell command run first
    std::string message;
    std::string in = {};  // the folder the task runs in
  } cases[] = {
      {"a plan of --map run without it", mapTask + other, "", "was made with --map;"},
      {"a plan without pictures run with --map", task + " --map" + same, "",
       "was made without --map;"},
      {"another palette", mapTask + " --map --palette grey" + other, "",
       "--palette viewer\", not \".map.png --map-size 1:1 --palette grey"},
      {"a plan of levelled outputs run without them", levelTask + other, "",
       "was made with --level-outputs plane;"},
      {"outputs levelled otherwise", levelTask + " --level rows --level-outputs" + other, "",
       "with --level-outputs plane, not --level-outputs rows;"},
      {"a plan of outputs as read run with levelled ones",
       task + " --level plane --level-outputs" + same, "", "was made without --level-outputs;"},
      {"another FILE argument",
       "--plan " + dir / "plan-arg --shard 1/2" + other + " " + dir / "a1.plt", "",
       "with other FILE arguments, though as many (1)"},
      {"relative names from another folder", "--plan " + dir / "plan-rel --shard 1/1" + relative,
       "", "where its relative names are found", dir / "other"},
      {"a share edited within its names", "--plan " + dir / "plan-e --shard 1/2" + other,
       "sed -i 's/a\\([0-3]\\)[.]plt/b\\1.plt/g' " + dir / "plan-e/share-1",
       "\"share-1\" is not the share file it wrote"},
      {"no plan", "--plan " + dir / "none --shard 1/2" + same, "",
       "\"" + dir / "none" + "\" holds no plan"},
      {"another N", "--plan " + dir / "plan --shard 1/3" + same, "", "for 2 shares, not 3"},
      {"another output folder", task + " -o " + dir / "other --files-from " + dir / "list", "",
       "with the output folder \"" + dir / "out" + "\", not \"" + dir / "other\""},
      {"text tables", task + " --txt" + same, "", "without --txt"},
      {"another list", task + " -o " + dir / "out --files-from " + dir / "list2", "",
       "from the list \"" + dir / "list" + "\", not \"" + dir / "list2\""},
      {"NUL-separated", task + " -0" + same, "", "without -0"},
      {"a FILE argument more", task + same + " " + dir / "a0.plt", "",
       "with 0 FILE arguments, not 1"},
      {"a list that grew", task + same, "echo " + dir / "a0.plt >>" + dir / "list",
       "4 entries then, 5 now"},
      {"a list with other names", task + same,
       "cp " + dir / "list2 " + dir / "list && sed -i s/a1.plt/a9.plt/ " + dir / "list",
       "holds other names now, though as many (4)"},
      {"a list rewritten in place, its time set back", task + same,
       "cp " + dir / "list2 " + dir / "list && touch -r " + dir / "list2 " + dir / "list && " +
           RASTELO_CONVERT + " --plan " + dir / "plan --shares 2" + same + " 2>/dev/null && sed " +
           "s/a2.plt/a8.plt/ " + dir / "list2 >" + dir / "list && " + "touch -r " + dir / "list2 " +
           dir / "list",
       "holds other names now, though as many (4)"},
      {"an edited share", task + same,
       "cp " + dir / "list2 " + dir / "list && sed -i s/a/b/ " + dir / "plan/share-1",
       "\"share-1\" is not the share file it wrote"},
      {"a damaged summary", task + same, "echo '{' >" + dir / "plan/plan.json", "is damaged"},
      {"a summary whose version is a text", task + same,
       "echo '{\"rastelo plan\": \"2\"}' >" + dir / "plan/plan.json",
       "is not a plan summary of this version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.before.empty()) {
      ASSERT_EQ(Shell(c.before).status, 0);
    }
    const CommandRun run =
        c.in.empty() ? Convert(c.arguments)
                     : Shell("cd " + c.in + " && " + RASTELO_CONVERT + " " + c.arguments + " 2>&1");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, c.message)) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  }
}

// A list is read as a stream: a NUL byte is refused as soon as it arrives,
// not when the list ends (here the pipe stays open longer than the program
// may take), and a list that never ends costs no more memory
// than its entries; an entry longer than a path can be is refused.
TEST(ConvertCliPlan, ListsThatNeverEnd) {
  TempDir dir;
  const std::string convert = RASTELO_CONVERT;
  struct Case {
    const char* what;
    std::string command;
    std::string message;
  } cases[] = {
      {"a NUL byte in a pipe that stays open",
       "(printf 'a.plt\\0b.plt\\n'; sleep 4) | timeout 2 " + convert + " --files-from -",
       "the standard input: the file list holds a NUL byte (at byte 6)"},
      {"/dev/zero", "timeout 20 " + convert + " --files-from /dev/zero",
       "holds a NUL byte (at byte 1)"},
      {"an endless pipe under a memory limit",
       "yes " + dir / "missing.plt | (ulimit -v 100000; timeout 120 " + convert +
           " --files-from -)",
       "not enough memory to hold the list"},
      {"an entry longer than a path",
       "head -c 5000 /dev/zero | tr '\\0' a | timeout 20 " + convert + " --files-from -",
       "an entry of the file list is longer than 4095 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandRun run = Shell("(" + c.command + ") 2>&1");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, c.message)) << run.output;
  }
}

}  // namespace
}  // namespace rastelo

namespace rastelo {
namespace {

// --gwy writes NAME.gwy beside each output, as the pictures: with -j, with
// --update (a missing GWY file is written again) and in the report.
TEST(ConvertCli, GwyFilesGoBesideEachOutputAsThePicturesDo) {
  TempDir dir;
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  testing::WriteScala(dir / "b", ".tf0", 1, 1, {4});
  MakePt3(dir, "c");
  const std::string files = dir / "a.plt" + " " + dir / "b.tf0" + " " + dir / "c.pt3";
  const CommandRun run = Convert("--gwy -j 3 --report " + dir / "r.json " + files);
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* name : {"a.gwy", "b.tf0.gwy", "c.pt3.gwy"}) {
    const std::string gwy = testing::ReadFile(dir / name);
    EXPECT_EQ(gwy.substr(0, 16), std::string("GWYPGwyContainer")) << name;
  }
  EXPECT_TRUE(Contains(testing::ReadFile(dir / "r.json"), "\"pictures\":[\"" + dir / "a.gwy\"]"));
  std::filesystem::remove(dir / "b.tf0.gwy");
  const CommandRun again = Convert("--gwy --update " + files);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(Exists(dir / "b.tf0.gwy"));
  EXPECT_TRUE(Contains(again.output, "2 of 3 files up to date")) << again.output;
}

}  // namespace
}  // namespace rastelo
