// rastelo-convert as a user runs it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "fixtures.h"

namespace rastelo {
namespace {

using testing::Exists;
using testing::TempDir;

struct CliRun {
  int status;
  std::string output;  // standard error and standard output together
};

CliRun Convert(const std::string& arguments) {
  const std::string command = std::string(RASTELO_CONVERT) + " " + arguments + " 2>&1";
  CliRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.output.append(buffer, got);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ConvertCli, ConvertsEveryFileAndSaysWhereTo) {
  TempDir dir;
  testing::WriteAfm(dir / "a.plt", 1, 1, {"1E-9"});
  testing::WriteScala(dir / "b", ".tf0", 1, 1, {4});
  const CliRun run = Convert(dir / "a.plt" + " " + dir / "b.tf0");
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
  const CliRun run = Convert("--txt -j 2 -o " + dir / "out " + dir / "bad.plt " +
                             dir / "missing.tf0 " + dir / "good.plt");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Exists(dir / "out/good.txt"));
  EXPECT_TRUE(Contains(run.output, "2 of 3 files not converted")) << run.output;
  EXPECT_TRUE(Contains(run.output, "bad.plt: error: \"x\" is an invalid float")) << run.output;
  EXPECT_TRUE(Contains(run.output, "missing.tf0: error: Cant read file")) << run.output;
}

TEST(ConvertCli, ExplainsItselfAndRejectsBadUsage) {
  const CliRun help = Convert("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"--txt", "--output", "--jobs", ".pt3", ".tlf0", "Exit status"})
    EXPECT_TRUE(Contains(help.output, part)) << part;
  EXPECT_EQ(Convert("").status, 2);
  EXPECT_EQ(Convert("-j 0 x.plt").status, 2);
  const CliRun missingFolder = Convert("-o /no/such/folder x.plt");
  EXPECT_EQ(missingFolder.status, 2);
  EXPECT_TRUE(Contains(missingFolder.output, "/no/such/folder")) << missingFolder.output;
}

}  // namespace
}  // namespace rastelo
