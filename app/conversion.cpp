#include "app/conversion.h"

#include <filesystem>
#include <system_error>
#include <type_traits>

#include "heightmap/errors.h"
#include "heightmap/savestp.h"
#include "heightmap/texttable.h"

namespace rastelo {

namespace {

void WriteSTP(const std::string& output, LoadedRecord& record) {
  std::visit(
      [&](auto& data) {
        using Record = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<Record, TSTPDouble>) SaveSTP_Double(output, data);
        if constexpr (std::is_same_v<Record, TSTPWord>) SaveSTP_Word(output, data);
        if constexpr (std::is_same_v<Record, TSCA>) SaveSTP_Word(output, TakeOver(std::move(data)));
        if constexpr (std::is_same_v<Record, TSTPLong>) SaveSTP_Long(output, data);
      },
      record);
}

void WriteText(const std::string& output, LoadedRecord& record) {
  std::visit(
      [&](auto& data) {
        using Record = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<Record, std::monostate>)
          SaveEmptyTextFile(output);
        else if constexpr (std::is_same_v<Record, TSCA>)
          SaveTextTable(output, TakeOver(std::move(data)));
        else
          SaveTextTable(output, data);
      },
      record);
}

// An entry of unknown kind named x.txt would otherwise be replaced by its own
// (empty) text table.
void RefuseToOverwriteInput(const std::string& input, const std::string& output) {
  std::error_code error;
  if (std::filesystem::equivalent(input, output, error))
    ThrowFileError(output, "the output would replace the input file itself");
}

}  // namespace

OutputKind OutputKindFromIndex(int saveasIndex) {
  return saveasIndex == 0 || saveasIndex == -1 ? OutputKind::STP : OutputKind::TXT;
}

std::string OutputName(const SplitFileName& split, DataKind kind, std::string_view savepath,
                       OutputKind outputKind) {
  std::string base = savepath.empty() ? split.Path + split.Name : JoinPath(savepath, split.Name);
  if (outputKind == OutputKind::TXT) return base + ".txt";
  switch (kind) {
    case DataKind::Double:
      return base + ".stp";
    // The channels of one SCALA measurement share their base name, so the
    // integer kinds keep their extension: a.tf0 gives a.tf0.stp.
    case DataKind::Word:
    case DataKind::Long:
      return base + split.Extension + ".stp";
    case DataKind::Stp:
    case DataKind::None:
      break;
  }
  return {};
}

EntryResult ConvertEntry(const std::string& fileName, std::string_view savepath,
                         OutputKind outputKind, const LoadHooks& hooks) {
  const SplitFileName split = SplitName(fileName);
  const ReaderEntry* reader = FindReader(split.Extension);
  EntryResult result;
  LoadedRecord record;
  if (reader) {
    result.kind = reader->kind;
    if (!reader->load(fileName, hooks, record)) {
      result.readFailed = true;
      return result;
    }
  }
  std::string output = OutputName(split, result.kind, savepath, outputKind);
  if (output.empty()) return result;
  RefuseToOverwriteInput(fileName, output);
  if (outputKind == OutputKind::STP)
    WriteSTP(output, record);
  else
    WriteText(output, record);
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
  auto message = [&](std::string_view text, std::string_view caption, MessageIcon icon) {
    if (hooks.message) hooks.message(text, caption, icon);
  };

  status("Working...");
  const std::size_t count = filelist.size();
  for (std::size_t n = 0; n < count; ++n) {
    status("Working...");
    progress(static_cast<int>((n + 1) * 100 / count));
    hooks.load.Yield();
    if (ConvertEntry(filelist[n], savepath, outputKind, hooks.load).readFailed)
      message("Cant read file", "Error", MessageIcon::Error);
  }
  status("Ready...");
  message("Convertierung beendet", "Message", MessageIcon::None);
  progress(0);
}

}  // namespace rastelo
