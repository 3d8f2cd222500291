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

// Shown after the lines of FormatLines, which its first sentence continues. In this raw string,
// line breaks and spaces count as they stand, and a closing parenthesis directly followed by a
// double quote would end the text early.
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
  // The name is removed while both texts are still raw. After escaping, a name with control bytes
  // would no longer match the same name quoted in the message.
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
  // The count goes on a line of its own, whether the entry succeeded or failed. No line break
  // follows it, as the Reporter adds one when it prints.
  if (result.illegalChannels > 0)
    lines += "\n" + rastelo::Printable(result.file) + ": " +
             std::to_string(result.illegalChannels) + " photon records on an illegal channel";
  return lines;
}

class Reporter {
 public:
  // One slot per entry is made up front. The bar is used only when standard error is a terminal,
  // so that a log sent to a file is not filled with its control sequences.
  explicit Reporter(std::size_t total) : lines_(total), bar_(::isatty(STDERR_FILENO) != 0) {}

  // Prints the lines of all entries finished so far in list order, so the log
  // reads the same with any number of jobs.
  void Finished(std::size_t index, const rastelo::BatchResult& result) {
    // An up-to-date entry stores an empty text and does not leave its slot unset: an unset slot
    // counts as unfinished and would hold back every line after it.
    lines_[index] = result.upToDate ? "" : LogLines(result);
    ++count_;
    // The bar has to go before lines are printed, or the first of them would be appended to it; it
    // is drawn again below them.
    ClearBar();
    for (; next_ < lines_.size() && lines_[next_]; ++next_)
      if (!lines_[next_]->empty()) std::fprintf(stderr, "%s\n", lines_[next_]->c_str());
    DrawBar();
  }

  // Leaves a clean line for the notes and the list of failures that main prints next.
  void Done() { ClearBar(); }

 private:
  void DrawBar() {
    // A finished batch shows no bar. The same test covers an empty list, where 0 equals 0, and so
    // keeps the division below from dividing by zero.
    if (!bar_ || count_ == lines_.size()) return;
    constexpr int kWidth = 40;
    // Multiplied before dividing, since whole-number division would otherwise give 0 until the
    // end. With 3 of 8 entries done, 120 / 8 fills 15 of the 40 places.
    const int filled = static_cast<int>(count_ * kWidth / lines_.size());
    std::fprintf(stderr, "[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), count_, lines_.size());
    std::fflush(stderr);
  }
  void ClearBar() {
    // Goes back to the first column and erases to the end of the line.
    if (bar_) std::fputs("\r\033[K", stderr);
  }

  // Unset: the entry is not finished. Empty: it is finished and has nothing to say.
  std::vector<std::optional<std::string>> lines_;
  // The first entry not yet printed; the lines of all entries before it are out.
  std::size_t next_ = 0;
  // Entries finished in any order, so it can be ahead of next_ while lines are held back.
  std::size_t count_ = 0;
  bool bar_;
};

// "K/N" with 1 <= K <= N, both plain decimal numbers.
std::optional<rastelo::Share> ParseShare(const std::string& text) {
  // from_chars takes neither blanks nor a sign here and reports a number too large for unsigned,
  // so the checks below need to look only at what surrounds the digits.
  unsigned k = 0, n = 0;
  const char* const end = text.data() + text.size();
  auto [afterK, kError] = std::from_chars(text.data(), end, k);
  // The end is tested before the character is read, so "3" is turned down without reading past the
  // text.
  if (kError != std::errc() || afterK == end || *afterK != '/') return std::nullopt;
  auto [afterN, nError] = std::from_chars(afterK + 1, end, n);
  // The second number must use up the text, which rules out "3/8x". "0/8" fails on k < 1 and "9/8"
  // on k > n; "1/0" fails there too, so n needs no test of its own.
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
  // CLI11 takes an empty text from a check as approval and any other as the error. The parser is
  // the one main uses later, so a size that passes here can be parsed there.
  return rastelo::ParsePictureSize(text)
             ? std::string()
             : "must be WxH with whole numbers from 1 to " +
                   std::to_string(rastelo::kMaxPictureSide) + ", e.g. 1164x990";
}

// The names --palette takes, for its help and its check.
std::string PaletteNames() {
  // Read from the palette table, so that the help and the error message name the same palettes.
  std::string names;
  for (const auto& palette : rastelo::kPalettes)
    names += (names.empty() ? "" : ", ") + std::string(palette.name);
  return names;
}

// The text is passed as an argument and not as the format, so a percent sign in a file name is
// printed as it is.
void Note(const std::string& text) {
  std::fprintf(stderr, "rastelo-convert: %s\n", text.c_str());
}

// A problem found after the command line was read, before anything is
// converted: the program says what is wrong and exits with 2.
struct Usage {
  std::string note;
};

// ---- Parsing: the command line as read, and its checks ----

// The options as the command line gives them.
struct CommandLine {
  // What each entry writes.
  bool txt = false;
  bool bmp = false;
  bool png = false;
  bool gwy = false;
  bool map = false;
  std::string viewSizeText = rastelo::ViewSizeText();
  std::string mapSizeText;
  std::string paletteName = std::string(rastelo::Describe(rastelo::Palette::Viewer).name);
  // Levelling and the colour range.
  std::string levelText;
  bool levelOutputs = false;
  bool levelCounts = false;
  std::string rangeText = "full";
  // Lifetimes of photon files.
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
  // Where the outputs go, the list, and how the run goes.
  std::string outputFolder;
  unsigned jobs = 1;
  std::string listName;
  bool nulSeparated = false;
  std::string shareText;
  std::string planFolder;
  unsigned planShares = 0;
  bool update = false;
  std::string reportName;
  std::vector<std::string> files;

