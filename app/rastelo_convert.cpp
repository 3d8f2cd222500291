// rastelo-convert: converts instrument files to WSxM STP files or text tables
// from the command line, with the same readers, writers and naming rules as
// the window's START.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/filelist.h"
#include "app/lifetimeoutputs.h"
#include "app/optionchecks.h"
#include "app/plan.h"
#include "app/report.h"
#include "app/standardstreams.h"
#include "drawing/bitmapfont.h"
#include "drawing/picturesize.h"
#include "heightmap/errors.h"
#include "heightmap/outputfile.h"
#include "picture/map.h"
#include "picture/viewmodule.h"
#include "readers/photonfile.h"
#include "readers/physicalscale.h"
#include "viewer/viewlayout.h"

namespace {

// The formats, one line each, from the reader table: extensions, what they
// are (with the parameter file read beside them), and the output they give.
std::string FormatLines() {
  std::string lines = "Each FILE is read by its extension (upper or lower case):\n";
  const auto table = rastelo::ReaderTable();
  for (std::size_t row = 0; row < table.size();) {
    const rastelo::FormatDeclaration& format = *table[row].format;
    std::string extensions;
    std::size_t end = row;
    for (; end < table.size() && table[end].format == &format; ++end)
      extensions += std::string(end == row ? "" : " ") + std::string(EndingText(table[end]));
    std::string what(format.name);
    if (!format.companion.empty()) what += " (+ " + std::string(format.companion) + ")";
    const rastelo::ReaderEntry& first = table[row];
    const std::string output =
        rastelo::OutputName(rastelo::SplitName("NAME" + std::string(first.extension)), first.kind,
                            "", rastelo::OutputKind::STP);
    std::string gives = output.empty() ? "nothing (never written over; use --txt)"
                                       : output + (end - row > 1 ? " ..." : "") + " (" +
                                             std::string(format.samples) + ")";
    char line[256];
    // Padded by characters: the numbered endings' en dash is three bytes.
    const int wide = static_cast<int>(std::count_if(extensions.begin(), extensions.end(),
                                                    [](char c) { return (c & 0xC0) == 0x80; }));
    std::snprintf(line, sizeof line, "  %-*s  %-31s -> %s\n", 23 + wide, extensions.c_str(),
                  what.c_str(), gives.c_str());
    lines += line;
    row = end;
  }
  return lines;
}

constexpr const char* kFooter =
    R"(Any other file is refused: "not a file type Rastelo reads", and nothing is written.
A SCAN image scan01b.dat takes its parameters from scan01.sca (the name without
its last character), so that the images of one scan share one parameter file.
With --txt every input gives NAME.txt instead (its extension dropped): one line per
image row, the last row first, every sample followed by ", ". Inputs a.tf0 and a.tb0
then share a.txt, and the later one in the list wins.

The list of files is the FILE arguments, then the paths of the --files-from LIST
(one per line, or NUL-separated with -0; relative paths name files from the
current folder). With --shard K/N only the K-th of N shares of that list is
converted: N runs given the same list and options, with K from 1 to N, together
write exactly the files of one run over the whole list, side by side on the
nodes of a cluster or the cores of one machine. Files that share an input or an
output stay in one share, in list order, so the later one still wins.
For long lists and clusters plan once: --plan PLAN --shares N writes the shares
into the folder PLAN; each task then converts its own, --plan PLAN --shard K/N
with the same list and options, and refuses a plan that does not fit them.
--update skips files whose outputs are not older than the file (rerun a task
that was killed with it); --report FILE records every file as a JSON line.

Outputs go beside each input, or into DIR with -o (DIR must exist). An output
appears under its name only when complete, so an interrupted or failed run never
leaves a half-written file, nor destroys the file it would have replaced. An entry
whose output would replace one of the input files of the list is refused. Inputs
must be regular files (not FIFOs, devices or folders).

One line per file goes to standard error: what it was converted to, or why not,
and for a PT3 file with photon records on an illegal channel one line with their
count. All files are tried; failures are listed again at the end. With -j, a file
that fails for lack of memory is tried again once the other jobs are done.
Pictures are named as the STP output with the picture's ending in place of
.stp (a.plt gives a.bmp, a.tf0 gives a.tf0.bmp; an STP file gives NAME.bmp):
  --bmp  NAME.bmp      the viewer's first view of the file, as rastelo's "Save as
                       BMP" saves it, {VIEW} pixels or --view-size WxH
  --png  NAME.png      the same view as PNG
  --map  NAME.map.png  the 2-D map: the image seen from above in --palette's
                       colours (viewer, grey or viridis), one pixel per sample or
                       scaled into --map-size WxH, with a colour bar of the height
                       range, a scale bar where the extents are lengths, and title
  --gwy  NAME.gwy      Gwyddion's own file: extents and heights in metres, counts
                       as counts, every header value as metadata (not drawn)
All are drawn without any display: the view with OpenGL through EGL (Mesa), the
map on the CPU.
Lifetimes of PT3 photon files, from the photons' arrival times after the laser
pulse, named like the pictures (other files get none):
  --lifetime  NAME.tau.stp     the mean arrival time per pixel, ns (pixels with
                               fewer than --threshold photons are 0)
              NAME.decay.txt   photons per arrival-time step of the whole image
              NAME.tau.map.png with --map: its map, colour bar in ns, holes
  --phasor    NAME.g.stp, NAME.s.stp  the phasor at --harmonic N;
              NAME.tauphi.stp, NAME.taumod.stp  phase and modulation lifetimes
                               (ns), with --reference FILE and
                               --reference-lifetime NS (0 for an instrument
                               response), or --calibration PHASE,MODULATION A file whose picture fails has failed, even when its STP or text
output was written.

Exit status: 0 when every file converted, 1 when any failed, 2 on a usage error
(an option, an output folder or a file list that is wrong, a plan that does not
fit) and when the --report cannot be written.)";

