// rastelo-convert: converts instrument files to WSxM STP files or text tables
// from the command line, with the same readers, writers and naming rules as
// the window's START.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/batch.h"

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
A SCAN image scan01b.dat takes its parameters from scan01.sca (the name without
its last character), so that the images of one scan share one parameter file.
With --txt every input gives NAME.txt instead (its extension dropped): one line per
image row, the last row first, every sample followed by ", ". Inputs a.tf0 and a.tb0
then share a.txt, and the later one on the command line wins.

Outputs go beside each input, or into DIR with -o (DIR must exist). An output is
written under a temporary name and replaces an existing file only when complete.

One line per file goes to standard error: what it was converted to, or why not.
All files are tried; failures are listed again at the end.
Exit status: 0 when every file converted, 1 when any failed, 2 on a usage error.)";

// A file whose kind is unknown produced no image; count it as not converted.
bool NotConverted(const rastelo::BatchResult& result) {
  return result.Failed() || result.entry.kind == rastelo::DataKind::None;
}

std::string Describe(const rastelo::BatchResult& result) {
  if (!result.error.empty()) return result.file + ": error: " + result.error;
  if (result.entry.readFailed) return result.file + ": error: Cant read file";
  if (result.entry.kind == rastelo::DataKind::None)
    return result.file + ": error: unknown file type" +
           (result.entry.output.empty() ? ", nothing written"
                                        : ", empty text file " + result.entry.output + " written");
  if (result.entry.output.empty())
    return result.file + ": STP input, nothing written (use --txt for a text table)";
  return result.file + " -> " + result.entry.output;
}

class Reporter {
 public:
  explicit Reporter(std::size_t total) : lines_(total), bar_(::isatty(STDERR_FILENO) != 0) {}

  // Prints the lines of all entries finished so far in list order, so the log
  // reads the same with any number of jobs.
  void Finished(std::size_t index, const rastelo::BatchResult& result) {
    lines_[index] = Describe(result);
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
  for (const auto& result : results) failed += NotConverted(result);
  if (failed == 0) return 0;
  std::fprintf(stderr, "rastelo-convert: %zu of %zu files not converted:\n", failed, files.size());
  for (const auto& result : results)
    if (NotConverted(result)) std::fprintf(stderr, "  %s\n", Describe(result).c_str());
  return 1;
}
