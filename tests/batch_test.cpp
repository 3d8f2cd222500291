// The command-line batch: failures do not stop it, and parallel jobs and
// the shares of a sharded batch give exactly the files of a serial run.

#include "app/batch.h"

#include <chrono>

#include "app/plan.h"
#include "app/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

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

// Pictures (--bmp) are named as the STP outputs, so that SCALA channels keep
// their own; an STP input, which has no STP output, still gets one.
TEST(Batch, PictureNames) {
  struct Case {
    const char *file, *savepath, *picture;
  } cases[] = {
      {"/d/a.plt", "", "/d/a.bmp"},
      {"/d/a.stp", "", "/d/a.bmp"},
      {"/d/a.STP", "", "/d/a.bmp"},
      {"/d/a.tf0", "", "/d/a.tf0.bmp"},
      {"/d/a.tlf3", "/out", "/out/a.tlf3.bmp"},
      {"/d/scan1b.dat", "", "/d/scan1b.dat.bmp"},
      {"/d/p.pt3", "/out", "/out/p.pt3.bmp"},
      {"/d/notes.doc", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PictureName(c.file, c.savepath), c.picture) << c.file;
  // --png and --map take the place of ".stp" the same way.
  EXPECT_EQ(PictureName("/d/a.tf0", "/out", ".map.png"), "/out/a.tf0.map.png");
  EXPECT_EQ(PictureName("/d/a.stp", "", ".png"), "/d/a.png");
}

// Two entries that draw the same picture are converted in list order by one
// worker, so the later one wins as in a serial run.
TEST(Batch, EntriesThatDrawTheSamePictureAreChained) {
  TempDir dir;
  const std::vector<std::string> sameName = {dir / "d1/x.stp", dir / "d2/x.stp"};
  EXPECT_EQ(ChainEntries(sameName, dir / "out", OutputKind::STP, true).size(), 1u);
  EXPECT_EQ(ChainEntries(sameName, dir / "out", OutputKind::STP, false).size(), 2u);
  const std::vector<std::string> channels = {dir / "a.tf0", dir / "a.tb0"};
  EXPECT_EQ(ChainEntries(channels, "", OutputKind::STP, true).size(), 2u);
}

// Every picture of a run counts: a.plt's map and a.map.plt's PNG are both
// a.map.png, and no picture of any kind may replace an input.
TEST(Batch, EveryKindOfPictureChainsAndIsRefusedOverAnInput) {
  TempDir dir;
  auto plan = [&](PictureSuffixes suffixes, const std::vector<std::string>& files) {
    Plan p(BatchSettings{.pictureSuffixes = std::move(suffixes), .viewSize = "582x495"});
    for (const std::string& file : files) p.Add(file);
    p.Finish(1);
    return p;
  };
  const std::vector<std::string> map = {dir / "a.plt", dir / "a.map.plt"};
  EXPECT_EQ(plan({".png", ".map.png"}, map).Chains(), 1u);
  EXPECT_EQ(plan({".png"}, map).Chains(), 2u);
  const BatchWork work = plan({".bmp", ".png"}, {dir / "x.plt", dir / "x.png"}).Share(1);
  EXPECT_EQ(work.pictureRefusals[0], "the picture \"" + dir / "x.png" +
                                         "\" would replace the input \"" + dir / "x.png" +
                                         "\" of this run");
}

// Two entries may share some of their pictures and not others: with --png
// and --map, a.plt's map and a.map.plt's PNG are both a.map.png, while a.png
// and a.map.map.png are each one entry's. The later entry still wins the
// picture they share, and each keeps its own, in one run and from a plan on
// disk alike.
TEST(Batch, LaterEntryWinsEachPictureItSharesWithAnEarlierOne) {
  TempDir dir;
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  testing::WriteAfm(dir / "a.map.plt", 1, 1, {"2E-9"});
  const PictureSuffixes suffixes = {".png", ".map.png"};
  BatchSettings settings{.pictureSuffixes = suffixes, .viewSize = "582x495"};
  // Each picture holds what drew it: its suffix and the input's name.
  settings.picture = [&](const std::string& input, const std::vector<std::string>& names) {
    for (std::size_t k = 0; k < names.size(); ++k)
      if (!names[k].empty())
        testing::WriteFile(names[k],
                           suffixes[k] + " of " + std::filesystem::path(input).filename().string());
  };
  struct Case {
    std::vector<std::string> files;
    std::map<std::string, std::string> pictures;
    // Of the first entry: the pictures it wrote, and the one it left to the
    // second.
    std::vector<std::string> firstWrote, firstLeft;
  } cases[] = {
      {{dir / "a.plt", dir / "a.map.plt"},
       {{"a.png", ".png of a.plt"},
        {"a.map.png", ".png of a.map.plt"},
        {"a.map.map.png", ".map.png of a.map.plt"}},
       {dir / "a.png"},
       {dir / "a.map.png"}},
      {{dir / "a.map.plt", dir / "a.plt"},
       {{"a.png", ".png of a.plt"},
        {"a.map.png", ".map.png of a.plt"},
        {"a.map.map.png", ".map.png of a.map.plt"}},
       {dir / "a.map.map.png"},
       {dir / "a.map.png"}},
  };
  for (const Case& c : cases) {
    for (const bool onDisk : {false, true}) {
      SCOPED_TRACE(c.files.front() + (onDisk ? ", from a plan on disk" : ""));
      for (const auto& [name, _] : c.pictures) std::filesystem::remove(dir / name);
      Plan plan(settings);
      ListIdentity list;
      for (const std::string& file : c.files) {
        plan.Add(file);
        HashEntry(list, file);
      }
      // They are the tasks' FILE arguments.
      list.arguments = list.entries;
      list.argumentsHash = list.hash;
      plan.Finish(1);
      BatchWork work = plan.Share(1);
      if (onDisk) {
        std::filesystem::remove_all(dir / "plan");
        WritePlan(plan, dir / "plan", list);
        work = ReadPlanShare({dir / "plan", 1, 1, settings, c.files, "", false});
      }
      const auto results = RunBatch(work, settings);
      for (const auto& result : results) EXPECT_FALSE(result.Failed()) << result.pictureError;
      for (const auto& [name, drawn] : c.pictures) EXPECT_EQ(ReadFile(dir / name), drawn) << name;
      EXPECT_EQ(results[0].pictures, c.firstWrote);
      EXPECT_EQ(results[0].superseded, c.firstLeft);
      EXPECT_EQ(results[0].supersededBy, c.files[1]);
      EXPECT_FALSE(results[0].WhollySuperseded()) << "it wrote its output and a picture";
      EXPECT_EQ(results[1].pictures.size(), 2u);
      EXPECT_TRUE(results[1].superseded.empty());
    }
  }
}

// A picture that fails does not hide those that were written: each is named
// as written or failed with its reason, however the maker fails (a picture
// it cannot write stops it before the next, as the viewer's BMP after its
// PNG; its message may not name the picture).
TEST(Batch, EachPictureIsWrittenOrFailsOnItsOwn) {
  TempDir dir;
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  const PictureSuffixes suffixes = {".bmp", ".png", ".map.png"};
  struct Case {
    std::string failing;  // the suffix of the picture that cannot be written
    bool named;           // whether the maker's message names it
    std::vector<std::string> written;
  } cases[] = {
      {".map.png", true, {dir / "a.bmp", dir / "a.png"}},
      {".png", true, {dir / "a.bmp", dir / "a.map.png"}},
      {".bmp", false, {dir / "a.png", dir / "a.map.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    for (const std::string& suffix : suffixes) std::filesystem::remove(dir / ("a" + suffix));
    BatchSettings settings{.pictureSuffixes = suffixes, .viewSize = "582x495"};
    settings.picture = [&](const std::string&, const std::vector<std::string>& names) {
      for (const std::string& name : names) {
        if (name.empty()) continue;
        if (name.ends_with("a" + c.failing))
          throw Error(c.named ? '"' + name + "\": cannot create the file: File name too long"
                              : std::string("no room"));
        testing::WriteFile(name, "picture");
      }
    };
    Plan plan(settings);
    plan.Add(dir / "a.plt");
    plan.Finish(1);
    const auto results = RunBatch(plan.Share(1), settings);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].Failed());
    EXPECT_EQ(results[0].pictures, c.written);
    for (const std::string& name : c.written) EXPECT_TRUE(testing::Exists(name)) << name;
    const std::string failed = dir / ("a" + c.failing);
    EXPECT_EQ(results[0].pictureError,
              '"' + failed +
                  "\": " + (c.named ? "cannot create the file: File name too long" : "no room"));
    EXPECT_EQ(ReportStatus(results[0]), "failed");
    EXPECT_TRUE(ReportLine(results[0]).find("\"picture\":\"" + c.written.front() + '"') !=
                std::string::npos)
        << ReportLine(results[0]);
  }
}

// Of two entries that write one output, the earlier wrote nothing: it says
// that the later one supersedes it, with any number of jobs and with
// --update, and the report counts it as such.
TEST(Batch, AnEntryWhoseFilesALaterOneWritesIsSuperseded) {
  TempDir dir;
  for (const char* folder : {"a", "b", "out", "alone"})
    std::filesystem::create_directory(dir / folder);
  testing::WriteAfm(dir / "a/x.plt", 1, 1, {"1E-9"});
  testing::WriteAfm(dir / "b/x.plt", 1, 1, {"2E-9"});
  testing::WriteAfm(dir / "c.plt", 1, 1, {"3E-9"});
  const std::vector<std::string> files = {dir / "a/x.plt", dir / "b/x.plt", dir / "c.plt"};
  ConvertBatch({dir / "b/x.plt"}, dir / "alone", OutputKind::STP, 1);
  Plan plan(BatchSettings{.savepath = dir / "out"});
  for (const auto& file : files) plan.Add(file);
  plan.Finish(1);
  for (const bool update : {false, true}) {
    for (const unsigned jobs : {1u, 3u}) {
      SCOPED_TRACE((update ? "--update, " : "") + std::to_string(jobs) + " jobs");
      BatchSettings settings;
      settings.savepath = dir / "out";
      settings.jobs = jobs;
      settings.update = update;
      const auto results = RunBatch(plan.Share(1), settings);
      EXPECT_EQ(results[0].superseded, std::vector<std::string>{dir / "out/x.stp"});
      EXPECT_EQ(results[0].supersededBy, dir / "b/x.plt");
      EXPECT_TRUE(results[0].WhollySuperseded());
      EXPECT_EQ(ReportStatus(results[0]), "superseded");
      EXPECT_FALSE(results[0].upToDate);
      for (std::size_t e : {1, 2}) {
        EXPECT_TRUE(results[e].superseded.empty()) << e;
        EXPECT_EQ(ReportStatus(results[e]), update ? "up to date" : "converted") << e;
      }
      EXPECT_EQ(ReadFile(dir / "out/x.stp"), ReadFile(dir / "alone/x.stp"));
    }
  }
}

// Each status is counted as itself, and "picture" is the first picture.
TEST(Batch, TheReportCountsEachStatusAndNamesTheFirstPicture) {
  BatchResult converted, upToDate, failed, superseded, alsoFailed;
  converted.entry.output = "a.stp";
  converted.pictures = {"a.png", "a.map.png"};
  upToDate.upToDate = true;
  failed.entry.readFailed = true;
  alsoFailed.pictureError = "\"b.png\": no room";
  alsoFailed.pictures = {"b.map.png"};
  superseded.entry.output = "x.stp";
  superseded.superseded = {"x.stp"};
  superseded.supersededBy = "b/x.plt";
  const std::vector<BatchResult> results = {converted,  upToDate,   failed,
                                            superseded, alsoFailed, converted};
  const std::string summary = ReportSummary(results, "", 1);
  EXPECT_EQ(summary,
            "{\"summary\":{\"converted\":2,\"entries\":6,\"failed\":2,\"milliseconds\":1.0,"
            "\"parameter files\":0,\"share\":null,\"superseded\":1,\"up to date\":1}}");
  const std::string line = ReportLine(converted);
  EXPECT_NE(line.find("\"picture\":\"a.png\",\"pictures\":[\"a.png\",\"a.map.png\"]"),
            std::string::npos)
      << line;
  EXPECT_NE(
      ReportLine(superseded)
          .find(
              "\"status\":\"superseded\",\"superseded\":[\"x.stp\"],\"superseded by\":\"b/x.plt\""),
      std::string::npos)
      << ReportLine(superseded);
  EXPECT_NE(ReportLine(alsoFailed).find("\"error\":\"no picture: \\\"b.png\\\": no room\""),
            std::string::npos)
      << ReportLine(alsoFailed);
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

// The N shares of a list, converted side by side as the tasks of a cluster
// job would, write what one serial run writes: every entry exactly once, and
// where several entries write one file (x.tf0, x.plt and x.tb0 all give
// x.txt; a.tf0 is written again through a linked folder), the later one
// wins. Some outputs exist from an earlier run, as when a job is run again.
TEST(Batch, ShardsTogetherWriteWhatASerialRunWrites) {
  for (OutputKind kind : {OutputKind::TXT, OutputKind::STP}) {
    for (unsigned n : {2u, 3u, 5u, 16u}) {
      SCOPED_TRACE(std::to_string(n) + " shares, " + (kind == OutputKind::TXT ? "TXT" : "STP"));
      TempDir dir;
      auto files = MakeInputs(dir);
      std::filesystem::create_directory(dir / "d");
      std::filesystem::create_directory_symlink(dir / "d", dir / "l");
      testing::WriteScala(dir / "d/a", ".tf0", 1, 1, {7});
      testing::WriteScala(dir / "d/a", ".tb0", 1, 1, {8});
      files.insert(files.begin() + 2, dir / "d/a.tf0");
      files.insert(files.begin() + 9, dir / "l/a.tb0");
      files.push_back(dir / "l/a.tf0");
      for (const char* folder : {"serial", "sharded"}) {
        std::filesystem::create_directory(dir / folder);
        testing::WriteFile(dir / folder + "/s2.txt", "from an earlier run");
      }
      ConvertBatch(files, dir / "serial", kind, 1);

      std::vector<std::vector<BatchResult>> results(n);
      {
        std::vector<std::jthread> runs;
        for (unsigned k = 1; k <= n; ++k)
          runs.emplace_back([&, k] {
            results[k - 1] = ConvertBatch(files, dir / "sharded", kind, 2, {}, Share{k, n});
          });
      }
      EXPECT_EQ(Contents(dir / "sharded"), Contents(dir / "serial"));
      std::vector<int> converted(files.size(), 0);
      for (const auto& share : results)
        for (const BatchResult& result : share) {
          ++converted[result.index];
          EXPECT_EQ(result.file, files[result.index]);
        }
      EXPECT_EQ(converted, std::vector<int>(files.size(), 1));
    }
  }
}

// Whatever the chains, the shares' work differs by at most the heaviest
// chain, and each chain has one share.
TEST(Batch, SharesAreBalanced) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    const unsigned n = 1 + random() % 8;
    std::vector<std::vector<std::size_t>> chains(random() % 40);
    std::vector<std::uint64_t> weights;
    for (auto& chain : chains) {
      // Mostly single entries, some long chains (a.tf0, a.tb0, a.plt...), of
      // files from a few bytes to megabytes.
      chain.resize(random() % 4 == 0 ? 1 + random() % 9 : 1);
      weights.push_back(chain.size() * (1 + random() % (4u << 20)));
    }
    const std::uint64_t heaviest =
        weights.empty() ? 0 : *std::max_element(weights.begin(), weights.end());
    const auto shares = AssignShares(weights, n);
    ASSERT_EQ(shares.size(), chains.size());
    std::vector<std::uint64_t> work(n, 0);
    for (std::size_t c = 0; c < chains.size(); ++c) {
      ASSERT_LT(shares[c], n);
      work[shares[c]] += weights[c];
    }
    const auto [least, most] = std::minmax_element(work.begin(), work.end());
    EXPECT_LE(*most - *least, heaviest) << "trial " << trial;
  }
}

