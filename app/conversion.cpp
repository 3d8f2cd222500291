#include "app/conversion.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <type_traits>
#include <utility>

#include "heightmap/errors.h"
#include "heightmap/fileidentity.h"
#include "heightmap/lengthtext.h"
#include "heightmap/savestp.h"
#include "heightmap/texttable.h"
#include "readers/physicalscale.h"

namespace rastelo {

namespace {

void WriteSTP(const std::string& output, LoadedRecord& record) {
  std::visit(
      [&](auto& data) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(data)>, std::monostate>)
          WriteStp(output, data);
      },
      record);
}

// A levelled output is a file of doubles, whatever the input's samples.
// Heights are written as every double file is: in metres, on extents in
// metres, so the step of integer heights (SCALA topography, SCAN) is applied
// here. Values without a length (counts levelled on request) keep the
// input's extents and are written in "a.u.", as their integer files are.
// The record as read is spent: doubles are levelled where they are.
void WriteLevelledSTP(const std::string& output, const ReaderEntry& reader, LoadedRecord& record,
                      const Levelling& steps) {
  const PhysicalScale scale = ScaleOf(reader, record);
  const std::string stepsText = LevellingText(steps);
  const StpFacts facts = StpFacts().WithLevelling(stepsText);
  std::visit(
      [&](auto& data) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(data)>, std::monostate>) {
          TSTPDouble levelled = Levelled(std::move(data), steps);
          data = {};  // one copy of the image at a time
          if (scale.unit != "m" || !scale.xExtent || !scale.yExtent) {
            WriteStp(output, levelled, facts.WithValueUnit("a.u."));
            return;
          }
          if (scale.scale != 1) {
            for (double& height : levelled.Data) height *= scale.scale;
            UpdateExtremes(levelled);
          }
          levelled.XWert = ShortestText(*scale.xExtent);
          levelled.YWert = ShortestText(*scale.yExtent);
          WriteStp(output, levelled, facts);
        }
      },
      record);
}

void WriteText(const std::string& output, LoadedRecord& record) {
  std::visit(
      [&](auto& data) {
        using Record = std::decay_t<decltype(data)>;
        // Chosen at compile time, so SaveTextTable is never instantiated for std::monostate, which
        // a record still holds when no reader filled it.
        if constexpr (std::is_same_v<Record, std::monostate>)
          SaveEmptyTextFile(output);
        else
          SaveTextTable(output, data);
      },
      record);
}

// Why an entry may not write `output`, or an empty text when it may.
std::string Refusal(const std::string& input, const std::string& output, DataKind kind,
                    const EntryRules& rules) {
  const std::string target = FileIdentity(output);
  // An entry of unknown kind named x.txt would otherwise be replaced by its
  // own (empty) text table.
  if (target == FileIdentity(input)) return "the output would replace the input file itself";
  // RunConversion puts the entry's own input in this map too, so the test above must come first
  // for its more exact message.
  if (auto replaced = rules.inputs.find(target); replaced != rules.inputs.end())
    return "the output \"" + Printable(output) + "\" would replace the input \"" +
           Printable(replaced->second) + "\" of this run";
  // Only text output gets here with this kind, as its STP name is empty. Known kinds may replace
  // an existing file that is no input.
  if (kind == DataKind::None && std::filesystem::exists(output))
    return "not a file type Rastelo reads, and the file \"" + Printable(output) +
           "\" exists: it is not replaced by an empty text table";
  return {};
}
}  // namespace

OutputKind OutputKindFromIndex(int saveasIndex) {
  return saveasIndex == 0 || saveasIndex == -1 ? OutputKind::STP : OutputKind::TXT;
}

// The base class is initialised before the member, so AboutFile reads fileName before it is moved
// from.
EntryError::EntryError(std::string fileName, std::string_view message)
    : Error(AboutFile(fileName, message)), file(std::move(fileName)) {}

std::map<std::string, std::string> InputIdentities(const std::vector<std::string>& files) {
  std::map<std::string, std::string> identities;
  // emplace keeps the first entry, so a file listed twice is reported under its first spelling.
  for (const auto& file : files) identities.emplace(FileIdentity(file), file);
  return identities;
}