  bool Views() const { return bmp || png; }
  bool Lifetimes() const { return lifetime || phasor; }
};

// --txt and the pictures each entry gets; returns --map, which the map's
// options need.
CLI::Option* AddOutputOptions(CLI::App& app, CommandLine& line) {
  app.add_flag("--txt", line.txt, "Write text tables (NAME.txt) instead of STP files");
#ifdef RASTELO_PICTURES
  constexpr const char* kBmpHelp =
      "Also write NAME.bmp, the picture the viewer first shows of each file";
#else
  constexpr const char* kBmpHelp =
      "Also write NAME.bmp, the picture the viewer first shows of each file (not in this build, "
      "which has no viewer)";
#endif
  app.add_flag("--bmp", line.bmp, kBmpHelp);
  app.add_flag("--png", line.png, "Also write NAME.png, the same view as --bmp as a PNG picture");
  app.add_flag("--gwy", line.gwy,
               "Also write NAME.gwy, Gwyddion's own file of the image: extents in metres, "
               "heights in metres, counts as counts, every header value as metadata");
  app.add_option("--view-size", line.viewSizeText,
                 "Draw the views of --bmp and --png W x H pixels large (default " +
                     rastelo::ViewSizeText() + ", the viewer's view)")
      ->option_text("WxH")
      ->check(CheckPictureSize, "WxH");
  auto* mapFlag = app.add_flag(
      "--map", line.map,
      "Also write NAME.map.png, a 2-D map of each file with colour bar, scale bar and title");
  app.add_option("--map-size", line.mapSizeText,
                 "Scale the map's image into W x H pixels, keeping the aspect ratio of its "
                 "extents (default: one pixel per sample)")
      ->option_text("WxH")
      ->needs(mapFlag)
      ->check(CheckPictureSize, "WxH");
  app.add_option("--palette", line.paletteName,
                 "The map's colours: " + PaletteNames() + " (default viewer)")
      ->option_text("NAME")
      ->needs(mapFlag)
      ->check(
          [](const std::string& name) {
            return rastelo::FindPalette(name) ? std::string() : "must be one of " + PaletteNames();
          },
          "NAME");
  return mapFlag;
}

// --level and what it levels, and --range of the map's colours.
void AddLevelOptions(CLI::App& app, CommandLine& line, CLI::Option* mapFlag) {
  auto* levelOption =
      app.add_option("--level", line.levelText,
                     "Draw the pictures (--bmp, --png, --map) from heights levelled by STEPS, "
                     "e.g. plane,rows or " +
                         std::string(rastelo::kRecommendedLevelling) +
                         " (steps: plane, poly:DXxDY, rows[:median|median-diff|mean|line], "
                         "mask[:K|height=H], zero[:median|min]); the outputs stay as read")
          ->option_text("STEPS")
          ->check(rastelo::LevellingCheck());
  app.add_flag("--level-outputs", line.levelOutputs,
               "Write the STP outputs (and the GWY files of --gwy) from the levelled heights too, "
               "as doubles, with the steps in their header or metadata (not with --txt: a text "
               "table has no header to say so)")
      ->needs(levelOption);
  app.add_flag("--level-counts", line.levelCounts,
               "Level images of counts (SCALA counts, PT3) too; only heights are levelled "
               "otherwise")
      ->needs(levelOption);
  app.add_option("--range", line.rangeText,
                 "The heights the map's colours span: full (default), robust (all but " +
                     std::to_string(rastelo::kRobustShare * 100).substr(0, 3) +
                     " % at each end; a wedge marks an end that clips), or MIN:MAX in the "
                     "image's unit")
      ->option_text("RANGE")
      ->needs(mapFlag)
      ->check(rastelo::ColourRangeCheck());
}

// --lifetime, --phasor and the options of their sums and calibration.
void AddLifetimeOptions(CLI::App& app, CommandLine& line) {
  app.add_flag("--lifetime", line.lifetime,
               "PT3 files: also write NAME.tau.stp (mean arrival time, ns) and NAME.decay.txt "
               "(the whole-file decay)");
  app.add_flag("--phasor", line.phasor,
               "PT3 files: also write the phasor images NAME.g.stp and NAME.s.stp (and with a "
               "calibration the lifetimes NAME.tauphi.stp and NAME.taumod.stp)");
  app.add_option("--channels", line.channelsText,
                 "Lifetimes of the photons of these routing channels only, e.g. 1,2 (default all)")
      ->option_text("LIST");
  app.add_option("--gate", line.gateText,
                 "Lifetimes of the photons arriving FROM to TO ns after the pulse (default the "
                 "sync period)")
      ->option_text("FROM:TO");
  app.add_option("--harmonic", line.harmonic,
                 "The phasor's harmonic of the sync frequency (default 1)")
      ->option_text("N")
      ->transform(Decimal(1, 64));
  app.add_option("--binning", line.binning,
                 "Sum N x N pixels into one for the lifetimes (default 1)")
      ->option_text("N")
      ->transform(Decimal(1, 4096));
  app.add_option("--threshold", line.threshold,
                 "Pixels with fewer photons have no lifetime (0 in STP, holes in maps; default 1)")
      ->option_text("N");
  auto* referenceOption =
      app.add_option("--reference", line.referenceName,
                     "Calibrate the phasors with this PT3 file of known lifetime, measured on the "
                     "same set-up")
          ->option_text("FILE");
  app.add_option("--reference-lifetime", line.referenceLifetime,
                 "The reference's lifetime in ns (0: an instrument response; default 0)")
      ->option_text("NS")
      ->needs(referenceOption);
  app.add_option("--calibration", line.calibrationText,
                 "Calibrate the phasors with this phase (degrees) and modulation")
      ->option_text("PHASE,MODULATION")
      ->excludes(referenceOption);
}

// Where the outputs go, the list of files, shares and plans, --update,
// --report and the FILE arguments.
void AddRunOptions(CLI::App& app, CommandLine& line) {
  app.add_option("-o,--output", line.outputFolder,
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
  app.add_option("-j,--jobs", line.jobs,
                 "Convert N files in parallel (same results as one at a time)")
      ->option_text("N")
      ->transform(Decimal(1, 256));
  auto* fromList =
      app.add_option(
             "--files-from", line.listName,
             "Also convert the files named in LIST, one per line; - reads the standard input")
          ->option_text("LIST");
  app.add_flag("-0,--null", line.nulSeparated,
               "The names in LIST are separated by NUL bytes (find -print0)")
      ->needs(fromList);
  app.add_option("--shard", line.shareText,
                 "Convert only the K-th of N disjoint shares of the list (1 <= K <= N)")
      ->option_text("K/N")
      ->check(
          [](const std::string& text) {
            return ParseShare(text) ? std::string()
                                    : "must be K/N with whole numbers 1 <= K <= N, e.g. 3/8";
          },
          "K/N");
  auto* planOption =
      app.add_option("--plan", line.planFolder,
                     "With --shares N: plan the list once into N shares in the folder PLAN; "
                     "with --shard K/N: convert share K of that plan")
          ->option_text("PLAN");
  app.add_option("--shares", line.planShares, "The number of shares of the plan (--plan)")
      ->option_text("N")
      ->needs(planOption)
      ->transform(Decimal(1, 100000));
  app.add_flag("--update", line.update,
               "Skip files whose outputs exist and are not older than the file and its parameter "
               "file (like make or cp -u)");
  app.add_option(
         "--report", line.reportName,
         "Write one JSON line per file and a summary line to FILE (- for the standard output)")
      ->option_text("FILE")
      ->check(
          [](const std::string& name) {
            return name.empty() ? "must name a file (or - for the standard output)" : "";
          },
          "FILE");
  app.add_option("FILE", line.files, "Input files");
}

// Reads the command line into `line`. Returns the exit status when the
// program is done (--help, --version, a usage error the toolkit finds).
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line) {
  CLI::App app(
      "Converts scanning-probe images (SCALA, SCAN, AFM text, WSxM STP, PT3 photon "
      "files) to WSxM STP files or text tables.",
      "rastelo-convert");
  CLI::Option* const mapFlag = AddOutputOptions(app, line);
  AddLevelOptions(app, line, mapFlag);
  AddLifetimeOptions(app, line);
  AddRunOptions(app, line);
  app.footer(FormatLines() + Footer());
  app.set_version_flag("--version", "rastelo-convert " RASTELO_VERSION,
                       "Print the version and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return "rastelo-convert: " + std::string(error.what()) +
           "\nRun with --help for more information.\n";
  });
  try {
    app.parse(argc, argv);
    if (app.count("--view-size") > 0 && !line.Views())
      throw CLI::RequiresError("--view-size", "--bmp or --png");
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }
  return std::nullopt;
}

