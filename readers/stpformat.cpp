#include "readers/stpformat.h"

#include <optional>
#include <string>
#include <variant>

#include "heightmap/errors.h"
#include "heightmap/findeinheit.h"
#include "heightmap/inputfile.h"
#include "heightmap/loadstp.h"
#include "heightmap/stplayout.h"

namespace rastelo {

ReadResult ReadSTP(const ReadRequest& request) {
  ReadResult result;
  std::string whyNot;
  // Load_STP returns false only for a file it cannot open: said as every
  // image reader says it.
  if (!Load_STP(request.path, result.record.emplace<TSTPDouble>(), &whyNot,
                request.wantFields ? &result.fields : nullptr))
    ThrowCannotOpen(request.path, WithoutFileName(request.path, whyNot));
  return result;
}

namespace {

constexpr std::string_view kStpExtensions[] = {".stp"};

// Heights in metres when floating-point samples have a Z amplitude that is
// a length (the reader gives them in metres), else raw values.
std::string StpUnit(std::span<const HeaderValue> fields) {
  const std::string* type = nullptr;
  const std::string* z = nullptr;
  for (const HeaderValue& value : fields) {
    if (value.name == stp::kDataType) type = std::get_if<std::string>(&value.value);
    if (value.name == stp::kZAmplitude) z = std::get_if<std::string>(&value.value);
  }
  return type && z && SampleLengthPower(*type, *z) ? "m" : "";
}

}  // namespace

const FormatDeclaration kStpFormat{
    .name = "WSxM STP file",
    .extensions = kStpExtensions,
    .kind = DataKind::Stp,
    .read = ReadSTP,
    .samples = "heights",
    .unitOf = StpUnit,
    // Heights in metres state their range, as the reader does (loadstp).
    .rangeText = [](double min, double max, bool metres) -> std::optional<std::string> {
      if (!metres) return std::nullopt;
      return LengthCaption(max - min);
    },
    .mime = {.type = "application/x-wsxm-stp",
             .comment = "WSxM STP image",
             .note = "\".stp\" is also the ending of STEP CAD models. Our glob weighs less\n"
                     "than theirs, so that a file of the ending is ours only by its start\n"
                     "text, whose priority is above that of any other type's.",
             .globWeight = 40,
             .magic = "WSxM file copyright",
             .magicPriority = 90},
    .dialog = {.position = 4, .label = "WSxM Bilder"},
    .manual =
        "WSxM STP file. An STP input is never written over: without\n.B \\-\\-txt\n"
        "nothing is written for it.",
    .generator = "stp",
    .example = "wsxm.stp",
};

}  // namespace rastelo
