// Block-wise reading of text lines and all-or-nothing output files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "expecterror.h"
#include "heightmap/errors.h"
#include "heightmap/inputfile.h"
#include "heightmap/outputfile.h"
#include "heightmap/temporarynames.h"
#include "testutil.h"

namespace rastelo {
namespace {

using testing::Exists;
using testing::ExpectError;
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
  ExpectError([&] { InputFile file(dir / "missing.plt"); }, {"missing.plt"});
  EXPECT_FALSE(InputFile::TryOpen(dir / "missing.plt"));
  EXPECT_FALSE(InputFile::TryOpen(dir.path().string()));  // a folder is not a file
  WriteFile(dir / "short", "abc");
  InputFile file(dir / "short");
  EXPECT_EQ(file.Size(), 3u);
  char buffer[4];
  EXPECT_THROW(file.ReadExact(buffer, 4), Error);
}

// Rows read straight into their places, forwards or from the last place
// back, more of them than one system call takes, after bytes the stream
// has buffered; the stream goes on after them (and after rows read in
// blocks, or a seek), and a file that ends
// within a row is an error naming it.
TEST(InputFile, ReadsRowsIntoTheirPlaces) {
  TempDir dir;
  constexpr std::size_t kRowBytes = 3, kRows = 2500;  // 1024 rows a call
  std::string bytes = "head";
  for (std::size_t i = 0; i < kRowBytes * kRows; ++i) bytes += static_cast<char>('A' + i % 23);
  bytes += "tail";
  WriteFile(dir / "rows", bytes);
  for (const bool backwards : {false, true}) {
    SCOPED_TRACE(backwards);
    InputFile file(dir / "rows");
    char head[4];
    file.ReadExact(head, 2);  // the stream now holds the whole small file
    file.ReadExact(head + 2, 2);
    std::vector<char> rows(kRowBytes * kRows, '\0');
    const std::ptrdiff_t step = backwards ? -std::ptrdiff_t{kRowBytes} : std::ptrdiff_t{kRowBytes};
    file.ReadRows(rows.data() + (backwards ? (kRows - 1) * kRowBytes : 0), kRowBytes, kRows, step);
    for (std::size_t k = 0; k < kRows; ++k) {
      const std::size_t place = backwards ? kRows - 1 - k : k;
      ASSERT_EQ(std::string(rows.data() + place * kRowBytes, kRowBytes),
                bytes.substr(4 + k * kRowBytes, kRowBytes))
          << "row " << k;
    }
    EXPECT_EQ(file.Position(), 4 + kRowBytes * kRows);
    char tail[4];
    file.ReadExact(tail, 4);
    EXPECT_EQ(std::string(tail, 4), "tail");
  }
  {
    // Rows read in blocks go on from each other, and a seek takes the
    // stream where it is asked, whatever was read before.
    InputFile file(dir / "rows");
    file.Seek(4);
    std::vector<char> rows(kRowBytes * 4);
    file.ReadRows(rows.data(), kRowBytes, 2, kRowBytes);
    file.ReadRows(rows.data() + 2 * kRowBytes, kRowBytes, 2, kRowBytes);
    EXPECT_EQ(std::string(rows.data(), rows.size()), bytes.substr(4, rows.size()));
    char at[3];
    file.Seek(1);
    file.ReadExact(at, 3);
    EXPECT_EQ(std::string(at, 3), "ead");
    file.ReadRows(rows.data(), kRowBytes, 1, kRowBytes);
    EXPECT_EQ(std::string(rows.data(), kRowBytes), bytes.substr(4, kRowBytes));
    file.Seek(bytes.size() - 4);
    file.ReadExact(at, 3);
    EXPECT_EQ(std::string(at, 3), "tai");
  }
  InputFile file(dir / "rows");
  file.Seek(bytes.size() - 5);
  std::vector<char> rows(6);
  ExpectError([&] { file.ReadRows(rows.data(), 3, 2, 3); }, {"rows", "ends before byte"});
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

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every test of the output files runs with unnamed files (the way on Linux)
// and with the named temporary files of the fallback.
class OutputFiles : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { OutputFile::AllowUnnamedFiles(GetParam()); }
  void TearDown() override { OutputFile::AllowUnnamedFiles(true); }
};

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, OutputFiles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(OutputFiles, TheNameAppearsOnlyWhenComplete) {
  TempDir dir;
  const std::string path = dir / "out.stp";
  {
    OutputFile output(path);
    output.Write(std::string(3 << 20, 'x'));  // more than the buffer holds
    if (GetParam()) {
      EXPECT_TRUE(Names(dir.path()).empty());
    }
    EXPECT_FALSE(Exists(path));
    output.Commit();
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.stp"});
  EXPECT_EQ(ReadFile(path), std::string(3 << 20, 'x'));
}

TEST_P(OutputFiles, NamesAsLongAsTheFileSystemAllowsWork) {
  TempDir dir;
  const long longest = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  for (std::size_t length : {std::size_t(longest) - 14, std::size_t(longest)}) {
    SCOPED_TRACE(length);
    const std::string path = dir / (std::string(length - 4, 'n') + ".stp");
    for (const char* content : {"first", "replaced"}) {
      OutputFile output(path);
      output.Write(content);
      output.Commit();
      EXPECT_EQ(ReadFile(path), content);
    }
  }
  EXPECT_EQ(Names(dir.path()).size(), 2u);
}

TEST_P(OutputFiles, CommitAsNewNeverReplacesAFile) {
  TempDir dir;
  const std::string path = dir / "notes.txt";
  {
    OutputFile output(path);
    output.CommitAsNew();
  }
  EXPECT_EQ(ReadFile(path), "");
  WriteFile(path, "precious");
  ExpectError(
      [&] {
        OutputFile output(path);
        output.CommitAsNew();
      },
      {"already exists"});
  EXPECT_EQ(ReadFile(path), "precious");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"notes.txt"});
}

