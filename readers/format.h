#pragma once
// What an input format says about itself, once, in its own reader's files:
// every list of formats (the reader table, the command line's help, the Add
// dialog's rows, the desktop's file types, the man page's list, the Python
// module's formats(), the sample files of the tests) is made from these
// declarations. docs/architecture.md ("Adding a format") says how a format
// is added.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "heightmap/headervalues.h"
#include "readers/imagechannels.h"
#include "readers/reader.h"

namespace rastelo {

// The data kind of a format decides the writer and the output name.
enum class DataKind { None, Double, Long, Word, Stp };
std::string_view DataKindName(DataKind kind);  // "none", "double", ...

// How the viewer scales an image of the format: its axis texts and height
// factor.
enum class ViewerScaling {
  Texts,   // amplitude texts shown as read, height factor 10
  Metres,  // amplitude texts are metres (AFM): unit texts, true aspect ratio
};

// The format's file type for desktops (a shared-mime-info type).
struct MimeDeclaration {
  std::string_view type;     // e.g. "application/x-scala-count-image"
  std::string_view comment;  // what a file manager calls it
  // Why the weights are chosen as they are, where it needs saying (written
  // as a comment beside the type).
  std::string_view note = {};
  int globWeight = 0;  // of the extensions' globs; 0: the default (50)
  // A text at the start of every file of the format, which tells it apart
  // from other files of its endings; empty when the ending alone decides.
  std::string_view magic = {};
  // The priority of `magic`, or of the numbered endings' start text
  // (FormatDeclaration::numberedStart) where there is no `magic`; 0 when
  // there is neither. 80 and above outweighs a conflict of globs in GIO.
  int magicPriority = 0;
};

// The format's own row in the Add dialog, after "Alle bekannten
// Dateitypen", or none.
struct DialogRow {
  int position = 0;             // 1, 2, ...: the rows' order; 0: no row of its own
  std::string_view label = {};  // "AFM Bilder": the row reads "AFM Bilder (*.plt)"
  // The extensions the row offers, when fewer than the format's (the SCALA
  // row has always offered the first channel's only).
  std::span<const std::string_view> extensions = {};
};

// The numbered endings: every ending of three digits, as a glob (the file
// types, the Add dialog) and as the help and the man page write them.
inline constexpr std::string_view kNumberedGlob = ".[0-9][0-9][0-9]";
inline constexpr std::string_view kNumberedText = ".000\u2013.999";
// Whether a lower-case extension (with its ".") is a numbered ending.
bool IsNumberedEnding(std::string_view extension);

struct FormatDeclaration {
  std::string_view name;  // e.g. "SCALA count image"
  // The name in the plural, where it is not the name with an "s" (the
  // prose lists of the man pages and the packages' descriptions).
  std::string_view plural = {};
  std::span<const std::string_view> extensions;  // lower case, with the "."
  DataKind kind;
  Reader read;               // the contract of readers/reader.h
  std::string_view samples;  // what its image holds, e.g. "photon counts"
  // The unit of the samples (Python's Image.unit): "m", "counts", or none;
  // `unitOf`, where set, decides it from the header values instead.
  std::string_view unit = {};
  std::string (*unitOf)(std::span<const HeaderValue> fields) = nullptr;
  // The Z amplitude text its reader states for samples from `min` to `max`
  // (the finite ones; `metres`: samples in the unit "m"), or nullopt where
  // that text is the file's own rather than their range; nullptr where it
  // always is (an AFM file's Z range). What an image of other samples states
  // (Python's dataclasses.replace).
  std::optional<std::string> (*rangeText)(double min, double max, bool metres) = nullptr;
  ViewerScaling viewer = ViewerScaling::Texts;
  // Its records carry the photons' arrival times: the reader feeds
  // LoadHooks::photons (lifetime images).
  bool photons = false;
  // Formats of several channels (or one with a physical unit): every
  // channel of a file, or only the first (readers/imagechannels.h); `read`
  // gives the first. Python's read_all reads them all.
  ChannelFile (*channels)(const std::string& fileName, ChannelChoice choice) = nullptr;
  std::string_view companion = {};  // extension of the parameter file read with it, or empty
  // The output keeps the input's extension (a.top gives a.top.stp), as the
  // integer kinds' outputs do: a measurement's channels (a.top, a.cur)
  // differ by extension only, and a.gwy must not meet the GWY output a.gwy.
  bool keepExtension = false;
  // It also takes the numbered endings (kNumberedText: a capture series
  // x.000, x.001, ...), of the files that start with this text; empty: it
  // does not. A numbered file of other content is of no format, as a file
  // of an unknown ending is. The lists show the endings once, as a pattern.
  // The desktop's file types know these files by this text alone (MIME
  // magic at mime.magicPriority, with no glob): in shared-mime-info a glob
  // that is the only one to match decides without the file's contents, so
  // a glob of the numbered endings would give any x.001 this format's type.
  std::string_view numberedStart = {};
  MimeDeclaration mime = {};
  DialogRow dialog = {};
  // The entry of the man page's list of input formats (roff, after the
  // line that names the extensions).
  std::string_view manual = {};
  // The kind of `rastelo-gen` that makes sample files of the format, and
  // the name of its example in examples/ (without extension).
  std::string_view generator = {};
  std::string_view example = {};
};

// Every format Rastelo reads, in the order of the reader table.
std::span<const FormatDeclaration* const> Formats();

// The unit of a format's samples, given the header values they were read
// with.
std::string SampleUnit(const FormatDeclaration& format, std::span<const HeaderValue> fields);

}  // namespace rastelo