// The combinations of options that ask for nothing or for what cannot be.
void CheckCombinations(const CommandLine& line) {
  if (line.listName.empty() && line.files.empty())
    throw Usage{"nothing to convert: give FILE arguments or --files-from LIST"};
  if (!line.planFolder.empty() && (line.planShares == 0) == line.shareText.empty())
    throw Usage{
        "--plan PLAN takes --shares N to make the plan, or --shard K/N to convert a share of it"};
  if (!line.levelText.empty() && !line.Views() && !line.map && !line.levelOutputs)
    throw Usage{
        "--level levels the pictures of the run; give --bmp, --png or --map, or --level-outputs "
        "for levelled STP outputs"};
  if (line.levelOutputs && line.txt)
    throw Usage{
        "--level-outputs writes levelled STP files, whose header names the steps; a text table "
        "has no header to say so: leave out --txt"};
}

// ---- Planning: what the run writes, and the entries it converts ----

// What a picture of an entry is. Each is named by its suffix (PictureName);
// the lifetime outputs are written as the suffix says (lifetimeoutputs.h).
enum class PictureKind {
  ViewBmp,      // --bmp: the viewer's first view
  ViewPng,      // --png: the same view as PNG
  Map,          // --map: the 2-D map
  Lifetime,     // --lifetime, --phasor: a lifetime output of a photon file
  LifetimeMap,  // --lifetime --map: the map of the mean arrival time
  Gwy,          // --gwy: Gwyddion's file, with the lifetimes of a photon file
};