// A header stated once what follows is known: Overwrite changes bytes the
// system already has, bytes still buffered, and a run across both, and later
// writes still append; Restart empties the file, also after bytes went to the
// system.
TEST_P(OutputFiles, OverwriteAndRestart) {
  TempDir dir;
  const std::size_t size = 3 << 20;  // more than the buffer holds
  std::string expected(size, 'x');
  const struct {
    std::size_t offset;
    std::string text;
  } patches[] = {
      // The buffer holds a megabyte: of the 3 written, 2 went to the system.
      {0, "head"},
      {(1 << 20) - 3, "inside"},
      {(2 << 20) - 3, "across"},
      {size - 5, "tail!"},
  };
  {
    OutputFile output(dir / "o.stp");
    output.Write(expected);
    for (const auto& patch : patches) {
      output.Overwrite(patch.offset, patch.text);
      expected.replace(patch.offset, patch.text.size(), patch.text);
    }
    output.Write("end");
    expected += "end";
    output.Commit();
  }
  EXPECT_EQ(ReadFile(dir / "o.stp"), expected);

  for (const std::size_t before : {std::size_t{10}, size}) {
    OutputFile output(dir / "r.stp");
    output.Write(std::string(before, 'y'));
    output.Restart();
    output.Write("short");
    output.Overwrite(0, "S");
    output.Commit();
    EXPECT_EQ(ReadFile(dir / "r.stp"), "Short") << before;
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"o.stp", "r.stp"}));
}

// Extend hands out the file's own buffer: its bytes stand in order between
// written ones, also where the buffer is nearly full (it is flushed first) or
// the name is a FIFO (the bytes wait for Commit), and Overwrite reaches them.
TEST_P(OutputFiles, ExtendedBytesStandWhereTheyWereAskedFor) {
  TempDir dir;
  const std::string fifo = dir / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::size_t before : {std::size_t{0}, std::size_t{5}, (std::size_t{1} << 20) - 3}) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(::testing::Message() << before << (stream ? " into a FIFO" : " into a file"));
      std::string expected(before, 'a');
      const std::string path = stream ? fifo : dir / "e.gwy";
      const int readEnd = stream ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      // A writer of the test's own keeps the reader waiting for the bytes
      // until the output has been written (the output opens the FIFO then).
      const int keep = stream ? ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC) : -1;
      std::string received;
      std::thread reader;
      if (stream) {
        ASSERT_GE(readEnd, 0);
        ASSERT_GE(keep, 0);
        ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
      }
      {
        OutputFile output(path);
        if (stream)
          reader = std::thread([&] {
            char chunk[4096];
            for (ssize_t got; (got = ::read(readEnd, chunk, sizeof chunk)) > 0;)
              received.append(chunk, std::size_t(got));
          });
        output.Write(expected);
        for (const std::size_t count : {std::size_t{8}, OutputFile::kMaxExtend, std::size_t{0}}) {
          char* place = output.Extend(count);
          for (std::size_t i = 0; i < count; ++i) place[i] = static_cast<char>('0' + i % 10);
          for (std::size_t i = 0; i < count; ++i)
            expected.push_back(static_cast<char>('0' + i % 10));
        }
        output.Write("end");
        expected += "end";
        output.Overwrite(before + 2, "XY");
        expected.replace(before + 2, 2, "XY");
        EXPECT_THROW(output.Extend(OutputFile::kMaxExtend + 1), std::length_error);
        output.Commit();
      }
      if (stream) {
        ::close(keep);
        reader.join();
        ::close(readEnd);
        EXPECT_EQ(received, expected);
      } else {
        EXPECT_EQ(ReadFile(path), expected);
      }
    }
  }
}

