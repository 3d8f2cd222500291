// The C++ half of the Python module `rastelo` (imported as rastelo._rastelo):
// the readers of the reader table, the STP and text writers and the batch
// conversion, with the interpreter lock released while they work. The
// package's __init__.py turns what these functions return into Image objects
// and Python exceptions; paths arrive as bytes (os.fsencode), so that any
// name the file system holds is read byte for byte.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/batch.h"
#include "app/plan.h"
#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/loadstp.h"
#include "heightmap/savegwy.h"
#include "heightmap/savestp.h"
#include "heightmap/stplayout.h"
#include "heightmap/texttable.h"
#include "processing/level.h"
#include "processing/lifetimes.h"
#include "processing/photonsums.h"
#include "readers/channelformat.h"
#include "readers/photonfile.h"
#include "readers/physicalscale.h"
#include "readers/readertable.h"

namespace py = pybind11;

namespace rastelo {
namespace {

// The exception that tells __init__.py why a file could not be read or
// written; it raises the Python exception of the right kind from it.
// Arguments: the message (bytes, without the file's own name) and the
// system's error number, or 0 when the reason did not come from the system.
struct FailureTag {};
py::exception<FailureTag>* failureType = nullptr;

// What went wrong in a call that ran without the interpreter lock; raised
// once the lock is back.
struct Outcome {
  enum Kind { None, Failure, OutOfMemory } kind = None;
  std::string message;
};

[[noreturn]] void Raise(const Outcome& outcome, const std::string& fileName) {
  if (outcome.kind == Outcome::OutOfMemory) {
    PyErr_SetString(PyExc_MemoryError, (Printable(fileName) + ": " + outcome.message).c_str());
    throw py::error_already_set();
  }
  // The readers and writers end a reason that came from the system with the
  // system's own text; that text names the error number (the longest match,
  // in case one text ends another).
  int systemError = 0;
  std::size_t matched = 0;
  for (int code = 1; code < 256; ++code) {
    const std::string_view text = std::strerror(code);
    if (text.size() > matched && outcome.message.ends_with(text) &&
        !text.starts_with("Unknown error")) {
      systemError = code;
      matched = text.size();
    }
  }
  PyErr_SetObject(failureType->ptr(),
                  py::make_tuple(py::bytes(outcome.message), systemError).ptr());
  throw py::error_already_set();
}

// A message that starts by quoting the file's own name would repeat the name
// the exception carries, so that quote is dropped; a message about another
// file (a parameter file, an output) keeps its name.
std::string WithoutOwnName(const std::string& fileName, std::string_view message) {
  const std::string own = '"' + Printable(fileName) + "\": ";
  if (message.starts_with(own)) message.remove_prefix(own.size());
  return std::string(message);
}

// Runs `work` and catches what it throws, as an Outcome.
template <typename Work>
Outcome Catching(const std::string& fileName, Work&& work) {
  try {
    work();
  } catch (const MemoryError& error) {
    return {Outcome::OutOfMemory, WithoutOwnName(fileName, error.what())};
  } catch (const std::bad_alloc&) {
    return {Outcome::OutOfMemory, "not enough memory"};
  } catch (const std::exception& error) {
    return {Outcome::Failure, WithoutOwnName(fileName, error.what())};
  }
  return {};
}

// The samples of a record as a numpy array of shape (SizeY, SizeX), row 1
// first, that owns the record's buffer: no sample is copied, and the buffer
// is freed with the last reference to the array.
template <typename T>
py::array AdoptSamples(THeightMap<T>& record) {
  using Samples = decltype(record.Data);
  auto samples = std::make_unique<Samples>(std::move(record.Data));
  const T* data = samples->data();
  py::capsule owner(samples.get(), [](void* p) { delete static_cast<Samples*>(p); });
  samples.release();
  return py::array_t<T>({static_cast<py::ssize_t>(record.SizeY), py::ssize_t{record.SizeX}}, data,
                        owner);
}

// A header value as Python shows it: a text as str. Single-precision numbers become the
// double of their shortest decimal, so that 0.05 reads 0.05.
// Texts of files are Latin-1, as the module's texts are everywhere: one byte
// is one character, so any byte string decodes.
py::str Latin1(std::string_view text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeLatin1(text.data(), static_cast<py::ssize_t>(text.size()), nullptr));
}

py::object HeaderObject(const HeaderValue::Value& value) {
  return std::visit(
      [](const auto& v) -> py::object {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          return Latin1(v);
        } else if constexpr (std::is_same_v<V, float>) {
          char text[32];
          const auto end = std::to_chars(text, text + sizeof text, v).ptr;
          double shortest = 0;
          std::from_chars(text, end, shortest);
          return py::float_(shortest);
        } else {
          return py::cast(v);
        }
      },
      value);
}