struct RunPicture {
  PictureKind kind;
  std::string_view suffix;
};

// The pictures of every entry, in the order of their suffixes.
std::vector<RunPicture> PicturesOf(const CommandLine& line, bool calibrated) {
  std::vector<RunPicture> pictures;
  if (line.bmp) pictures.push_back({PictureKind::ViewBmp, rastelo::kBmpSuffix});
  if (line.png) pictures.push_back({PictureKind::ViewPng, rastelo::kPngSuffix});
  if (line.map) pictures.push_back({PictureKind::Map, rastelo::kMapSuffix});
  if (line.lifetime) {
    pictures.push_back({PictureKind::Lifetime, rastelo::kTauSuffix});
    pictures.push_back({PictureKind::Lifetime, rastelo::kDecaySuffix});
    if (line.map) pictures.push_back({PictureKind::LifetimeMap, rastelo::kTauMapSuffix});
  }
  if (line.phasor) {
    pictures.push_back({PictureKind::Lifetime, rastelo::kPhasorGSuffix});
    pictures.push_back({PictureKind::Lifetime, rastelo::kPhasorSSuffix});
    if (calibrated) {
      pictures.push_back({PictureKind::Lifetime, rastelo::kTauPhaseSuffix});
      pictures.push_back({PictureKind::Lifetime, rastelo::kTauModulationSuffix});
    }
  }
  if (line.gwy) pictures.push_back({PictureKind::Gwy, rastelo::kGwySuffix});
  return pictures;
}

rastelo::PictureSuffixes SuffixesOf(const std::vector<RunPicture>& pictures) {
  rastelo::PictureSuffixes suffixes;
  for (const RunPicture& picture : pictures) suffixes.emplace_back(picture.suffix);
  return suffixes;
}