TEST(OutputFile, OverwritePastWhatWasWrittenIsRefused) {
  TempDir dir;
  OutputFile output(dir / "o.stp");
  output.Write("four");
  EXPECT_THROW(output.Overwrite(2, "abc"), std::out_of_range);
  EXPECT_THROW(output.Overwrite(5, ""), std::out_of_range);
  output.Overwrite(4, "");
}

// A child process writes half an output and is then ended by `signal`; the
// folder must hold no trace of it. Named temporaries are removed by the
// signal handlers; nothing can remove them after SIGKILL, so that case is for
// unnamed files only.
TEST_P(OutputFiles, NothingRemainsWhenTheProgramIsEnded) {
  std::vector<int> signals{SIGINT, SIGTERM, SIGHUP};
  if (GetParam()) signals.push_back(SIGKILL);
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    WriteFile(dir / "old.stp", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputFile fresh(dir / "new.stp");
      OutputFile replacing(dir / "old.stp");
      fresh.Write(std::string(2 << 20, 'x'));
      replacing.Write(std::string(2 << 20, 'x'));
      ::raise(signal);
      ::_exit(0);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"old.stp"});
    EXPECT_EQ(ReadFile(dir / "old.stp"), "old");
  }
}

// Names that are not regular files are written into, never replaced: a FIFO
// (its reader gets the bytes), a link to a device, a link to standard output
// (as /dev/stdout is). A writer that fails half-way sends nothing.
TEST_P(OutputFiles, NamesThatAreNotRegularFilesAreWrittenIntoAsTheyAre) {
  TempDir dir;
  const std::string fifo = dir / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool commit : {true, false}) {
    // A writer of the test's own keeps the reader from waiting for ever
    // where the FIFO's name is taken away.
    const int keep = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    std::string received;
    std::thread reader([&] {
      char chunk[256];
      for (ssize_t got; (got = ::read(readEnd, chunk, sizeof chunk)) > 0;)
        received.append(chunk, std::size_t(got));
    });
    {
      OutputFile output(fifo);
      output.Write("header ");
      output.Write("samples");
      output.Overwrite(0, "HEADER");
      if (commit) output.Commit();
    }
    ::close(keep);
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(received, commit ? "HEADER samples" : "") << commit;
  }

  const std::string device = dir / "null.stp";
  std::filesystem::create_symlink("/dev/null", device);
  {
    OutputFile output(device);
    output.Write("into the device");
    output.Commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(device));

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int savedOut = ::dup(STDOUT_FILENO);
  ::dup2(pipeEnds[1], STDOUT_FILENO);
  ::close(pipeEnds[1]);
  const std::string standardOutput = dir / "stdout";
  std::filesystem::create_symlink("/proc/self/fd/1", standardOutput);
  try {
    OutputFile output(standardOutput);
    output.Write("to the stream");
    output.Commit();
  } catch (...) {
  }
  ::dup2(savedOut, STDOUT_FILENO);
  ::close(savedOut);
  char got[64] = {};
  const int flags = ::fcntl(pipeEnds[0], F_GETFL);
  ::fcntl(pipeEnds[0], F_SETFL, flags | O_NONBLOCK);
  const ssize_t count = ::read(pipeEnds[0], got, sizeof got - 1);
  ::close(pipeEnds[0]);
  EXPECT_EQ(std::string(got, count > 0 ? std::size_t(count) : 0), "to the stream");
  EXPECT_TRUE(std::filesystem::is_symlink(standardOutput));

  ExpectError(
      [&] {
        OutputFile output(device);
        output.CommitAsNew();
      },
      {"already exists"});
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"null.stp", "out.fifo", "stdout"}));
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

TEST_P(OutputFiles, AReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  const std::string path = dir / "private.stp";
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    WriteFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    OutputFile output(path);
    output.Write("new");
    output.Commit();
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(ReadFile(path), "new");
  }
}