// The scale of samples to heights in metres, or None where they are no
// heights of a scale the file states (Image.scale).
py::object HeightScale(std::string_view unit, double scale) {
  return unit == "m" ? py::object(py::float_(scale)) : py::object(py::none());
}

// rastelo._rastelo.read: the image of a file as (fields, texts in metres,
// photon records on an illegal channel). `fields` holds the Image's fields
// under their names but the path and the extents, which __init__.py adds
// (the extents from the texts, and a bare number in metres where the texts
// are): it becomes the Image's own __dict__, so that a small file's read
// costs little beyond the reader's.
py::tuple Read(const std::string& fileName) {
  ReadResult read;
  std::uint64_t illegalChannels = 0;
  Outcome outcome;
  {
    py::gil_scoped_release unlocked;
    LoadHooks hooks;
    hooks.illegalChannels = [&](std::uint64_t count) { illegalChannels = count; };
    outcome = Catching(fileName, [&] {
      try {
        read = ReadByExtension({fileName, hooks, /*wantFields=*/true});
      } catch (const CannotRead& unreadable) {
        // The reason alone says more than the text the window shows.
        throw Error(unreadable.reason().empty() ? std::string(kCantReadFile) : unreadable.reason());
      }
    });
  }
  if (outcome.kind != Outcome::None) Raise(outcome, fileName);
  const ReaderEntry* entry = read.reader;
  LoadedRecord& record = read.record;
  const HeaderValues& values = read.fields;

  py::dict image;
  std::visit(
      [&](auto& data) {
        using Record = std::decay_t<decltype(data)>;
        if constexpr (!std::is_same_v<Record, std::monostate>) {
          image["data"] = AdoptSamples(data);
          image["minimum"] = data.Min;
          image["maximum"] = data.Max;
          image["x_text"] = Latin1(data.XWert);
          image["y_text"] = Latin1(data.YWert);
          image["z_text"] = Latin1(data.ZWert);
        }
      },
      record);
  // Built here, not by the package: a small file's read is mostly what
  // happens on this side of the call, and a dict made in C++ costs a tenth
  // of one made by a comprehension over tuples of bytes.
  py::dict metadata;
  for (const HeaderValue& value : values) metadata[Latin1(value.name)] = HeaderObject(value.value);
  image["metadata"] = metadata;
  image["kind"] = std::string(entry->format->name);
  image["samples"] = std::string(entry->format->samples);
  image["unit"] = SampleUnit(*entry->format, values);
  const PhysicalScale scale = ScaleOf(*entry, record);
  image["scale"] = HeightScale(scale.unit, scale.scale);
  image["offset"] = scale.offset;
  return py::make_tuple(image, entry->viewer == ViewerScaling::Metres, illegalChannels);
}