// The lifetimes' options, checked before any file is converted, and the
// calibration from a --reference file; the defaults without --lifetime and
// --phasor.
rastelo::LifetimeRun LifetimeRunOf(const CommandLine& line) {
  rastelo::LifetimeRun run;
  if (!line.Lifetimes()) return run;
  if (const std::optional<std::string> problem =
          ParseLifetimeOptions(line.channelsText, line.gateText, line.harmonic, line.binning,
                               line.threshold, line.calibrationText, run))
    throw Usage{*problem};
  if (!line.referenceName.empty()) {
    try {
      run.images.calibrations = {
          rastelo::CalibrationFromFile(line.referenceName, line.referenceLifetime, run.sums)};
    } catch (const rastelo::Error& error) {
      throw Usage{"--reference: " + std::string(error.what())};
    }
  }
  return run;
}

// How the maps are drawn, and how every picture is levelled and coloured.
rastelo::MapOptions MapOptionsOf(const CommandLine& line) {
  rastelo::MapOptions options;
  if (!line.mapSizeText.empty()) options.size = rastelo::ParsePictureSize(line.mapSizeText);
  options.palette = *rastelo::FindPalette(line.paletteName);
  options.look.level = rastelo::ParseLevelling(line.levelText);
  options.look.levelCounts = line.levelCounts;
  options.look.range = rastelo::ParseColourRange(line.rangeText);
  return options;
}

// What decides the pictures beside their suffixes and view size, as the
// options read: a plan made with other ones is refused. Levelling and range
// add nothing when there is none of either, so that plans made before them
// still fit.
std::string PictureOptionsText(const CommandLine& line, const rastelo::MapOptions& mapOptions,
                               const rastelo::LifetimeRun& lifetimes, bool pictures) {
  std::string text;
  if (line.map)
    text += "--map-size " + (line.mapSizeText.empty() ? "1:1" : line.mapSizeText) + " --palette " +
            line.paletteName;
  if (pictures) {
    if (!mapOptions.look.level.empty())
      text += " --level " + rastelo::LevellingText(mapOptions.look.level) +
              (line.levelCounts ? " --level-counts" : "");
    if (mapOptions.look.range.kind != rastelo::ColourRangeKind::Full)
      text += " --range " + rastelo::ColourRangeText(mapOptions.look.range);
  }
  if (line.Lifetimes()) text += rastelo::LifetimeOptionsText(lifetimes);
  return text;
}

// The batch's settings, but for its picture maker (made once the run is
// planned).
rastelo::BatchSettings SettingsOf(const CommandLine& line, const rastelo::PictureSuffixes& suffixes,
                                  const rastelo::MapOptions& mapOptions,
                                  const rastelo::LifetimeRun& lifetimes) {
  rastelo::BatchSettings settings;
  settings.savepath = line.outputFolder;
  settings.outputKind = line.txt ? rastelo::OutputKind::TXT : rastelo::OutputKind::STP;
  settings.pictureSuffixes = suffixes;
  settings.viewSize = line.Views() ? line.viewSizeText : "";
  settings.pictureOptions = PictureOptionsText(line, mapOptions, lifetimes, !suffixes.empty());
  // Levelled outputs change what every entry writes, pictures or not.
  if (line.levelOutputs) {
    settings.levelOutputs = mapOptions.look.level;
    settings.levelCounts = line.levelCounts;
  }
  settings.jobs = line.jobs;
  settings.update = line.update;
  return settings;
}

rastelo::Share ShareOf(const CommandLine& line) {
  return line.shareText.empty() ? rastelo::Share{} : *ParseShare(line.shareText);
}

// "K/N", as the messages and the report name a share.
std::string ShareName(rastelo::Share share) {
  return std::to_string(share.k) + "/" + std::to_string(share.n);
}

// " of share K/N" in the closing lines of a share of a batch.
std::string OfShare(rastelo::Share share) {
  return share.n > 1 ? " of share " + ShareName(share) : "";
}

// The entries of this run, and how many the whole list holds.
struct Planned {
  rastelo::BatchWork work;
  std::uint64_t listed = 0;
};

// The share of this task from the plan made before, checked against it.
Planned ReadShareOfPlan(const CommandLine& line, const rastelo::BatchSettings& settings,
                        rastelo::Share share) {
  Planned planned;
  planned.work = rastelo::ReadPlanShare(
      {line.planFolder, share.k, share.n, settings, line.files, line.listName, line.nulSeparated},
      &planned.listed);
  return planned;
}