// A taken temporary name (another task's, on another host or in another PID
// namespace) is never a failure: another name is tried, and the other
// task's file is left alone.
TEST_P(OutputFiles, ATakenTemporaryNameIsPassedOver) {
  TempDir dir;
  const std::string path = dir / "out.stp";
  WriteFile(path, "old");
  std::vector<std::uint64_t> randoms{7, 7, 7, 8};
  std::size_t next = 0;
  SetTemporaryRandomForTesting([&] { return randoms[std::min(next++, randoms.size() - 1)]; });
  const std::string taken = TemporaryName(dir.path().string());
  WriteFile(taken, "another task's");
  const int owner = ::open(taken.c_str(), O_RDONLY | O_CLOEXEC);  // the other task lives
  ASSERT_TRUE(HoldAsLive(owner));
  {
    OutputFile output(path);
    output.Write("new");
    output.Commit();
  }
  SetTemporaryRandomForTesting(nullptr);
  ::close(owner);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ReadFile(taken), "another task's");
  EXPECT_EQ(Names(dir.path()).size(), 2u);
}

TEST(TemporaryNames, DifferEveryTimeAndFitShortFolders) {
  const std::string a = TemporaryName("."), b = TemporaryName(".");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("./.rastelo-") && a.ends_with(".part")) << a;
  EXPECT_LT(a.size(), 64u);
}

// A task killed while its temporary file has a name leaves it; the next
// output into that folder removes it, but never the file of a live task,
// of another host, or a file that merely looks alike.
TEST(OutputFile, TheNextRunRemovesWhatAKilledRunLeftButNoLiveTasksFile) {
  TempDir dir;
  WriteFile(dir / "old.stp", "old");
  const std::string otherHost = dir / ".rastelo-0123456789abcdef-0123456789abcdef.part";
  const std::string unrelated = dir / ".rastelo-12-0.part";
  WriteFile(otherHost, "x");
  WriteFile(unrelated, "x");
  int toLive[2], fromLive[2];
  ASSERT_EQ(::pipe(toLive), 0);
  ASSERT_EQ(::pipe(fromLive), 0);
  OutputFile::AllowUnnamedFiles(false);  // named from the start, as on NFS
  const pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    OutputFile output(dir / "live.stp");
    output.Write("alive");
    char go = 0;
    if (::write(fromLive[1], "r", 1) != 1 || ::read(toLive[0], &go, 1) != 1) ::_exit(2);
    output.Commit();
    ::_exit(0);
  }
  char ready = 0;
  ASSERT_EQ(::read(fromLive[0], &ready, 1), 1);
  const pid_t killed = ::fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    OutputFile output(dir / "old.stp");
    output.Write("half");
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  OutputFile::AllowUnnamedFiles(true);
  std::vector<std::string> before = Names(dir.path());
  ASSERT_EQ(before.size(), 5u);  // old, two look-alikes, the dead and the live task's
  {
    OutputFile output(dir / "next.stp");
    output.Write("next");
    output.Commit();
  }
  std::vector<std::string> after = Names(dir.path());
  EXPECT_EQ(after.size(), 5u);  // the dead task's gone, next.stp new
  EXPECT_TRUE(Exists(otherHost) && Exists(unrelated));
  ASSERT_EQ(::write(toLive[1], "g", 1), 1);
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(dir / "live.stp"), "alive");
  EXPECT_EQ(ReadFile(dir / "old.stp"), "old");
  std::filesystem::remove(otherHost);
  std::filesystem::remove(unrelated);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"live.stp", "next.stp", "old.stp"}));
  for (int fd : {toLive[0], toLive[1], fromLive[0], fromLive[1]}) ::close(fd);
}

TEST(InputFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.plt").c_str(), 0600), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "socket.plt";
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_directory(dir / "folder.plt");
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir / "fifo.plt", "not a regular file but a FIFO"},
      {socketPath, "not a regular file but a socket"},
      {"/dev/zero", "not a regular file but a device"},
      {dir / "folder.plt", "Is a directory"},
      {dir / "missing.plt", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string whyNot;
    EXPECT_FALSE(InputFile::TryOpen(c.path, &whyNot));
    EXPECT_EQ(whyNot, c.reason);
    ExpectError([&] { InputFile file(c.path); }, {c.reason});
  }
  ::close(listening);
}

}  // namespace
}  // namespace rastelo