// The lifetime options of the command line, or what is wrong with them.
std::optional<std::string> ParseLifetimeOptions(const std::string& channels,
                                                const std::string& gate, int harmonic, int binning,
                                                std::uint64_t threshold,
                                                const std::string& calibration,
                                                rastelo::LifetimeRun& run) {
  run.sums.harmonics = {harmonic};
  run.sums.binning = binning;
  run.images.threshold = threshold;
  if (!channels.empty()) {
    run.sums.channels = 0;
    std::size_t at = 0;
    while (at <= channels.size()) {
      const std::size_t end = std::min(channels.find(',', at), channels.size());
      const std::string item = channels.substr(at, end - at);
      char* stop = nullptr;
      const long channel = std::strtol(item.c_str(), &stop, 10);
      if (item.empty() || *stop != 0 || channel < 0 || channel > 63)
        return "--channels: \"" + rastelo::Printable(item) + "\" is not a channel (0 to 63)";
      run.sums.channels |= std::uint64_t{1} << channel;
      at = end + 1;
    }
  }
  if (!gate.empty()) {
    double from = 0, to = 0;
    char rest = 0;
    if (std::sscanf(gate.c_str(), "%lf:%lf%c", &from, &to, &rest) != 2 || !std::isfinite(from) ||
        !std::isfinite(to) || from < 0 || !(to > from))
      return "--gate: \"" + rastelo::Printable(gate) +
             "\" must be FROM:TO in ns with 0 <= FROM < TO, e.g. 2.5:20";
    run.sums.gateFrom = from;
    run.sums.gateTo = to;
  }
  if (!calibration.empty()) {
    double phase = 0, modulation = 0;
    char rest = 0;
    if (std::sscanf(calibration.c_str(), "%lf,%lf%c", &phase, &modulation, &rest) != 2 ||
        !std::isfinite(phase) || !std::isfinite(modulation) || !(modulation > 0))
      return "--calibration: \"" + rastelo::Printable(calibration) +
             "\" must be PHASE,MODULATION with the phase in degrees and a modulation above 0";
    run.images.calibrations = {{phase * std::numbers::pi / 180, modulation}};
  }
  return std::nullopt;
}

// The map of a file's mean arrival time: colour bar from the shortest to
// the longest time in ns, holes where pixels had too few photons.
void SaveLifetimeMap(const std::string& input, const rastelo::TSTPDouble& meanArrival,
                     const std::string& mapName, const rastelo::MapOptions& options) {
  rastelo::MapTexts texts;
  texts.title = rastelo::TitleText(input, false) + " mean arrival time";
  texts.xMetres = rastelo::LengthInMetres(meanArrival.XWert);
  texts.yMetres = rastelo::LengthInMetres(meanArrival.YWert);
  auto ns = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ns", value);
    return std::string(text);
  };
  texts.zScale = ns(meanArrival.Max);
  texts.zBottom = ns(meanArrival.Min);
  rastelo::SaveValueMap(meanArrival, texts, mapName, options);
}