// The plan of the whole list, the FILE arguments first, and the identity
// of that list.
rastelo::Plan PlanList(const CommandLine& line, const rastelo::BatchSettings& settings,
                       rastelo::ListIdentity& identity) {
  rastelo::Plan plan(settings);
  identity = {line.listName, line.nulSeparated, 0, 0, rastelo::ListFileStamp(line.listName)};
  for (const auto& file : line.files) {
    plan.Add(file);
    rastelo::HashEntry(identity, file);
  }
  identity.arguments = identity.entries;
  identity.argumentsHash = identity.hash;
  if (!line.listName.empty()) {
    rastelo::FileListReader list(line.listName, line.nulSeparated);
    while (auto entry = list.Next()) {
      plan.Add(*entry);
      rastelo::HashEntry(identity, *entry);
    }
  }
  return plan;
}

// The entries of this run: a share of a plan made before, or a plan of the
// whole list made now (its share with --shard). None when the run writes a
// plan (--plan PLAN --shares N), which it has done then.
std::optional<Planned> PlanRun(const CommandLine& line, const rastelo::BatchSettings& settings,
                               rastelo::Share share) {
  try {
    if (!line.planFolder.empty() && !line.shareText.empty())
      return ReadShareOfPlan(line, settings, share);
    rastelo::ListIdentity identity;
    rastelo::Plan plan = PlanList(line, settings, identity);
    plan.Finish(line.planShares > 0 ? line.planShares : share.n);
    if (line.planShares > 0) {
      rastelo::WritePlan(plan, line.planFolder, identity);
      Note("planned " + std::to_string(plan.size()) + " files (" + std::to_string(plan.Chains()) +
           " chains) into " + std::to_string(line.planShares) + " shares in " +
           rastelo::Printable(line.planFolder));
      return std::nullopt;
    }
    return Planned{plan.Share(share.k), plan.size()};
  } catch (const rastelo::Error& error) {
    throw Usage{error.what()};
  } catch (const std::bad_alloc&) {
    throw Usage{
        "not enough memory to hold the list; split it into shorter lists, or raise the limit "
        "(ulimit -v)"};
  }
}

// ---- The picture maker ----

// The drawing of the views of --bmp and --png, loaded before any file is
// converted, so that a machine that cannot draw is found first; none
// without them.
std::unique_ptr<rastelo::ViewPictures> LoadView(const CommandLine& line,
                                                const rastelo::MapOptions& mapOptions) {
  if (!line.Views()) return nullptr;
  const std::string option = line.bmp ? "--bmp" : "--png";
#ifdef RASTELO_PICTURES
  const rastelo::PictureSize size = *rastelo::ParsePictureSize(line.viewSizeText);
  try {
    return rastelo::LoadViewPictures(size.width, size.height, mapOptions.look.level,
                                     mapOptions.look.levelCounts);
  } catch (const rastelo::Error& error) {
    throw Usage{option + ": " + error.what()};
  }
#else
  (void)mapOptions;
  throw Usage{option +
              ": this rastelo-convert was built without the viewer (RASTELO_GUI=OFF), so it "
              "cannot draw the viewer's pictures; build it with the viewer, or use --map"};
#endif
}

// Hooks for reading a file again for its pictures: the photon records on an
// illegal channel were counted by the conversion already.
rastelo::LoadHooks QuietHooks() {
  rastelo::LoadHooks hooks;
  hooks.illegalChannels = [](std::uint64_t) {};
  return hooks;
}

// Draws the pictures of an entry (the run's PictureMaker), each kind its
// own way. Called from the worker threads, several at a time with -j.
class PictureWriter {
 public:
  PictureWriter(const CommandLine& line, const std::vector<RunPicture>& pictures,
                const rastelo::MapOptions& mapOptions, const rastelo::LifetimeRun& lifetimes,
                rastelo::ViewPictures* view)
      : pictures_(pictures),
        suffixes_(SuffixesOf(pictures)),
        lifetimesAsked_(line.Lifetimes()),
        gwyLevel_(line.levelOutputs ? mapOptions.look.level : rastelo::Levelling{}),
        gwyLevelCounts_(line.levelCounts),
        mapOptions_(mapOptions),
        lifetimes_(lifetimes),
        view_(view) {}