// A plan weighs its chains by the bytes of their files: one large file and
// three small ones make a share of the large one alone, not two of two.
TEST(Batch, APlanBalancesItsSharesByBytes) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir / ("a" + std::to_string(i) + ".plt"));
    const int side = i == 0 ? 64 : 2;
    testing::WriteAfm(files.back(), side, side, std::vector<std::string>(side * side, "1E-9"));
  }
  Plan plan(BatchSettings{});
  for (const std::string& file : files) plan.Add(file);
  plan.Finish(2);
  const BatchWork first = plan.Share(1), second = plan.Share(2);
  const BatchWork& large = first.files.size() == 1 ? first : second;
  const BatchWork& small = first.files.size() == 1 ? second : first;
  ASSERT_EQ(large.files, std::vector<std::string>{files[0]});
  EXPECT_EQ(small.files, (std::vector<std::string>{files[1], files[2], files[3]}));
  EXPECT_EQ(large.bytes[0], std::filesystem::file_size(files[0]));
}

// The runs of a sharded batch start while others already write: the chains,
// and so the shares, must not depend on which outputs exist yet. Outputs are
// renamed into place, replacing the folder entry, so two names of one
// existing file are two outputs, and a name that is a link is replaced, not
// followed.
TEST(Batch, ChainsDoNotDependOnWhichOutputsExist) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  std::filesystem::create_directory_symlink(dir / "d", dir / "l");
  for (const char* stem : {"d/a", "d/b", "d/c", "d/e"})
    testing::WriteAfm(dir / (std::string(stem) + ".plt"), 1, 1, {"1E-9"});
  const std::vector<std::string> files = {dir / "d/a.plt", dir / "d/b.plt", dir / "d/c.plt",
                                          dir / "d/e.plt", dir / "l/e.plt"};
  const auto before = ChainEntries(files, "", OutputKind::TXT);
  testing::WriteFile(dir / "d/a.txt", "written by another run");
  std::filesystem::create_hard_link(dir / "d/a.txt", dir / "d/b.txt");
  std::filesystem::create_symlink(dir / "d/a.txt", dir / "d/c.txt");
  testing::WriteFile(dir / "d/e.txt", "written by another run");
  EXPECT_EQ(ChainEntries(files, "", OutputKind::TXT), before);
  EXPECT_EQ(before.size(), 4u);  // d/e.plt and l/e.plt are one file
}