// The footer with the figures of the layout filled in.
std::string Footer() {
  std::string text = kFooter;
  const std::string view =
      std::to_string(rastelo::kViewWidth) + " x " + std::to_string(rastelo::kViewHeight);
  text.replace(text.find("{VIEW}"), std::string_view("{VIEW}").size(), view);
  return text;
}

// A message that quotes the entry's own file name first would repeat the
// name that starts the line, so that quote is dropped; a message about
// another file (a parameter file, an output) keeps its name.
std::string WithoutOwnName(const std::string& file, const std::string& message) {
  return rastelo::Printable(rastelo::WithoutFileName(file, message));
}

// Why the reader could not read the file, if it said. When that is about
// another file, it is the parameter file, and the line says which file the
// format needs.
std::string WhyNotRead(const rastelo::BatchResult& result) {
  const std::string& why = result.entry.whyNotRead;
  if (why.empty()) return "";
  const std::string reason = WithoutOwnName(result.file, why);
  const rastelo::ReaderEntry* reader = rastelo::FindReaderOf(result.file);
  if (reason == rastelo::Printable(why) && reader && !reader->format->companion.empty())
    return ": " + reason + " (a " + std::string(reader->format->name) + " is read with its " +
           std::string(reader->format->companion) + " file)";
  return ": " + reason;
}

// What the entry's line says: "FILE -> OUTPUT", or "FILE: error: " with what
// is wrong and, where it helps, what to do about it. File names and texts
// from files are shown with their control bytes escaped, so that a hostile
// name cannot drive the terminal.
std::string Describe(const rastelo::BatchResult& result) {
  const std::string file = rastelo::Printable(result.file);
  const std::string error = file + ": error: ";
  if (result.outOfMemory)
    return error + WithoutOwnName(result.file, result.error) +
           ", even converted alone; free memory or raise the limit (ulimit -v)";
  if (!result.error.empty()) return error + WithoutOwnName(result.file, result.error);
  if (!result.entry.refusal.empty()) {
    if (result.entry.kind != rastelo::DataKind::None)
      return error + result.entry.refusal + "; give -o DIR to write the outputs elsewhere";
    return error + result.entry.refusal +
           (result.entry.refusal.starts_with("not a file type")
                ? " (rastelo-convert --help lists the types)"
                : "");
  }
  if (result.entry.parameterFile) return file + ": parameter file, read with its image";
  if (result.entry.readFailed)
    return error + std::string(rastelo::kCantReadFile) + WhyNotRead(result);
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
      text += (text.empty() ? "" : ", ") + rastelo::Printable(name);
    return text;
  };
  // What it wrote: its output, unless a later entry writes it, and its
  // pictures; and what a later entry writes in its place.
  std::vector<std::string> written;
  const auto& superseded = result.superseded;
  if (!result.entry.output.empty() &&
      std::find(superseded.begin(), superseded.end(), result.entry.output) == superseded.end())
    written.push_back(result.entry.output);
  written.insert(written.end(), result.pictures.begin(), result.pictures.end());
  const std::string wrote = list(written);
  const std::string by = "superseded by the later entry " + rastelo::Printable(result.supersededBy);
  const std::string later = superseded.empty() ? "" : list(superseded) + " " + by;
  if (!result.pictureError.empty())
    return error + (wrote.empty() ? "" : "converted to " + wrote + ", but ") +
           "no picture: " + WithoutOwnName(result.file, result.pictureError) +
           (later.empty() ? "" : "; " + later);
  if (wrote.empty())
    return later.empty() ? file + ": STP input, nothing written (use --txt for a text table)"
                         : file + ": " + by + ", which writes " + list(superseded);
  return file + " -> " + wrote + (later.empty() ? "" : "; " + later);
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
    lines_[index] = result.upToDate ? "" : LogLines(result);
    ++count_;
    ClearBar();
    for (; next_ < lines_.size() && lines_[next_]; ++next_)
      if (!lines_[next_]->empty()) std::fprintf(stderr, "%s\n", lines_[next_]->c_str());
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

// "K/N" with 1 <= K <= N, both plain decimal numbers.
std::optional<rastelo::Share> ParseShare(const std::string& text) {
  unsigned k = 0, n = 0;
  const char* const end = text.data() + text.size();
  auto [afterK, kError] = std::from_chars(text.data(), end, k);
  if (kError != std::errc() || afterK == end || *afterK != '/') return std::nullopt;
  auto [afterN, nError] = std::from_chars(afterK + 1, end, n);
  if (nError != std::errc() || afterN != end || k < 1 || k > n) return std::nullopt;
  return rastelo::Share{k, n};
}