  void operator()(const std::string& input, const std::vector<std::string>& names) const {
    const Names named = Sort(names);
    // A photon file's GWY file holds its lifetimes too, when they are asked.
    const bool photons = lifetimesAsked_ && rastelo::HasArrivalTimes(input);
    if (!named.gwy.empty() && !photons) WriteGwy(input, named.gwy);
    if (!named.lifetimeMap.empty() || (photons && !named.gwy.empty()) || named.AnyLifetime())
      WriteLifetimes(input, named);
    if (view_ && (!named.bmp.empty() || !named.png.empty()))
      view_->Draw(input, named.bmp, named.png);
    if (!named.map.empty()) rastelo::SaveMap(input, named.map, mapOptions_, QuietHooks());
  }

 private:
  // An entry's picture names by kind (empty: not drawn by this entry); the
  // lifetime outputs' in the places of their suffixes, as
  // WriteLifetimeOutputs takes them.
  struct Names {
    std::string bmp, png, map, lifetimeMap, gwy;
    std::vector<std::string> lifetimes;

    bool AnyLifetime() const {
      return std::any_of(lifetimes.begin(), lifetimes.end(),
                         [](const std::string& name) { return !name.empty(); });
    }
  };

  Names Sort(const std::vector<std::string>& names) const {
    Names named;
    named.lifetimes.resize(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
      switch (pictures_[k].kind) {
        case PictureKind::ViewBmp:
          named.bmp = names[k];
          break;
        case PictureKind::ViewPng:
          named.png = names[k];
          break;
        case PictureKind::Map:
          named.map = names[k];
          break;
        case PictureKind::Lifetime:
          named.lifetimes[k] = names[k];
          break;
        case PictureKind::LifetimeMap:
          named.lifetimeMap = names[k];
          break;
        case PictureKind::Gwy:
          named.gwy = names[k];
          break;
      }
    }
    return named;
  }

  // The GWY file of an image, levelled as the STP outputs are, with
  // --level-outputs only.
  void WriteGwy(const std::string& input, const std::string& gwyName) const {
    rastelo::SaveFileAsGwy(input, gwyName, QuietHooks(), gwyLevel_, gwyLevelCounts_);
  }

  // The lifetime outputs of a photon file, and its lifetime map and GWY
  // file from them.
  void WriteLifetimes(const std::string& input, const Names& named) const {
    const rastelo::LifetimeWritten written =
        rastelo::WriteLifetimeOutputs(input, suffixes_, named.lifetimes, lifetimes_, QuietHooks());
    if (!named.lifetimeMap.empty())
      SaveLifetimeMap(input, written.meanArrival, named.lifetimeMap, mapOptions_);
    if (!named.gwy.empty()) rastelo::SaveLifetimeGwy(input, named.gwy, written);
  }

  std::vector<RunPicture> pictures_;
  rastelo::PictureSuffixes suffixes_;
  bool lifetimesAsked_;
  rastelo::Levelling gwyLevel_;
  bool gwyLevelCounts_;
  rastelo::MapOptions mapOptions_;
  rastelo::LifetimeRun lifetimes_;
  rastelo::ViewPictures* view_;  // none without --bmp and --png
};

// ---- The run and its summary ----

// What the run says before it converts: the share's part of the list, or
// that the list is empty.
void NoteShare(rastelo::Share share, std::size_t count, std::uint64_t listed) {
  if (share.n > 1)
    Note("share " + ShareName(share) + ": " + std::to_string(count) + " of " +
         std::to_string(listed) + " files");
  else if (count == 0)
    Note("the file list names no files; nothing to convert");
}

// The --report file, opened before anything is converted; none without
// --report. One that would replace a file of the run is refused.
std::unique_ptr<rastelo::ReportFile> OpenReport(const CommandLine& line,
                                                const rastelo::BatchWork& work,
                                                const rastelo::BatchSettings& settings) {
  if (line.reportName.empty()) return nullptr;
  std::unique_ptr<rastelo::ReportFile> report;
  try {
    report = std::make_unique<rastelo::ReportFile>(line.reportName);
  } catch (const rastelo::Error& error) {
    throw Usage{"--report: " + std::string(error.what())};
  }
  if (report->Replaces()) {
    if (const std::string refusal = rastelo::ReportRefusal(
            line.reportName, work, settings, line.listName, {{"--reference", line.referenceName}});
        !refusal.empty())
      throw Usage{"--report: " + refusal +
                  ", which the report would replace; give it a name of its own"};
  }
  return report;
}