// rastelo._rastelo.read_all: every channel of a file of channels, each as
// read() gives an image (a tuple), its title and unit ahead of the file's metadata;
// a file of another kind is its one image.
py::list ReadAll(const std::string& fileName) {
  const ReaderEntry* entry = FindReaderOf(fileName);
  py::list images;
  if (!entry || !entry->format->channels) {
    images.append(Read(fileName));
    return images;
  }
  ChannelFile file;
  Outcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = Catching(fileName, [&] {
      try {
        file = entry->format->channels(fileName, ChannelChoice::All);
      } catch (const CannotRead& unreadable) {
        throw Error(unreadable.reason().empty() ? std::string(kCantReadFile) : unreadable.reason());
      }
    });
  }
  if (outcome.kind != Outcome::None) Raise(outcome, fileName);
  for (ImageChannel& channel : file.channels) {
    py::dict image;
    TSTPDouble& data = channel.samples;
    image["data"] = AdoptSamples(data);
    image["minimum"] = data.Min;
    image["maximum"] = data.Max;
    image["x_text"] = Latin1(data.XWert);
    image["y_text"] = Latin1(data.YWert);
    image["z_text"] = Latin1(data.ZWert);
    py::dict metadata;
    metadata[Latin1(kChannelTitleField)] = Latin1(channel.title);
    metadata[Latin1(kChannelUnitField)] = Latin1(channel.unit);
    for (const HeaderValue& value : file.metadata)
      metadata[Latin1(value.name)] = HeaderObject(value.value);
    image["metadata"] = metadata;
    image["kind"] = std::string(entry->format->name);
    image["samples"] = std::string(entry->format->samples);
    image["unit"] = channel.unit;
    // The samples are physical values in their unit as they stand.
    image["scale"] = HeightScale(channel.unit, 1.0);
    image["offset"] = 0.0;
    images.append(py::make_tuple(image, true, 0));
  }
  return images;
}

// rastelo._rastelo.write: writes a C-contiguous 2-D array of float64, int16,
// uint16 or int32 samples as an STP file (the writer of its dtype) or a text
// table, with the amplitude texts given. __init__.py has already refused
// what the formats cannot hold and chosen the dtype. `guess` is None or the
// extremes the samples had when they were read (their image's minimum and
// maximum): then the writer checks them in its one pass over the samples, as
// the C++ writers make one pass over a record whose extremes the reader
// found. Without a guess the extremes are found first, in a pass of their own.
template <typename T>
void WriteSamples(const std::string& fileName, const py::array& samples, const std::string& xWert,
                  const std::string& yWert, const std::string& zWert, bool text,
                  const py::object& guess, double zStep) {
  THeightMapView<T> view;
  view.ZStep = zStep;
  view.SizeY = static_cast<std::int32_t>(samples.shape(0));
  view.SizeX = static_cast<std::int32_t>(samples.shape(1));
  view.XWert = xWert;
  view.YWert = yWert;
  view.ZWert = zWert;
  view.Data = static_cast<const T*>(samples.data());
  bool guessed = false;
  if (!guess.is_none()) {
    try {
      std::tie(view.Min, view.Max) = guess.cast<std::pair<T, T>>();
      guessed = true;
    } catch (const py::cast_error&) {
      // Not extremes of this dtype: found in a pass of their own, then.
    }
  }
  Outcome outcome;
  bool finite = true;
  {
    py::gil_scoped_release unlocked;
    outcome = Catching(fileName, [&] {
      if (text) {
        SaveTextTable(fileName, view);
        return;
      }
      if constexpr (std::is_same_v<T, std::int32_t>) {
        WriteStp(fileName, view, StpFacts().WithGuessedExtremes());  // needs no guess
      } else if (guessed) {
        finite = WriteStp(fileName, view, StpFacts().WithGuessedExtremes()).finite;
      } else {
        const SampleExtremes<T> found = FindSampleExtremes(view.Data, view.Count());
        finite = found.finite;
        if (!finite) return;
        view.Min = found.min;
        view.Max = found.max;
        WriteStp(fileName, view);
      }
    });
  }
  if (!finite)
    throw py::value_error(
        "the samples hold NaN or infinite values, whose range an STP file cannot state "
        "(write_text writes them)");
  // Writers fail on amplitude texts that are no numbers, on memory and on
  // the file system.
  if (outcome.kind != Outcome::None) Raise(outcome, fileName);
}