// An input read through a symbolic link is the file it names: no share may
// replace that file, even when the entry whose output it is falls into
// another share than the input.
TEST(Batch, NoShareWritesOverAnInputOfAnother) {
  TempDir dir;
  testing::WriteFile(dir / "real.stp", "an STP input");
  std::filesystem::create_symlink(dir / "real.stp", dir / "link.stp");
  testing::WriteAfm(dir / "real.plt", 1, 1, {"1E-9"});
  const std::vector<std::string> files = {dir / "link.stp", dir / "real.plt"};
  std::size_t refused = 0;
  for (unsigned k = 1; k <= 2; ++k)
    for (const BatchResult& result : ConvertBatch(files, "", OutputKind::STP, 1, {}, Share{k, 2}))
      refused += !result.entry.refusal.empty();
  EXPECT_EQ(refused, 1u);
  EXPECT_EQ(ReadFile(dir / "real.stp"), "an STP input");
}

}  // namespace
}  // namespace rastelo

namespace rastelo {
namespace {

// Chains join through a third entry: with text tables and pictures, x.plt
// and x.tf0 share x.txt, and x.tf0 and the STP file x.tf0.stp share the
// picture x.tf0.bmp, so all three are one chain and stay in one share,
// whatever the number of shares.
TEST(Batch, ChainsJoinThroughAThirdEntry) {
  TempDir dir;
  testing::WriteAfm(dir / "x.plt", 1, 1, {"1E-9"});
  testing::WriteScala(dir / "x", ".tf0", 1, 1, {1});
  testing::WriteFile(dir / "x.tf0.stp", "an STP file");
  testing::WriteAfm(dir / "y.plt", 1, 1, {"1E-9"});
  const std::vector<std::string> files = {dir / "x.plt", dir / "y.plt", dir / "x.tf0",
                                          dir / "x.tf0.stp"};
  const std::vector<std::vector<std::size_t>> joined = {{0, 2, 3}, {1}};
  EXPECT_EQ(ChainEntries(files, "", OutputKind::TXT, true), joined);
  // Without pictures x.tf0.stp touches nothing of the others.
  EXPECT_EQ(ChainEntries(files, "", OutputKind::TXT, false).size(), 3u);
  for (unsigned n : {2u, 3u, 4u}) {
    std::vector<int> shareOf(files.size(), -1);
    for (unsigned k = 1; k <= n; ++k)
      for (const auto& chain : ShareChains(files, "", OutputKind::TXT, Share{k, n}, true))
        for (std::size_t entry : chain) {
          EXPECT_EQ(shareOf[entry], -1) << "entry " << entry << " in two shares";
          shareOf[entry] = static_cast<int>(k);
        }
    EXPECT_EQ(shareOf[0], shareOf[2]) << n << " shares";
    EXPECT_EQ(shareOf[2], shareOf[3]) << n << " shares";
    EXPECT_NE(shareOf[1], -1);
  }
}

// Of the entries that write one file, the last that converts writes it:
// when it fails, the earlier one's output stays, as in a serial run.
TEST(Batch, AFailedLaterWriterLeavesTheEarlierOutput) {
  TempDir dir;
  testing::WriteScala(dir / "x", ".tf0", 2, 1, {3, 4});
  testing::WriteFile(dir / "x.tb0", "");  // a damaged image with a good x.par
  testing::WriteAfm(dir / "x.plt", 1, 1, {"x"});
  std::filesystem::create_directory(dir / "alone");
  ConvertBatch({dir / "x.tf0"}, dir / "alone", OutputKind::TXT, 1);
  for (unsigned jobs : {1u, 3u}) {
    std::filesystem::remove(dir / "x.txt");
    const auto results =
        ConvertBatch({dir / "x.tf0", dir / "x.tb0", dir / "x.plt"}, "", OutputKind::TXT, jobs);
    EXPECT_FALSE(results[0].Failed());
    EXPECT_EQ(results[0].entry.output, dir / "x.txt");
    EXPECT_TRUE(results[1].Failed());
    EXPECT_TRUE(results[2].Failed());
    EXPECT_EQ(ReadFile(dir / "x.txt"), ReadFile(dir / "alone/x.txt"));
  }
}

// --update where the later of two entries that write one file has changed
// and now fails: the file is the earlier one's again, as a serial run leaves
// it, though the output the later one wrote before is newer than the
// earlier one's input.
TEST(Batch, UpdateRewritesWhatALaterWriterNoLongerWrites) {
  TempDir dir;
  testing::WriteScala(dir / "x", ".tf0", 2, 1, {3, 4});
  testing::WriteScala(dir / "x", ".tb0", 2, 1, {5, 6});
  std::filesystem::create_directory(dir / "alone");
  ConvertBatch({dir / "x.tf0"}, dir / "alone", OutputKind::TXT, 1);
  Plan plan(BatchSettings{.outputKind = OutputKind::TXT});
  plan.Add(dir / "x.tf0");
  plan.Add(dir / "x.tb0");
  plan.Finish(1);
  BatchSettings settings;
  settings.outputKind = OutputKind::TXT;
  settings.update = true;
  RunBatch(plan.Share(1), settings);
  ASSERT_NE(ReadFile(dir / "x.txt"), ReadFile(dir / "alone/x.txt"));
  testing::WriteFile(dir / "x.tb0", "");
  std::filesystem::last_write_time(
      dir / "x.tb0", std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  const auto results = RunBatch(plan.Share(1), settings);
  EXPECT_TRUE(results[1].Failed());
  EXPECT_FALSE(results[0].upToDate);
  EXPECT_EQ(ReadFile(dir / "x.txt"), ReadFile(dir / "alone/x.txt"));
}

// --update: an entry whose outputs are newer than its file and its
// parameter file is skipped; a newer file, a newer parameter file or a
// missing output converts it again.
TEST(Batch, UpdateConvertsOnlyWhatIsOutOfDate) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  testing::WriteScala(dir / "b", ".tf0", 1, 1, {2});
  testing::WriteScala(dir / "c", ".tf0", 1, 1, {3});
  testing::WriteAfm(dir / "d.plt", 1, 1, {"4E-9"});
  const std::vector<std::string> files = {dir / "a.plt", dir / "b.tf0", dir / "c.tf0",
                                          dir / "d.plt"};
  Plan plan(BatchSettings{.savepath = dir / "out"});
  for (const auto& file : files) plan.Add(file);
  plan.Finish(1);
  BatchSettings settings;
  settings.savepath = dir / "out";
  settings.update = true;
  auto skipped = [&] {
    std::vector<bool> upToDate;
    for (const BatchResult& result : RunBatch(plan.Share(1), settings)) {
      EXPECT_FALSE(result.Failed()) << result.file;
      upToDate.push_back(result.upToDate);
    }
    return upToDate;
  };
  EXPECT_EQ(skipped(), std::vector<bool>(4, false));
  EXPECT_EQ(skipped(), std::vector<bool>(4, true));
  const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
  std::filesystem::last_write_time(dir / "a.plt", later);
  std::filesystem::last_write_time(dir / "c.par", later);
  std::filesystem::remove(dir / "out/d.stp");
  EXPECT_EQ(skipped(), (std::vector<bool>{false, true, false, false}));
  // A folder where an output or a parameter file goes is no file, however
  // new or old: the entry is converted, and fails as it does without
  // --update.
  std::filesystem::remove(dir / "out/d.stp");
  std::filesystem::create_directory(dir / "out/d.stp");
  std::filesystem::last_write_time(dir / "out/d.stp", later);
  std::filesystem::remove(dir / "c.par");
  std::filesystem::create_directory(dir / "c.par");
  std::filesystem::last_write_time(dir / "c.par", later - std::chrono::hours(2));
  const auto results = RunBatch(plan.Share(1), settings);
  for (std::size_t entry : {2, 3}) {
    EXPECT_FALSE(results[entry].upToDate) << entry;
    EXPECT_TRUE(results[entry].Failed()) << entry;
  }
}

}  // namespace
}  // namespace rastelo