// Converts the entries, with a line for each in list order.
std::vector<rastelo::BatchResult> Convert(const rastelo::BatchWork& work,
                                          const rastelo::BatchSettings& settings) {
  Reporter reporter(work.files.size());
  const auto results = rastelo::RunBatch(
      work, settings, [&](std::size_t position, const rastelo::BatchResult& result) {
        reporter.Finished(position, result);
      });
  reporter.Done();
  return results;
}

void NoteUpToDate(const std::vector<rastelo::BatchResult>& results, rastelo::Share share) {
  std::size_t upToDate = 0;
  for (const auto& result : results) upToDate += result.upToDate;
  if (upToDate > 0)
    Note(std::to_string(upToDate) + " of " + std::to_string(results.size()) + " files" +
         OfShare(share) + " up to date, not converted again (--update)");
}

// Writes the report's lines and summary; false, having said why, when it
// cannot: a report that cannot be written leaves the run without its
// record, and the status says so.
bool WriteReport(rastelo::ReportFile& report, const std::vector<rastelo::BatchResult>& results,
                 rastelo::Share share, std::chrono::steady_clock::time_point started) {
  try {
    for (const auto& result : results) report.Write(rastelo::ReportLine(result) + "\n");
    report.Write(rastelo::ReportSummary(results, share.n > 1 ? ShareName(share) : "",
                                        std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - started)
                                            .count()) +
                 "\n");
    report.Commit();
    return true;
  } catch (const rastelo::Error& error) {
    Note("--report: " + std::string(error.what()));
    return false;
  }
}

// Lists the failures again at the end; returns how many there were.
std::size_t ListFailures(const std::vector<rastelo::BatchResult>& results, rastelo::Share share) {
  std::size_t failed = 0;
  for (const auto& result : results) failed += result.Failed();
  if (failed == 0) return 0;
  std::fprintf(stderr, "rastelo-convert: %zu of %zu files%s not converted:\n", failed,
               results.size(), OfShare(share).c_str());
  for (const auto& result : results)
    if (result.Failed()) std::fprintf(stderr, "  %s\n", Describe(result).c_str());
  return failed;
}

// The closing lines of the run and the report, after the failures are
// listed as always; returns the exit status.
int Summarize(const std::vector<rastelo::BatchResult>& results, rastelo::Share share,
              rastelo::ReportFile* report, std::chrono::steady_clock::time_point started) {
  NoteUpToDate(results, share);
  const bool reportLost = report && !WriteReport(*report, results, share, started);
  const std::size_t failed = ListFailures(results, share);
  return reportLost ? 2 : failed > 0 ? 1 : 0;
}

// The run of a command line that was read: planned, then converted and
// summed up. Throws Usage before anything is converted.
int Run(const CommandLine& line) {
  CheckCombinations(line);
  const rastelo::Share share = ShareOf(line);
  const rastelo::LifetimeRun lifetimes = LifetimeRunOf(line);
  const std::vector<RunPicture> pictures = PicturesOf(line, !lifetimes.images.calibrations.empty());
  const rastelo::MapOptions mapOptions = MapOptionsOf(line);
  rastelo::BatchSettings settings = SettingsOf(line, SuffixesOf(pictures), mapOptions, lifetimes);

  const std::optional<Planned> planned = PlanRun(line, settings, share);
  if (!planned) return 0;
  const std::unique_ptr<rastelo::ViewPictures> view = LoadView(line, mapOptions);
  if (!pictures.empty())
    settings.picture = PictureWriter(line, pictures, mapOptions, lifetimes, view.get());
  NoteShare(share, planned->work.files.size(), planned->listed);
  const std::unique_ptr<rastelo::ReportFile> report = OpenReport(line, planned->work, settings);

  const auto started = std::chrono::steady_clock::now();
  const auto results = Convert(planned->work, settings);
  return Summarize(results, share, report.get(), started);
}

// Each job allocates in a malloc arena of its own: jobs that share one take
// turns at its lock for every block, which on small files costs all that a
// second job gains. But an arena reserves 64 MB of address space for good,
// so under a limit of the address space (ulimit -v) the jobs share one,
// lest a file fail even when it is retried alone.
void ShareArenasUnderAnAddressLimit() {
#ifdef M_ARENA_MAX
  if (rlimit space{}; getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (!rastelo::EnsureStandardStreams()) return 1;
  ShareArenasUnderAnAddressLimit();
  CommandLine line;
  if (const std::optional<int> status = ParseCommandLine(argc, argv, line)) return *status;
  try {
    return Run(line);
  } catch (const Usage& usage) {
    Note(usage.note);
    return 2;
  }
}