void Write(const std::string& fileName, const py::array& samples, const std::string& xWert,
           const std::string& yWert, const std::string& zWert, bool text, const py::object& guess,
           double zStep) {
  if (samples.ndim() != 2 || !(samples.flags() & py::array::c_style) ||
      samples.shape(0) > INT32_MAX || samples.shape(1) > INT32_MAX)
    throw py::value_error(
        "the samples must be a C-contiguous 2-D array of at most 2^31 - 1 rows and columns");
  if (py::isinstance<py::array_t<double>>(samples))
    return WriteSamples<double>(fileName, samples, xWert, yWert, zWert, text, guess, zStep);
  if (py::isinstance<py::array_t<std::int16_t>>(samples))
    return WriteSamples<std::int16_t>(fileName, samples, xWert, yWert, zWert, text, guess, zStep);
  if (py::isinstance<py::array_t<std::uint16_t>>(samples))
    return WriteSamples<std::uint16_t>(fileName, samples, xWert, yWert, zWert, text, guess, zStep);
  if (py::isinstance<py::array_t<std::int32_t>>(samples))
    return WriteSamples<std::int32_t>(fileName, samples, xWert, yWert, zWert, text, guess, zStep);
  throw py::value_error("the samples must be float64, int16, uint16 or int32");
}

// What the command line says about an entry that failed, without the file's
// own name, or nothing when it converted.
std::optional<std::string> EntryError(const BatchResult& result) {
  if (!result.error.empty()) return WithoutOwnName(result.file, result.error);
  if (!result.entry.refusal.empty()) return result.entry.refusal;
  if (result.entry.readFailed)
    return CantReadText(result.entry.whyNotRead.empty()
                            ? std::string()
                            : WithoutOwnName(result.file, result.entry.whyNotRead));
  return std::nullopt;
}

// rastelo._rastelo.convert: the command line's batch; one (output, error,
// illegal channels) per entry, in list order.
py::list Convert(const std::vector<std::string>& files, const std::string& outputDir, bool text,
                 unsigned jobs) {
  std::vector<BatchResult> results;
  Outcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = Catching(outputDir, [&] {
      results = ConvertBatch(files, outputDir, text ? OutputKind::TXT : OutputKind::STP, jobs);
    });
  }
  if (outcome.kind != Outcome::None) Raise(outcome, outputDir);
  py::list entries;
  for (const BatchResult& result : results) {
    const std::optional<std::string> error = EntryError(result);
    entries.append(py::make_tuple(
        result.entry.output.empty() ? py::object(py::none()) : py::bytes(result.entry.output),
        error ? py::object(py::bytes(*error)) : py::object(py::none()), result.illegalChannels));
  }
  return entries;
}

// Why `text` cannot be the value of the STP header line `key` so that a
// reader finds it there as written, or nothing when it can. The writer would
// change such a text (a line break becomes a blank, a long text is cut), or
// the reader would take a piece of it for the value (what follows a colon) or
// for another line (a key).
std::optional<std::string> HeaderTextProblem(std::string_view key, std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return "it holds a line break";
  if (text.find(':') != std::string_view::npos)
    return "it holds a colon, and the value of a header line is what follows its last colon";
  for (const std::string_view other :
       {stp::kHeaderSize, stp::kXAmplitude, stp::kYAmplitude, stp::kZAmplitude, stp::kColumns,
        stp::kRows, stp::kDataType, stp::kHeaderEnd})
    if (text.find(other) != std::string_view::npos)
      return "it holds \"" + std::string(other) + "\", which marks a header line of its own";
  const std::size_t room = stp::kMaxLineLength - stp::kLineEnd.size() - stp::kKeyIndent.size() -
                           key.size() - std::string_view(": ").size();
  if (text.size() > room)
    return "it is longer than the " + std::to_string(room) + " bytes its header line has room for";
  return std::nullopt;
}

