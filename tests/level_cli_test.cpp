// Levelling and colour ranges in the programs: rastelo-convert --level and
// --range draw the pictures from levelled heights and leave the outputs as
// read; pictures of parallel jobs and shards are those of one serial run;
// the thumbnailer levels height images by default and shows counts as they
// are.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "fixtures.h"
#include "heightmap/loadstp.h"
#include "processing/level.h"
#include "readers/loadgwy.h"
#include "readers/physicalscale.h"
#include "readers/readertable.h"

namespace rastelo {
namespace {

using testing::CommandRun;
using testing::Shell;
using testing::TempDir;

// Keyed by file name without the folder, so comparing the maps of two runs checks both that they
// wrote the same set of files and that each file has the same bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = testing::ReadFile(entry.path().string());
  return files;
}

// Standard error is merged into the output, so the tests can search it for messages and print it
// when a run fails. The arguments reach the shell as one string, and the caller puts the spaces
// between them.
CommandRun RunProgram(const std::string& program, const std::string& arguments) {
  return Shell(program + " " + arguments + " 2>&1");
}

// Three realistic images of molecules (heights) and a SCALA count image.
std::string MakeInputs(const TempDir& dir) {
  // Each path is added with a space before it, so the result can follow a folder name directly, as
  // in "-o " + dir / "raw" + inputs. There the / binds tighter than the +, so each path is joined
  // before the text is put together.
  std::string files;
  for (int seed = 1; seed <= 3; ++seed) {
    const std::string stem = dir / ("mol" + std::to_string(seed));
    Shell(std::string(RASTELO_GEN) + " molecules " + stem + " --size 96x80 --seed " +
          std::to_string(seed));
    files += " " + stem + ".plt";
  }
  Shell(std::string(RASTELO_GEN) + " scala-count " + dir / "counts" + " --size 40x30");
  return files + " " + dir / "counts.tlf0";
}

TEST(LevelCli, PicturesAreLevelledOutputsStayAsRead) {
  TempDir dir;
  const std::string inputs = MakeInputs(dir);
  for (const char* folder : {"raw", "serial", "jobs", "shards"})
    std::filesystem::create_directory(dir / folder);
  // The spaces at both ends let this text stand straight after the program name and straight
  // before further options.
  const std::string level = " --map --level rows,poly:2,mask,rows,poly:2,zero --range robust ";
  ASSERT_EQ(RunProgram(RASTELO_CONVERT, "--map -o " + dir / "raw" + inputs).status, 0);
  const CommandRun serial = RunProgram(RASTELO_CONVERT, level + "-o " + dir / "serial" + inputs);
  ASSERT_EQ(serial.status, 0) << serial.output;
  ASSERT_EQ(RunProgram(RASTELO_CONVERT, level + "-j 3 -o " + dir / "jobs" + inputs).status, 0);
  // Shards 1/2 and 2/2 write into the same folder, so only together do they have to give the full
  // set of the serial run.
  for (int k = 1; k <= 2; ++k)
    ASSERT_EQ(RunProgram(RASTELO_CONVERT, level + "--shard " + std::to_string(k) + "/2 -o " +
                                              dir / "shards" + inputs)
                  .status,
              0);
  const auto raw = Contents(dir / "raw"), levelled = Contents(dir / "serial");
  // Four inputs, each with one output and one picture, make 8 files. Without this count, empty
  // folders would compare equal and the loop below would check nothing.
  ASSERT_EQ(raw.size(), 8u);
  EXPECT_EQ(Contents(dir / "jobs"), levelled);
  EXPECT_EQ(Contents(dir / "shards"), levelled);
  // The count image's picture meets neither condition and is left unchecked here. A name absent
  // from the levelled run makes at() throw, which fails the test.
  for (const auto& [name, bytes] : raw) {
    SCOPED_TRACE(name);
    if (name.ends_with(".stp")) {
      EXPECT_EQ(levelled.at(name), bytes);  // the outputs as read
    } else if (name.starts_with("mol")) {
      EXPECT_NE(levelled.at(name), bytes);  // the pictures levelled
    }
  }
}

TEST(LevelCli, LevelledOutputsAreAskedForAndSaySo) {
  TempDir dir;
  MakeInputs(dir);
  for (const char* folder : {"raw", "levelled"}) std::filesystem::create_directory(dir / folder);
  const std::string inputs = " " + dir / "mol1.plt" + " " + dir / "counts.tlf0";
  ASSERT_EQ(RunProgram(RASTELO_CONVERT, "-o " + dir / "raw" + inputs).status, 0);
  const CommandRun run = RunProgram(
      RASTELO_CONVERT, "--level rows:median,plane --level-outputs -o " + dir / "levelled" + inputs);
  ASSERT_EQ(run.status, 0) << run.output;
  // The heights: the levelled samples, the steps in the header.
  const std::string stp = testing::ReadFile(dir / "levelled/mol1.stp");
  // The request says rows:median, but the header is expected to name the step plain "rows". The
  // match spans the line ends and "[Header end]", so it also fixes the entry as the last one of
  // the header.
  EXPECT_NE(stp.find("\r\n    Levelling: rows,plane\r\n[Header end]\r\n"), std::string::npos);
  TSTPDouble back, raw;
  ASSERT_TRUE(Load_STP(dir / "levelled/mol1.stp", back));
  ASSERT_TRUE(Load_STP(dir / "raw/mol1.stp", raw));
  // Levelling the samples of the unlevelled output in this process gives the reference. The
  // comparison below is exact, so the file must keep every double bit for bit in value, without
  // rounding in the text or the arithmetic.
  const TSTPDouble expected = Levelled(raw, ParseLevelling("rows,plane"));
  ASSERT_EQ(back.Data.size(), expected.Data.size());
  for (std::size_t i = 0; i < back.Data.size(); ++i) ASSERT_EQ(back.Data[i], expected.Data[i]);
  // Counts as read, unless asked.
  EXPECT_EQ(testing::ReadFile(dir / "levelled/counts.tlf0.stp"),
            testing::ReadFile(dir / "raw/counts.tlf0.stp"));
  // The steps could not be recorded in a text table, so this combination is expected to end with
  // status 2 and a message giving that reason.
  const CommandRun txt = RunProgram(
      RASTELO_CONVERT, "--txt --level plane --level-outputs -o " + dir / "levelled" + inputs);
  EXPECT_EQ(txt.status, 2);
  EXPECT_NE(txt.output.find("a text table has no header"), std::string::npos) << txt.output;
}

// The GWY files of --gwy: levelled with --level-outputs only (heights, not
// counts), the steps in their metadata; else byte for byte those of a run
// without --level.
TEST(LevelCli, GwyFilesAreLevelledWithTheOutputsOnly) {
  TempDir dir;
  MakeInputs(dir);
  for (const char* folder : {"raw", "pictures", "levelled"})
    std::filesystem::create_directory(dir / folder);
  // The option --gwy is part of the shared inputs text, so all three runs below write GWY files
  // beside their other outputs.
  const std::string inputs = " --gwy " + dir / "mol1.plt" + " " + dir / "counts.tlf0";
  ASSERT_EQ(RunProgram(RASTELO_CONVERT, "-o " + dir / "raw" + inputs).status, 0);
  ASSERT_EQ(
      RunProgram(RASTELO_CONVERT, "--map --level plane -o " + dir / "pictures" + inputs).status, 0);
  const CommandRun run = RunProgram(
      RASTELO_CONVERT, "--level rows:median,plane --level-outputs -o " + dir / "levelled" + inputs);
  ASSERT_EQ(run.status, 0) << run.output;
  // The run into "pictures" levels for --map alone, so its GWY files must match the unlevelled
  // ones for heights and counts alike.
  for (const char* name : {"mol1.gwy", "counts.tlf0.gwy"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::ReadFile(dir / ("pictures/" + std::string(name))),
              testing::ReadFile(dir / ("raw/" + std::string(name))));
  }
  EXPECT_EQ(testing::ReadFile(dir / "levelled/counts.tlf0.gwy"),
            testing::ReadFile(dir / "raw/counts.tlf0.gwy"));

  // The heights in metres: the levelled STP output's samples times the
  // input's step, and the steps under "Levelling".
  const ChannelFile file = LoadGwyddion(dir / "levelled/mol1.gwy");
  ASSERT_EQ(file.channels.size(), 1u);
  const TSTPDouble& heights = file.channels[0].samples;
  TSTPDouble levelled;
  ASSERT_TRUE(Load_STP(dir / "levelled/mol1.stp", levelled));
  const std::string plt = dir / "mol1.plt";
  const ReadResult input = ReadByExtension({plt, LoadHooks{}});
  // The step comes from the original .plt file, because the samples of the levelled output are
  // still in the input's units. One multiplication per sample then gives metres, and the
  // comparison can be exact.
  const double scale = ScaleOf(*input.reader, input.record).scale;
  ASSERT_EQ(heights.Data.size(), levelled.Data.size());
  for (std::size_t i = 0; i < heights.Data.size(); ++i)
    ASSERT_EQ(heights.Data[i], levelled.Data[i] * scale) << i;
  // Stays empty when no metadata name ends in "/Levelling", which makes the comparison below fail.
  // The suffix is enough because the names carry a path before it.
  std::string steps;
  for (const HeaderValue& value : file.metadata)
    if (value.name.ends_with("/Levelling")) steps = std::get<std::string>(value.value);
  EXPECT_EQ(steps, "rows,plane");
  // Levelled indeed: the raw file's tilt is gone.
  const ChannelFile raw = LoadGwyddion(dir / "raw/mol1.gwy");
  // The raw range includes the tilt, so levelling has to shrink it to less than a fifth. This
  // catches a run that records its steps but leaves the heights alone.
  EXPECT_LT(heights.Max - heights.Min,
            (raw.channels[0].samples.Max - raw.channels[0].samples.Min) / 5);
}

// A levelled output holds doubles whatever the input's samples: integer
// heights in metres (their step applied, on extents in metres), counts
// levelled on request as values without a length, on the input's extents.
// Each reads back as the levelled input.
TEST(LevelCli, LevelledOutputsOfEveryKindReadBackAsTheLevelledInput) {
  TempDir dir;
  std::filesystem::create_directory(dir / "levelled");
  // The stem goes to the generator, which adds the extension seen in the input name. Output names
  // append ".stp" to the input's name, except for .plt, whose extension is replaced: a.plt becomes
  // a.stp.
  const struct {
    const char* kind;
    const char* stem;
    const char* input;
    const char* output;
    const char* unit;  // of the input's samples, as PhysicalScale names it
  } cases[] = {
      {"scala-topo", "t", "t.tf0", "t.tf0.stp", "m"},
      {"scan", "s", "s.dat", "s.dat.stp", "m"},
      {"wsxm-top", "w", "w.top", "w.top.stp", "m"},
      {"afm", "a", "a.plt", "a.stp", "m"},
      {"scala-count", "c", "c.tlf0", "c.tlf0.stp", "counts"},
      {"pt3", "p", "p.pt3", "p.pt3.stp", "counts"},
  };
  std::string inputs;
  for (const auto& c : cases) {
    const CommandRun made =
        RunProgram(RASTELO_GEN, std::string(c.kind) + " " + dir / c.stem + " --size 40x30");
    ASSERT_EQ(made.status, 0) << made.output;
    inputs.append(" ").append(dir / c.input);
  }
  // One run converts all six kinds. Without --level-counts the last two would be written as read
  // and would not match their levelled reference.
  const CommandRun run =
      RunProgram(RASTELO_CONVERT,
                 "--level plane --level-outputs --level-counts -o " + dir / "levelled" + inputs);
  ASSERT_EQ(run.status, 0) << run.output;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const ReadResult input = ReadByExtension({dir / c.input, LoadHooks{}});
    const PhysicalScale scale = ScaleOf(*input.reader, input.record);
    ASSERT_EQ(scale.unit, c.unit);
    // The record is a variant over the sample types, so the visitor levels whichever one the
    // reader filled. The if constexpr keeps Levelled from being instantiated for the empty
    // alternative.
    const TSTPDouble expected = std::visit(
        [](const auto& data) -> TSTPDouble {
          if constexpr (std::is_same_v<std::decay_t<decltype(data)>, std::monostate>)
            return {};
          else
            return Levelled(data, ParseLevelling("plane"));
        },
        input.record);
    const ReadResult back =
        ReadByExtension({dir / ("levelled/" + std::string(c.output)), LoadHooks{}});
    const PhysicalScale backScale = ScaleOf(*back.reader, back.record);
    EXPECT_EQ(backScale.xExtent, scale.xExtent);
    EXPECT_EQ(backScale.yExtent, scale.yExtent);
    // Whatever the input's sample type, the output has to be read back as doubles, since levelled
    // values are no longer whole steps.
    const auto* samples = std::get_if<TSTPDouble>(&back.record);
    ASSERT_NE(samples, nullptr);
    ASSERT_EQ(samples->Data.size(), expected.Data.size());
    const bool heights = scale.unit == "m";
    EXPECT_EQ(backScale.unit, heights ? "m" : "");
    // The reference is in the input's own steps, so heights are multiplied by the step to get
    // metres, while counts have no length and keep a factor of 1.
    const double step = heights ? scale.scale : 1;
    // The tolerance follows the image: heights spanning 1e-8 m may differ by 1e-20 m, which leaves
    // room for products rounded in another order. A flat image would make the tolerance zero and
    // prove little, hence the check that the range is positive.
    const double range = (expected.Max - expected.Min) * step;
    ASSERT_GT(range, 0);
    for (std::size_t i = 0; i < expected.Data.size(); ++i)
      ASSERT_NEAR(samples->Data[i] * backScale.scale, expected.Data[i] * step, 1e-12 * range) << i;
  }
}

