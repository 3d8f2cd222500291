// rastelo-convert: converts instrument files to WSxM STP files or text tables
// from the command line, with the same readers, writers and naming rules as
// the window's START.

#include <malloc.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/batch.h"
#include "app/standardstreams.h"
#include "heightmap/errors.h"

namespace {

constexpr const char* kFooter = R"(
Each FILE is read by its extension (upper or lower case):
  .plt                     AFM text image              -> NAME.stp
  .tlf0 .tlf1 .tlf2 .tlf3  SCALA count image (+ .par)  -> NAME.tlf0.stp ...
  .tb0 .tb1 .tf0 .tf1      SCALA topography (+ .par)   -> NAME.tf0.stp ...
  .dat                     SCAN image (+ .sca)         -> NAME.dat.stp
  .pt3                     PT3 photon file             -> NAME.pt3.stp (photon counts)
  .stp                     WSxM STP file               -> nothing: an STP input is never
                                                          written over; use --txt
Any other file is refused: "not a file type Rastelo reads", and nothing is written.
A SCAN image scan01b.dat takes its parameters from scan01.sca (the name without
its last character), so that the images of one scan share one parameter file.
With --txt every input gives NAME.txt instead (its extension dropped): one line per
image row, the last row first, every sample followed by ", ". Inputs a.tf0 and a.tb0
then share a.txt, and the later one on the command line wins.

Outputs go beside each input, or into DIR with -o (DIR must exist). An output
appears under its name only when complete, so an interrupted or failed run never
leaves a half-written file, nor destroys the file it would have replaced. An entry
whose output would replace one of the input files given is refused. Inputs must
be regular files (not FIFOs, devices or folders).

One line per file goes to standard error: what it was converted to, or why not,
and for a PT3 file with photon records on an illegal channel one line with their
count. All files are tried; failures are listed again at the end. With -j, a file
that fails for lack of memory is tried again once the other jobs are done.
Exit status: 0 when every file converted, 1 when any failed, 2 on a usage error.)";

// What the entry's line says: where it went, or why it did not. File names
// and texts from files are shown with their control bytes escaped, so that
// a hostile name cannot drive the terminal.
std::string Describe(const rastelo::BatchResult& result) {
  const std::string file = rastelo::Printable(result.file);
  if (!result.error.empty()) return file + ": error: " + rastelo::Printable(result.error);
  if (!result.entry.refusal.empty()) return file + ": error: " + result.entry.refusal;
  if (result.entry.readFailed)
    return file + ": error: Cant read file" +
           (result.entry.whyNotRead.empty() ? ""
                                            : ": " + rastelo::Printable(result.entry.whyNotRead));
  if (result.entry.output.empty())
    return file + ": STP input, nothing written (use --txt for a text table)";
  return file + " -> " + rastelo::Printable(result.entry.output);
}

// The lines an entry adds to the log.
std::string LogLines(const rastelo::BatchResult& result) {
  std::string lines = Describe(result);
  if (result.illegalChannels > 0)
    lines += "\n" + rastelo::Printable(result.file) + ": " +
             std::to_string(result.illegalChannels) + " photon records on an illegal channel";
  return lines;
}

class Reporter {
 public:
  explicit Reporter(std::size_t total) : lines_(total), bar_(::isatty(STDERR_FILENO) != 0) {}

  // Prints the lines of all entries finished so far in list order, so the log
  // reads the same with any number of jobs.
  void Finished(std::size_t index, const rastelo::BatchResult& result) {
    lines_[index] = LogLines(result);
    ++count_;
    ClearBar();
    while (next_ < lines_.size() && lines_[next_])
      std::fprintf(stderr, "%s\n", lines_[next_++]->c_str());
    DrawBar();
  }

  void Done() { ClearBar(); }

 private:
  void DrawBar() {
    if (!bar_ || count_ == lines_.size()) return;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(count_ * kWidth / lines_.size());
    std::fprintf(stderr, "[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), count_, lines_.size());
    std::fflush(stderr);
  }
  void ClearBar() {
    if (bar_) std::fputs("\r\033[K", stderr);
  }

  std::vector<std::optional<std::string>> lines_;
  std::size_t next_ = 0;
  std::size_t count_ = 0;
  bool bar_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!rastelo::EnsureStandardStreams()) return 1;
#ifdef M_ARENA_MAX
  // The jobs allocate few but large blocks, so they lose nothing by sharing
  // one malloc arena; an arena per thread would reserve 64 MB of address
  // space each for good, which under a limit of the address space (ulimit
  // -v) could make a file fail even when it is retried alone.
  mallopt(M_ARENA_MAX, 1);
#endif
  CLI::App app(
      "Converts scanning-probe images (SCALA, SCAN, AFM text, WSxM STP, PT3 photon "
      "files) to WSxM STP files or text tables.",
      "rastelo-convert");
  bool txt = false;
  std::string outputFolder;
  unsigned jobs = 1;
  std::vector<std::string> files;
  app.add_flag("--txt", txt, "Write text tables (NAME.txt) instead of STP files");
  app.add_option("-o,--output", outputFolder,
                 "Write the outputs into DIR instead of beside each input")
      ->option_text("DIR")
      ->check(CLI::ExistingDirectory);
  app.add_option("-j,--jobs", jobs, "Convert N files in parallel (same results as one at a time)")
      ->option_text("N")
      ->check(CLI::Range(1u, 256u));
  app.add_option("FILE", files, "Input files")->required();
  app.footer(kFooter);
  app.set_version_flag("--version", "rastelo-convert " RASTELO_VERSION,
                       "Print the version and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }

  const auto outputKind = txt ? rastelo::OutputKind::TXT : rastelo::OutputKind::STP;
  Reporter reporter(files.size());
  const auto results =
      rastelo::ConvertBatch(files, outputFolder, outputKind, jobs,
                            [&](std::size_t index, const rastelo::BatchResult& result) {
                              reporter.Finished(index, result);
                            });
  reporter.Done();

  std::size_t failed = 0;
  for (const auto& result : results) failed += result.Failed();
  if (failed == 0) return 0;
  std::fprintf(stderr, "rastelo-convert: %zu of %zu files not converted:\n", failed, files.size());
  for (const auto& result : results)
    if (result.Failed()) std::fprintf(stderr, "  %s\n", Describe(result).c_str());
  return 1;
}