// rastelo._rastelo.header_text_problem: the same for the X, Y or Z
// amplitude ("x", "y", "z"), as text, or None.
py::object AmplitudeTextProblem(const std::string& axis, const py::bytes& text) {
  const std::string_view key = axis == "x"   ? stp::kXAmplitude
                               : axis == "y" ? stp::kYAmplitude
                                             : stp::kZAmplitude;
  const std::optional<std::string> problem = HeaderTextProblem(key, std::string_view(text));
  return problem ? py::object(py::str(*problem)) : py::object(py::none());
}

// rastelo._rastelo.unit_text: a length in metres as the writers state it.
std::string UnitText(double metres) {
  return FindEinheit(static_cast<float>(metres));
}

// rastelo._rastelo.level: a levelled copy of C-contiguous 2-D float64
// samples, and the steps' text in its shortest form. A levelling text that is
// none raises ValueError; no memory for the copy, MemoryError. The
// interpreter lock is released while the copy is levelled.
py::tuple Level(const py::array_t<double, py::array::c_style | py::array::forcecast>& samples,
                const std::string& steps) {
  Levelling levelling;
  try {
    levelling = ParseLevelling(steps);
  } catch (const LevelSyntaxError& error) {
    throw py::value_error(error.what());
  }
  if (samples.ndim() != 2) throw py::value_error("an image is 2-D (rows, columns)");
  const auto rows = samples.shape(0), columns = samples.shape(1);
  if (rows > INT32_MAX || columns > INT32_MAX)
    throw py::value_error("more than 2^31 - 1 rows or columns");
  py::array_t<double> levelled({rows, columns});
  {
    py::gil_scoped_release unlocked;
    LevelCopy(samples.data(), levelled.mutable_data(), static_cast<std::int32_t>(columns),
              static_cast<std::int32_t>(rows), levelling);
  }
  return py::make_tuple(levelled, LevellingText(levelling));
}

// rastelo._rastelo.range_text: the Z amplitude text that the reader of the
// format named `kind` states for samples from `min` to `max`, as bytes, or
// None where that text is the file's own.
py::object RangeText(const std::string& kind, double min, double max, bool metres) {
  for (const FormatDeclaration* format : Formats())
    if (format->name == kind) {
      if (!format->rangeText) return py::none();
      const std::optional<std::string> text = format->rangeText(min, max, metres);
      return text ? py::object(py::bytes(*text)) : py::object(py::none());
    }
  return py::none();
}

// rastelo._rastelo.write_gwy: a C-contiguous 2-D array as a Gwyddion file
// (heightmap/savegwy.h); texts and names are Latin-1 bytes.
template <typename T>
void WriteGwySamples(const std::string& fileName, const py::array& samples,
                     const GwyChannel& channel, double scale) {
  THeightMapView<T> view;
  view.SizeY = static_cast<std::int32_t>(samples.shape(0));
  view.SizeX = static_cast<std::int32_t>(samples.shape(1));
  view.Data = static_cast<const T*>(samples.data());
  Outcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = Catching(fileName, [&] { SaveGWY(fileName, channel, view, scale); });
  }
  if (outcome.kind != Outcome::None) Raise(outcome, fileName);
}