EntryResult ConvertEntry(const std::string& fileName, std::string_view savepath,
                         OutputKind outputKind, const LoadHooks& hooks, const EntryRules& rules,
                         bool writeOutput) {
  const SplitFileName split = SplitName(fileName);
  const ReaderEntry* reader = FindReaderOf(fileName);
  EntryResult result;
  // A folder is refused with the ways to name its files. Of a known kind
  // (a folder named x.stp), its reader finds it no file, and only then is
  // it asked whether it is a folder: an entry's every look at the file
  // system is paid once per file of a batch, and on a network file system
  // each is a round trip to the server.
  struct stat status;
  auto refusedAsFolder = [&] {
    if (!rules.refuseUnknownKinds || ::stat(fileName.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
      return false;
    result.refusal = std::string(kFolderRefusal);
    return true;
  };
  if (rules.refuseUnknownKinds && !reader) {
    const bool exists = ::stat(fileName.c_str(), &status) == 0;
    const int error = errno;
    if (exists && S_ISDIR(status.st_mode)) result.refusal = std::string(kFolderRefusal);
    // A folder's contents named with DIR/* hold the images' parameter files
    // too: they are read with their images.
    else if (!IsParameterFileExtension(split.Extension))
      result.refusal = "not a file type Rastelo reads";
    else if (exists)
      result.parameterFile = true;
    else
      result.refusal =
          std::string("a parameter file that cannot be found: ") + std::strerror(error);
    return result;
  }
  if (reader) result.kind = reader->kind;
  std::string output = OutputName(split, result.kind, savepath, outputKind);
  if (!output.empty() && rules.checkOutputs) {
    result.refusal = Refusal(fileName, output, result.kind, rules);
    if (!result.refusal.empty()) return result;
  }

  try {
    LoadedRecord record;
    if (reader) try {
        record = ReadWith(*reader, {fileName, hooks}).record;
      } catch (const CannotRead& unreadable) {
        if (refusedAsFolder()) return result;
        result.readFailed = true;
        result.whyNotRead = unreadable.reason();
        return result;
      } catch (const Error&) {
        if (refusedAsFolder()) return result;
        throw;
      }
    std::visit(
        [&](const auto& data) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(data)>, std::monostate>)
            result.samples = std::uint64_t(data.SizeX) * std::uint64_t(data.SizeY);
        },
        record);
    if (output.empty()) return result;
    if (writeOutput) {  // else a later entry writes it
      const bool level = outputKind == OutputKind::STP && !rules.level.empty() && reader &&
                         LevelsKind(reader->kind, rules.levelCounts);
      if (level)
        WriteLevelledSTP(output, *reader, record, rules.level);
      else if (outputKind == OutputKind::STP)
        WriteSTP(output, record);
      else
        WriteText(output, record);
    }
  } catch (const std::bad_alloc&) {
    // Sample memory says which image it was; any other allocation at least
    // says that memory ran out.
    throw MemoryError("not enough memory");
  }
  result.output = std::move(output);
  return result;
}

void RunConversion(std::vector<std::string> filelist, std::string_view savepath,
                   OutputKind outputKind, const RunHooks& hooks) {
  auto status = [&](std::string_view text) {
    if (hooks.status) hooks.status(text);
  };
  auto progress = [&](int percent) {
    if (hooks.progress) hooks.progress(percent);
  };
  auto message = [&](std::string_view text, MessageKind kind) {
    if (hooks.message) hooks.message(text, kind);
  };

  status("Working...");
  const std::size_t count = filelist.size();
  EntryRules rules;
  rules.inputs = InputIdentities(filelist);
  for (std::size_t n = 0; n < count; ++n) {
    status("Working...");
    progress(static_cast<int>((n + 1) * 100 / count));
    hooks.load.Yield();
    EntryResult result;
    try {
      result = ConvertEntry(filelist[n], savepath, outputKind, hooks.load, rules);
    } catch (const std::exception& error) {
      throw EntryError(filelist[n], error.what());
    }
    if (result.readFailed) message(kCantReadFile, MessageKind::Error);
    if (!result.refusal.empty())
      message(Printable(filelist[n]) + ": " + result.refusal, MessageKind::Error);
  }
  status("Ready...");
  message("Convertierung beendet", MessageKind::Notice);
  progress(0);
}

}  // namespace rastelo