TEST(LevelCli, RefusesStepsAndRangesThatAreNone) {
  // The first three have an unknown step, a range whose low end exceeds its high end, and a range
  // that is no known word. The others are level options that lack a partner: --level with neither
  // --map nor --level-outputs, and the two output options without --level.
  for (const char* arguments :
       {"--map --level plane,tilt x.plt", "--map --range 3:1 x.plt", "--map --range wide x.plt",
        "--level-counts x.plt", "--level plane x.plt", "--level-outputs x.plt"}) {
    SCOPED_TRACE(arguments);
    const CommandRun run = RunProgram(RASTELO_CONVERT, arguments);
    EXPECT_EQ(run.status, 2) << run.output;
  }
  const CommandRun run = RunProgram(RASTELO_CONVERT, "--map --level plane,tilt x.plt");
  EXPECT_NE(run.output.find("levelling step \"tilt\": not a step"), std::string::npos)
      << run.output;
}

TEST(LevelCli, ThumbnailsLevelHeightsAndShowCountsAsTheyAre) {
  TempDir dir;
  MakeInputs(dir);
  // The old picture is removed before each run, so a run that writes nothing cannot pass with the
  // bytes of the one before. The check inside is an EXPECT because gtest's ASSERT macros need a
  // function returning void.
  auto thumbnail = [&](const std::string& input, const std::string& options) {
    const std::string out = dir / "thumbnail.png";
    std::filesystem::remove(out);
    const CommandRun run =
        RunProgram(RASTELO_THUMBNAILER, "-s 128 " + options + " " + dir / input + " " + out);
    EXPECT_EQ(run.status, 0) << run.output;
    return testing::ReadFile(out);
  };
  const std::string levelled = thumbnail("mol1.plt", "");
  // Spelling out the default steps and range must give the same bytes as no options, which pins
  // the defaults. The comparison with "none" then shows that the default does change a height
  // image.
  EXPECT_EQ(thumbnail("mol1.plt", "--level rows,poly:2,mask,rows,poly:2,zero --range robust"),
            levelled);
  EXPECT_NE(thumbnail("mol1.plt", "--level none"), levelled);
  EXPECT_EQ(thumbnail("counts.tlf0", ""), thumbnail("counts.tlf0", "--level none"));
}

}  // namespace
}  // namespace rastelo