void WriteGwy(const std::string& fileName, const py::array& samples, double xReal, double yReal,
              const std::string& xyUnit, const std::string& zUnit, const std::string& title,
              const std::vector<std::pair<std::string, std::string>>& meta, double scale) {
  if (samples.ndim() != 2 || !(samples.flags() & py::array::c_style) ||
      samples.shape(0) > INT32_MAX || samples.shape(1) > INT32_MAX)
    throw py::value_error(
        "the samples must be a C-contiguous 2-D array of at most 2^31 - 1 rows and columns");
  GwyChannel channel;
  channel.xReal = xReal;
  channel.yReal = yReal;
  channel.xyUnit = xyUnit;
  channel.zUnit = zUnit;
  channel.title = title;
  channel.meta = meta;
  if (py::isinstance<py::array_t<double>>(samples))
    return WriteGwySamples<double>(fileName, samples, channel, scale);
  if (py::isinstance<py::array_t<std::int16_t>>(samples))
    return WriteGwySamples<std::int16_t>(fileName, samples, channel, scale);
  if (py::isinstance<py::array_t<std::uint16_t>>(samples))
    return WriteGwySamples<std::uint16_t>(fileName, samples, channel, scale);
  if (py::isinstance<py::array_t<std::int32_t>>(samples))
    return WriteGwySamples<std::int32_t>(fileName, samples, channel, scale);
  throw py::value_error("the samples must be float64, int16, uint16 or int32");
}

// rastelo._rastelo.formats: the reader table, one tuple per extension.
py::list FormatRows() {
  py::list rows;
  for (const ReaderEntry& entry : ReaderTable())
    rows.append(py::make_tuple(std::string(EndingText(entry)), std::string(entry.format->name),
                               std::string(entry.format->samples),
                               std::string(entry.format->companion)));
  return rows;
}

// rastelo._rastelo.format_examples: (format name, file name) of the example
// that `rastelo-gen examples` makes of each format, as declared; a format
// without one is listed with an empty file name (the module's tests fail on
// it).
py::list FormatExamples() {
  py::list rows;
  for (const FormatDeclaration* format : Formats())
    rows.append(py::make_tuple(std::string(format->name), std::string(format->example)));
  return rows;
}

// rastelo._rastelo.format_kinds: (format name, data kind) of each format,
// as declared ("double", "long", "word", "stp"): the module's tests derive
// the dtype and unit its images must have from it.
py::list FormatKinds() {
  py::list rows;
  for (const FormatDeclaration* format : Formats())
    rows.append(py::make_tuple(std::string(format->name), std::string(DataKindName(format->kind))));
  return rows;
}

// A vector as a numpy array of `shape` that owns it: nothing is copied.
template <typename T, typename Allocator>
py::array AdoptVector(std::vector<T, Allocator>&& values, std::vector<py::ssize_t> shape) {
  using Values = std::vector<T, Allocator>;
  auto owned = std::make_unique<Values>(std::move(values));
  const T* data = owned->data();
  py::capsule owner(owned.get(), [](void* p) { delete static_cast<Values*>(p); });
  owned.release();
  return py::array_t<T>(shape, data, owner);
}

// The lifetime options of the Python functions, as LifetimeOptions.
LifetimeOptions SumsOptions(std::uint64_t channels, double gateFrom, double gateTo, int harmonic,
                            int binning, int cubeBins, std::uint64_t cubeBudget) {
  LifetimeOptions options;
  options.channels = channels;
  options.gateFrom = gateFrom;
  options.gateTo = gateTo;
  options.harmonics = {harmonic};
  options.binning = binning;
  options.cubeBins = cubeBins;
  options.cubeBudget = cubeBudget;
  return options;
}

// Runs `read` on a photon file without the interpreter lock, and raises
// what it throws as the module's errors; a file no reader can read says so
// in the readers' own words.
template <typename Read>
void ReadPhotonsUnlocked(const std::string& fileName, Read&& read) {
  Outcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = Catching(fileName, [&] {
      try {
        read();
      } catch (const CannotRead& unreadable) {
        throw Error(unreadable.reason().empty() ? std::string(kCantReadFile) : unreadable.reason());
      }
    });
  }
  if (outcome.kind != Outcome::None) Raise(outcome, fileName);
}

