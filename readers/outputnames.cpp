#include "readers/outputnames.h"

#include "readers/readertable.h"

namespace rastelo {

std::string OutputName(const SplitFileName& split, DataKind kind, std::string_view savepath,
                       OutputKind outputKind) {
  std::string base = savepath.empty() ? split.Path + split.Name : JoinPath(savepath, split.Name);
  if (outputKind == OutputKind::TXT) return base + ".txt";
  switch (kind) {
    case DataKind::Double: {
      // Formats whose files of one measurement differ by extension only
      // keep it (readers/format.h, keepExtension).
      const ReaderEntry* reader = FindReaderByEnding(LowerCase(split.Extension));
      return base + (reader && reader->format->keepExtension ? split.Extension : "") + ".stp";
    }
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

std::string DerivedName(const std::string& file, std::string_view savepath,
                        std::string_view suffix) {
  const SplitFileName split = SplitName(file);
  const ReaderEntry* reader = FindReaderOf(file);
  if (!reader) return {};
  // An STP input is named as the STP output of a real-valued image would be.
  const DataKind kind = reader->kind == DataKind::Stp ? DataKind::Double : reader->kind;
  std::string name = OutputName(split, kind, savepath, OutputKind::STP);
  return name.replace(name.size() - std::string_view(".stp").size(), std::string::npos, suffix);
}

}  // namespace rastelo