// A whole number from `low` to `high` in plain decimal, as every number of
// the command line is read: "010" is ten (the toolkit alone would take it
// for octal, and "0x10" for hex), so that --shares 010 matches an array of
// ten tasks.
CLI::Validator Decimal(unsigned low, unsigned high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        unsigned value = 0;
        const char* const end = text.data() + text.size();
        const auto [after, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || after != end || value < low || value > high)
          return "must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not \"" + rastelo::Printable(text) + "\"";
        text = std::to_string(value);
        return std::string();
      },
      "N", "decimal");
}

// The check of a WxH option.
std::string CheckPictureSize(const std::string& text) {
  return rastelo::ParsePictureSize(text)
             ? std::string()
             : "must be WxH with whole numbers from 1 to " +
                   std::to_string(rastelo::kMaxPictureSide) + ", e.g. 1164x990";
}

// The names --palette takes, for its help and its check.
std::string PaletteNames() {
  std::string names;
  for (const auto& palette : rastelo::kPalettes)
    names += (names.empty() ? "" : ", ") + std::string(palette.name);
  return names;
}

void Note(const std::string& text) {
  std::fprintf(stderr, "rastelo-convert: %s\n", text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!rastelo::EnsureStandardStreams()) return 1;
#ifdef M_ARENA_MAX
  // Each job allocates in a malloc arena of its own: jobs that share one
  // take turns at its lock for every block, which on small files costs all
  // that a second job gains. But an arena reserves 64 MB of address space
  // for good, so under a limit of the address space (ulimit -v) the jobs
  // share one, lest a file fail even when it is retried alone.
  if (rlimit space{}; getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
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
  std::string listName;
  bool nulSeparated = false;
  std::string shareText;
  bool bmp = false;
  bool png = false;
  bool gwy = false;
  bool map = false;
  std::string viewSizeText = rastelo::ViewSizeText();
  std::string mapSizeText;
  std::string paletteName(rastelo::Describe(rastelo::Palette::Viewer).name);
  bool lifetime = false;
  bool phasor = false;
  std::string channelsText;
  std::string gateText;
  int harmonic = 1;
  int binning = 1;
  std::uint64_t threshold = 1;
  std::string referenceName;
  double referenceLifetime = 0;
  std::string calibrationText;
  app.add_flag("--txt", txt, "Write text tables (NAME.txt) instead of STP files");
#ifdef RASTELO_PICTURES
  constexpr const char* kBmpHelp =
      "Also write NAME.bmp, the picture the viewer first shows of each file";
#else
  constexpr const char* kBmpHelp =
      "Also write NAME.bmp, the picture the viewer first shows of each file (not in this build, "
      "which has no viewer)";
#endif
  app.add_flag("--bmp", bmp, kBmpHelp);
  app.add_flag("--png", png, "Also write NAME.png, the same view as --bmp as a PNG picture");
  app.add_flag("--gwy", gwy,
               "Also write NAME.gwy, Gwyddion's own file of the image: extents in metres, "
               "heights in metres, counts as counts, every header value as metadata");
  app.add_option("--view-size", viewSizeText,
                 "Draw the views of --bmp and --png W x H pixels large (default " +
                     rastelo::ViewSizeText() + ", the viewer's view)")
      ->option_text("WxH")
      ->check(CheckPictureSize, "WxH");
  auto* mapFlag = app.add_flag(
      "--map", map,
      "Also write NAME.map.png, a 2-D map of each file with colour bar, scale bar and title");
  app.add_option("--map-size", mapSizeText,
                 "Scale the map's image into W x H pixels, keeping the aspect ratio of its "
                 "extents (default: one pixel per sample)")
      ->option_text("WxH")
      ->needs(mapFlag)
      ->check(CheckPictureSize, "WxH");
  app.add_option("--palette", paletteName,
                 "The map's colours: " + PaletteNames() + " (default viewer)")
      ->option_text("NAME")
      ->needs(mapFlag)
      ->check(
          [](const std::string& name) {
            return rastelo::FindPalette(name) ? std::string() : "must be one of " + PaletteNames();
          },
          "NAME");
  std::string levelText, rangeText = "full";
  bool levelCounts = false;
  auto* levelOption =
      app.add_option("--level", levelText,
                     "Draw the pictures (--bmp, --png, --map) from heights levelled by STEPS, "
                     "e.g. plane,rows or " +
                         std::string(rastelo::kRecommendedLevelling) +
                         " (steps: plane, poly:DXxDY, rows[:median|median-diff|mean|line], "
                         "mask[:K|height=H], zero[:median|min]); the outputs stay as read")
          ->option_text("STEPS")
          ->check(rastelo::LevellingCheck());
  bool levelOutputs = false;
  app.add_flag("--level-outputs", levelOutputs,
               "Write the STP outputs (and the GWY files of --gwy) from the levelled heights too, "
               "as doubles, with the steps in their header or metadata (not with --txt: a text "
               "table has no header to say so)")
      ->needs(levelOption);
  app.add_flag("--level-counts", levelCounts,
               "Level images of counts (SCALA counts, PT3) too; only heights are levelled "
               "otherwise")
      ->needs(levelOption);
  app.add_option("--range", rangeText,
                 "The heights the map's colours span: full (default), robust (all but " +
                     std::to_string(rastelo::kRobustShare * 100).substr(0, 3) +
                     " % at each end; a wedge marks an end that clips), or MIN:MAX in the "
                     "image's unit")
      ->option_text("RANGE")
      ->needs(mapFlag)
      ->check(rastelo::ColourRangeCheck());
  app.add_flag("--lifetime", lifetime,
               "PT3 files: also write NAME.tau.stp (mean arrival time, ns) and NAME.decay.txt "
               "(the whole-file decay)");
  app.add_flag("--phasor", phasor,
               "PT3 files: also write the phasor images NAME.g.stp and NAME.s.stp (and with a "
               "calibration the lifetimes NAME.tauphi.stp and NAME.taumod.stp)");
  app.add_option("--channels", channelsText,
                 "Lifetimes of the photons of these routing channels only, e.g. 1,2 (default all)")
      ->option_text("LIST");
  app.add_option("--gate", gateText,
                 "Lifetimes of the photons arriving FROM to TO ns after the pulse (default the "
                 "sync period)")
      ->option_text("FROM:TO");
  app.add_option("--harmonic", harmonic, "The phasor's harmonic of the sync frequency (default 1)")
      ->option_text("N")
      ->transform(Decimal(1, 64));
  app.add_option("--binning", binning, "Sum N x N pixels into one for the lifetimes (default 1)")
      ->option_text("N")
      ->transform(Decimal(1, 4096));
  app.add_option("--threshold", threshold,
                 "Pixels with fewer photons have no lifetime (0 in STP, holes in maps; default 1)")
      ->option_text("N");
  auto* referenceOption =
      app.add_option("--reference", referenceName,
                     "Calibrate the phasors with this PT3 file of known lifetime, measured on the "
                     "same set-up")
          ->option_text("FILE");
  app.add_option("--reference-lifetime", referenceLifetime,
                 "The reference's lifetime in ns (0: an instrument response; default 0)")
      ->option_text("NS")
      ->needs(referenceOption);
  app.add_option("--calibration", calibrationText,
                 "Calibrate the phasors with this phase (degrees) and modulation")
      ->option_text("PHASE,MODULATION")
      ->excludes(referenceOption);
  app.add_option("-o,--output", outputFolder,
                 "Write the outputs into DIR instead of beside each input")
      ->option_text("DIR")
      ->check(
          [](const std::string& folder) -> std::string {
            std::error_code error;
            if (std::filesystem::is_directory(folder, error)) return {};
            const std::string name = "\"" + rastelo::Printable(folder) + "\"";
            return std::filesystem::exists(folder, error)
                       ? name + " is not a folder"
                       : name + " does not exist; create it first (mkdir -p)";
          },
          "DIR");
  app.add_option("-j,--jobs", jobs, "Convert N files in parallel (same results as one at a time)")
      ->option_text("N")
      ->transform(Decimal(1, 256));
  auto* fromList =
      app.add_option(
             "--files-from", listName,
             "Also convert the files named in LIST, one per line; - reads the standard input")
          ->option_text("LIST");
  app.add_flag("-0,--null", nulSeparated,
               "The names in LIST are separated by NUL bytes (find -print0)")
      ->needs(fromList);
  app.add_option("--shard", shareText,
                 "Convert only the K-th of N disjoint shares of the list (1 <= K <= N)")
      ->option_text("K/N")
      ->check(
          [](const std::string& text) {
            return ParseShare(text) ? std::string()
                                    : "must be K/N with whole numbers 1 <= K <= N, e.g. 3/8";
          },
          "K/N");
  std::string planFolder;
  unsigned planShares = 0;
  bool update = false;
  std::string reportName;
  auto* planOption =
      app.add_option("--plan", planFolder,
                     "With --shares N: plan the list once into N shares in the folder PLAN; "
                     "with --shard K/N: convert share K of that plan")
          ->option_text("PLAN");
  app.add_option("--shares", planShares, "The number of shares of the plan (--plan)")
      ->option_text("N")
      ->needs(planOption)
      ->transform(Decimal(1, 100000));
  app.add_flag("--update", update,
               "Skip files whose outputs exist and are not older than the file and its parameter "
               "file (like make or cp -u)");
  app.add_option(
         "--report", reportName,
         "Write one JSON line per file and a summary line to FILE (- for the standard output)")
      ->option_text("FILE")
      ->check(
          [](const std::string& name) {
            return name.empty() ? "must name a file (or - for the standard output)" : "";
          },
          "FILE");
  app.add_option("FILE", files, "Input files");
  app.footer(FormatLines() + Footer());
  app.set_version_flag("--version", "rastelo-convert " RASTELO_VERSION,
                       "Print the version and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return "rastelo-convert: " + std::string(error.what()) +
           "\nRun with --help for more information.\n";
  });
  try {
    app.parse(argc, argv);
    if (app.count("--view-size") > 0 && !bmp && !png)
      throw CLI::RequiresError("--view-size", "--bmp or --png");
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }

  if (listName.empty() && files.empty()) {
    Note("nothing to convert: give FILE arguments or --files-from LIST");
    return 2;
  }
  if (!planFolder.empty() && (planShares == 0) == shareText.empty()) {
    Note("--plan PLAN takes --shares N to make the plan, or --shard K/N to convert a share of it");
    return 2;
  }
  if (!levelText.empty() && !bmp && !png && !map && !levelOutputs) {
    Note(
        "--level levels the pictures of the run; give --bmp, --png or --map, or --level-outputs "
        "for levelled STP outputs");
    return 2;
  }
  if (levelOutputs && txt) {
    Note(
        "--level-outputs writes levelled STP files, whose header names the steps; a text table "
        "has no header to say so: leave out --txt");
    return 2;
  }
  const rastelo::Share share = shareText.empty() ? rastelo::Share{} : *ParseShare(shareText);
  // The pictures of every entry, by the ending of their names.
  rastelo::PictureSuffixes suffixes;
  if (bmp) suffixes.push_back(".bmp");
  if (png) suffixes.push_back(".png");
  if (map) suffixes.push_back(".map.png");
  // Lifetimes: their options, checked before any file is converted.
  rastelo::LifetimeRun lifetimeRun;
  if (lifetime || phasor) {
    const std::optional<std::string> problem = ParseLifetimeOptions(
        channelsText, gateText, harmonic, binning, threshold, calibrationText, lifetimeRun);
    if (problem) {
      Note(*problem);
      return 2;
    }
    if (!referenceName.empty()) {
      try {
        lifetimeRun.images.calibrations = {
            rastelo::CalibrationFromFile(referenceName, referenceLifetime, lifetimeRun.sums)};
      } catch (const rastelo::Error& error) {
        Note("--reference: " + std::string(error.what()));
        return 2;
      }
    }
    const bool calibrated = !lifetimeRun.images.calibrations.empty();
    using namespace std::string_literals;
    if (lifetime) {
      suffixes.push_back(std::string(rastelo::kTauSuffix));
      suffixes.push_back(std::string(rastelo::kDecaySuffix));
      if (map) suffixes.push_back(std::string(rastelo::kTauMapSuffix));
    }
    if (phasor) {
      suffixes.push_back(std::string(rastelo::kPhasorGSuffix));
      suffixes.push_back(std::string(rastelo::kPhasorSSuffix));
      if (calibrated) {
        suffixes.push_back(std::string(rastelo::kTauPhaseSuffix));
        suffixes.push_back(std::string(rastelo::kTauModulationSuffix));
      }
    }
  }
  if (gwy) suffixes.push_back(".gwy");
  rastelo::MapOptions mapOptions;
  if (!mapSizeText.empty()) mapOptions.size = rastelo::ParsePictureSize(mapSizeText);
  mapOptions.palette = *rastelo::FindPalette(paletteName);
  mapOptions.look.level = rastelo::ParseLevelling(levelText);
  mapOptions.look.levelCounts = levelCounts;
  mapOptions.look.range = rastelo::ParseColourRange(rangeText);
  // What levelling and range add to the pictures' options (none of either
  // adds nothing, so that plans made before levelling still fit).
  std::string lookOptions;
  if (!mapOptions.look.level.empty())
    lookOptions += " --level " + rastelo::LevellingText(mapOptions.look.level) +
                   (levelCounts ? " --level-counts" : "");
  if (mapOptions.look.range.kind != rastelo::ColourRangeKind::Full)
    lookOptions += " --range " + rastelo::ColourRangeText(mapOptions.look.range);
  rastelo::BatchSettings settings;
  settings.savepath = outputFolder;
  settings.outputKind = txt ? rastelo::OutputKind::TXT : rastelo::OutputKind::STP;
  settings.pictureSuffixes = suffixes;
  settings.viewSize = bmp || png ? viewSizeText : "";
  settings.pictureOptions = (map ? "--map-size " + (mapSizeText.empty() ? "1:1" : mapSizeText) +
                                       " --palette " + paletteName
                                 : "") +
                            (suffixes.empty() ? "" : lookOptions) +
                            (lifetime || phasor ? rastelo::LifetimeOptionsText(lifetimeRun) : "");
  // Levelled outputs change what every entry writes, pictures or not.
  if (levelOutputs) {
    settings.levelOutputs = mapOptions.look.level;
    settings.levelCounts = levelCounts;
  }
  settings.jobs = jobs;
  settings.update = update;

  // The entries of this run: a share of a plan made before, or a plan of
  // the whole list made now (its share with --shard).
  rastelo::BatchWork work;
  std::uint64_t listed = 0;
  try {
    if (!planFolder.empty() && !shareText.empty()) {
      work = rastelo::ReadPlanShare(
          {planFolder, share.k, share.n, settings, files, listName, nulSeparated}, &listed);
    } else {
      rastelo::Plan plan(settings);
      rastelo::ListIdentity identity{listName, nulSeparated, 0, 0,
                                     rastelo::ListFileStamp(listName)};
      for (const auto& file : files) {
        plan.Add(file);
        rastelo::HashEntry(identity, file);
      }
      identity.arguments = identity.entries;
      identity.argumentsHash = identity.hash;
      if (!listName.empty()) {
        rastelo::FileListReader list(listName, nulSeparated);
        while (auto entry = list.Next()) {
          plan.Add(*entry);
          rastelo::HashEntry(identity, *entry);
        }
      }
      plan.Finish(planShares > 0 ? planShares : share.n);
      if (planShares > 0) {
        rastelo::WritePlan(plan, planFolder, identity);
        Note("planned " + std::to_string(plan.size()) + " files (" + std::to_string(plan.Chains()) +
             " chains) into " + std::to_string(planShares) + " shares in " +
             rastelo::Printable(planFolder));
        return 0;
      }
      listed = plan.size();
      work = plan.Share(share.k);
    }
  } catch (const rastelo::Error& error) {
    Note(error.what());
    return 2;
  } catch (const std::bad_alloc&) {
    Note(
        "not enough memory to hold the list; split it into shorter lists, or raise the limit "
        "(ulimit -v)");
    return 2;
  }

  const std::string viewOption = bmp ? "--bmp" : "--png";
  std::unique_ptr<rastelo::ViewPictures> view;
  if (bmp || png) {
#ifdef RASTELO_PICTURES
    // Loaded now, so that a machine that cannot draw is found before any
    // file is converted.
    const rastelo::PictureSize size = *rastelo::ParsePictureSize(viewSizeText);
    try {
      view = rastelo::LoadViewPictures(size.width, size.height, mapOptions.look.level,
                                       mapOptions.look.levelCounts);
    } catch (const rastelo::Error& error) {
      Note(viewOption + ": " + error.what());
      return 2;
    }
#else
    Note(viewOption +
         ": this rastelo-convert was built without the viewer (RASTELO_GUI=OFF), so it cannot "
         "draw the viewer's pictures; build it with the viewer, or use --map");
    return 2;
#endif
  }
  rastelo::PictureMaker picture;
  if (!suffixes.empty())
    picture = [&](const std::string& input, const std::vector<std::string>& names) {
      std::string bmpName, pngName, mapName, tauMapName, gwyName;
      std::vector<std::string> lifetimeNames(names.size());
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (suffixes[k] == rastelo::kTauMapSuffix)
          tauMapName = names[k];
        else if (suffixes[k] == ".gwy")
          gwyName = names[k];
        else if (rastelo::IsLifetimeSuffix(suffixes[k]))
          lifetimeNames[k] = names[k];
        else
          (suffixes[k] == ".bmp" ? bmpName : suffixes[k] == ".png" ? pngName : mapName) = names[k];
      }
      // A photon file's GWY file holds its lifetimes too, when they are asked.
      const bool photons = (lifetime || phasor) && rastelo::HasArrivalTimes(input);
      if (!gwyName.empty() && !photons) {
        rastelo::LoadHooks hooks;
        hooks.illegalChannels = [](std::uint64_t) {};
        // Levelled as the STP outputs are, with --level-outputs only.
        rastelo::SaveFileAsGwy(input, gwyName, hooks,
                               levelOutputs ? mapOptions.look.level : rastelo::Levelling{},
                               levelCounts);
      }
      const bool lifetimes = !tauMapName.empty() || (photons && !gwyName.empty()) ||
                             std::any_of(lifetimeNames.begin(), lifetimeNames.end(),
                                         [](const std::string& n) { return !n.empty(); });
      if (lifetimes) {
        rastelo::LoadHooks hooks;
        hooks.illegalChannels = [](std::uint64_t) {};
        const rastelo::LifetimeWritten written =
            rastelo::WriteLifetimeOutputs(input, suffixes, lifetimeNames, lifetimeRun, hooks);
        if (!tauMapName.empty())
          SaveLifetimeMap(input, written.meanArrival, tauMapName, mapOptions);
        if (!gwyName.empty()) rastelo::SaveLifetimeGwy(input, gwyName, written);
      }
      if (view && (!bmpName.empty() || !pngName.empty())) view->Draw(input, bmpName, pngName);
      if (!mapName.empty()) {
        // The photon records on an illegal channel were counted by the
        // conversion already.
        rastelo::LoadHooks hooks;
        hooks.illegalChannels = [](std::uint64_t) {};
        rastelo::SaveMap(input, mapName, mapOptions, hooks);
      }
    };
  const std::size_t count = work.files.size();
  const std::string shareName = std::to_string(share.k) + "/" + std::to_string(share.n);
  const std::string ofShare = share.n > 1 ? " of share " + shareName : "";
  if (share.n > 1)
    Note("share " + shareName + ": " + std::to_string(count) + " of " + std::to_string(listed) +
         " files");
  else if (count == 0)
    Note("the file list names no files; nothing to convert");

  settings.picture = picture;

  std::optional<rastelo::ReportFile> report;
  if (!reportName.empty()) {
    try {
      report.emplace(reportName);
    } catch (const rastelo::Error& error) {
      Note("--report: " + std::string(error.what()));
      return 2;
    }
    if (report->Replaces()) {
      if (const std::string refusal = rastelo::ReportRefusal(reportName, work, settings, listName,
                                                             {{"--reference", referenceName}});
          !refusal.empty()) {
        Note("--report: " + refusal +
             ", which the report would replace; give it a name of its own");
        return 2;
      }
    }
  }
  Reporter reporter(count);
  const auto started = std::chrono::steady_clock::now();
  const auto results = rastelo::RunBatch(
      work, settings, [&](std::size_t position, const rastelo::BatchResult& result) {
        reporter.Finished(position, result);
      });
  reporter.Done();

  std::size_t upToDate = 0;
  for (const auto& result : results) upToDate += result.upToDate;
  if (upToDate > 0)
    Note(std::to_string(upToDate) + " of " + std::to_string(results.size()) + " files" + ofShare +
         " up to date, not converted again (--update)");
  // A report that cannot be written leaves the run without its record: the
  // status says so, after the failures are listed as always.
  bool reportLost = false;
  if (report) {
    try {
      for (const auto& result : results) report->Write(rastelo::ReportLine(result) + "\n");
      report->Write(rastelo::ReportSummary(results, share.n > 1 ? shareName : "",
                                           std::chrono::duration<double, std::milli>(
                                               std::chrono::steady_clock::now() - started)
                                               .count()) +
                    "\n");
      report->Commit();
    } catch (const rastelo::Error& error) {
      Note("--report: " + std::string(error.what()));
      reportLost = true;
    }
  }

  std::size_t failed = 0;
  for (const auto& result : results) failed += result.Failed();
  if (failed == 0) return reportLost ? 2 : 0;
  std::fprintf(stderr, "rastelo-convert: %zu of %zu files%s not converted:\n", failed,
               results.size(), ofShare.c_str());
  for (const auto& result : results)
    if (result.Failed()) std::fprintf(stderr, "  %s\n", Describe(result).c_str());
  return reportLost ? 2 : 1;
}