// Reads a photon file with its sums.
PhotonFile ReadSums(const std::string& fileName, const LifetimeOptions& options,
                    std::uint64_t& illegalChannels) {
  PhotonFile file;
  ReadPhotonsUnlocked(fileName, [&] {
    LoadHooks hooks;
    hooks.illegalChannels = [&](std::uint64_t count) { illegalChannels = count; };
    file = ReadPhotonFile(fileName, options, hooks);
  });
  return file;
}

py::dict FileFacts(const PhotonFile& file, std::uint64_t illegalChannels) {
  py::dict facts;
  facts["x_text"] = py::bytes(file.counts.XWert);
  facts["y_text"] = py::bytes(file.counts.YWert);
  facts["resolution"] = file.sums->Layout().resolution;
  facts["sync_period"] = file.sums->Layout().syncPeriod;
  facts["columns"] = file.counts.SizeX;
  facts["rows"] = file.counts.SizeY;
  facts["illegal_channels"] = illegalChannels;
  return facts;
}

// rastelo._rastelo.read_lifetimes: the lifetime images of a photon file.
py::dict ReadLifetimes(const std::string& fileName, std::uint64_t channels, double gateFrom,
                       double gateTo, int harmonic, int binning, std::uint64_t threshold,
                       std::optional<std::pair<double, double>> calibration) {
  std::uint64_t illegalChannels = 0;
  PhotonFile file = ReadSums(
      fileName, SumsOptions(channels, gateFrom, gateTo, harmonic, binning, 0, 0), illegalChannels);
  LifetimeImages images;
  DecayCurve decay;
  {
    py::gil_scoped_release unlocked;
    LifetimeImageOptions options;
    options.threshold = threshold;
    if (calibration) options.calibrations = {{calibration->first, calibration->second}};
    images = MakeLifetimeImages(*file.sums, options);
    decay = WholeDecay(*file.sums);
  }
  const std::vector<py::ssize_t> shape{file.sums->Rows(), file.sums->Columns()};
  py::dict result = FileFacts(file, illegalChannels);
  result["counts"] = AdoptVector(std::move(images.counts), shape);
  result["mean"] = AdoptVector(std::move(images.meanArrival.values), shape);
  PhasorImages& phasor = images.phasors.front();
  result["g"] = AdoptVector(std::move(phasor.g.values), shape);
  result["s"] = AdoptVector(std::move(phasor.s.values), shape);
  result["tau_phase"] = AdoptVector(std::move(phasor.tauPhase.values), shape);
  result["tau_modulation"] = AdoptVector(std::move(phasor.tauModulation.values), shape);
  result["omega"] = phasor.omega;
  const auto steps = static_cast<py::ssize_t>(decay.time.size());
  result["decay_time"] = AdoptVector(std::move(decay.time), {steps});
  result["decay"] = AdoptVector(std::move(decay.photons), {steps});
  const auto [g, s] = WholePhasor(*file.sums, 0);
  result["whole_g"] = g;
  result["whole_s"] = s;
  return result;
}

// rastelo._rastelo.read_decays: the decay cube and the whole-file decay.
py::dict ReadDecays(const std::string& fileName, int bins, std::uint64_t channels, double gateFrom,
                    double gateTo, int binning, std::uint64_t budget) {
  std::uint64_t illegalChannels = 0;
  PhotonFile file = ReadSums(
      fileName, SumsOptions(channels, gateFrom, gateTo, 1, binning, bins, budget), illegalChannels);
  PhotonSums& sums = *file.sums;
  std::vector<double> binTimes;
  for (std::size_t b = 0; b <= sums.CubeBins(); ++b)
    binTimes.push_back(b < sums.CubeBins()
                           ? sums.CubeBinStart(b) * sums.Layout().resolution
                           : (sums.GateLow() + sums.GateWidth()) * sums.Layout().resolution);
  DecayCurve decay = WholeDecay(sums);
  py::dict result = FileFacts(file, illegalChannels);
  const py::ssize_t cubeBins = static_cast<py::ssize_t>(sums.CubeBins());
  result["cube"] = AdoptVector(std::move(sums.Cube()), {sums.Rows(), sums.Columns(), cubeBins});
  const auto edges = static_cast<py::ssize_t>(binTimes.size());
  result["bin_edges"] = AdoptVector(std::move(binTimes), {edges});
  const auto steps = static_cast<py::ssize_t>(decay.time.size());
  result["decay_time"] = AdoptVector(std::move(decay.time), {steps});
  result["decay"] = AdoptVector(std::move(decay.photons), {steps});
  return result;
}

// rastelo._rastelo.reference_calibration: (phase, modulation) from a
// reference file of lifetime `tau` ns.
std::pair<double, double> ReferenceCalibration(const std::string& fileName, double tau,
                                               std::uint64_t channels, double gateFrom,
                                               double gateTo, int harmonic) {
  CalibrationAtPeriod measured;
  ReadPhotonsUnlocked(fileName, [&] {
    measured = ReadReferenceCalibration(fileName, tau,
                                        SumsOptions(channels, gateFrom, gateTo, harmonic, 1, 0, 0));
  });
  return {measured.calibration.phase, measured.calibration.modulation};
}

}  // namespace
}  // namespace rastelo

PYBIND11_MODULE(_rastelo, m) {
  m.doc() = "The C++ half of the rastelo module; use the functions of `rastelo` instead.";
  m.attr("__version__") = RASTELO_VERSION;
  // Kept for the life of the process: the interpreter may end after static
  // destructors would have run.
  rastelo::failureType = new py::exception<rastelo::FailureTag>(m, "Failure");
  m.def("read", &rastelo::Read, py::arg("path"));
  m.def("read_all", &rastelo::ReadAll, py::arg("path"));
  m.def("write", &rastelo::Write, py::arg("path"), py::arg("samples"), py::arg("x_text"),
        py::arg("y_text"), py::arg("z_text"), py::arg("text"), py::arg("guess") = py::none(),
        py::arg("z_step") = 0.0);
  m.def("convert", &rastelo::Convert, py::arg("paths"), py::arg("output_dir"), py::arg("text"),
        py::arg("jobs"));
  m.def("formats", &rastelo::FormatRows);
  m.def("format_examples", &rastelo::FormatExamples);
  m.def("format_kinds", &rastelo::FormatKinds);
  m.def("range_text", &rastelo::RangeText, py::arg("kind"), py::arg("min"), py::arg("max"),
        py::arg("metres"));
  m.def("read_lifetimes", &rastelo::ReadLifetimes, py::arg("path"), py::arg("channels"),
        py::arg("gate_from"), py::arg("gate_to"), py::arg("harmonic"), py::arg("binning"),
        py::arg("threshold"), py::arg("calibration"));
  m.def("read_decays", &rastelo::ReadDecays, py::arg("path"), py::arg("bins"), py::arg("channels"),
        py::arg("gate_from"), py::arg("gate_to"), py::arg("binning"), py::arg("budget"));
  m.def("reference_calibration", &rastelo::ReferenceCalibration, py::arg("path"), py::arg("tau"),
        py::arg("channels"), py::arg("gate_from"), py::arg("gate_to"), py::arg("harmonic"));
  m.def("level", &rastelo::Level, py::arg("samples"), py::arg("steps"));
  m.attr("recommended_levelling") = std::string(rastelo::kRecommendedLevelling);
  m.def("write_gwy", &rastelo::WriteGwy, py::arg("path"), py::arg("samples"), py::arg("x_real"),
        py::arg("y_real"), py::arg("xy_unit"), py::arg("z_unit"), py::arg("title"), py::arg("meta"),
        py::arg("scale"));
  m.def("header_text_problem", &rastelo::AmplitudeTextProblem, py::arg("axis"), py::arg("text"));
  m.def(
      "unit_text", [](double metres) { return py::bytes(rastelo::UnitText(metres)); },
      py::arg("metres"));
}
