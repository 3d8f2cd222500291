/*
 * Turns batch results into single-line JSON texts and returns them as strings, leaving the writing
 * to the caller. An entry's status and error text are derived from its result first, then put into
 * its line. The summary counts the same results under the same precedence.
 */
#include "app/report.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace rastelo {

namespace {

std::string Dump(const nlohmann::json& value) {
  // Indent -1 keeps the object on one line, and text beyond ASCII is not escaped. Without the
  // replace handler, dump would throw on a name that is not valid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json NameOrNull(const std::string& name) {
  return name.empty() ? nlohmann::json() : nlohmann::json(name);
}

// Milliseconds to the microsecond, so that lines stay short.
double Rounded(double milliseconds) {
  // 12.34567 becomes 12345.67, rounds to 12346 and gives 12.346.
  return std::round(milliseconds * 1000) / 1000;
}

}  // namespace

std::string_view ReportStatus(const BatchResult& result) {
  if (result.upToDate) return "up to date";
  return result.Failed() ? "failed" : "converted";
}

std::string ReportError(const BatchResult& result) {
  if (!result.Failed()) return {};
  // The first reason that applies wins: the entry's own error, then a refusal, then a failed read;
  // a picture error is what remains.
  if (!result.error.empty()) return result.error;
  if (!result.entry.refusal.empty()) return result.entry.refusal;
  if (result.entry.readFailed)
    return result.entry.whyNotRead.empty() ? "Cant read file"
                                           : "Cant read file: " + result.entry.whyNotRead;
  return "no picture: " + result.pictureError;
}

std::string ReportLine(const BatchResult& result) {
  nlohmann::json line = {
      {"input", result.file},
      {"output", NameOrNull(result.entry.output)},
      {"kind", DataKindName(result.entry.kind)},
      {"samples", result.entry.samples},
      {"bytes", result.bytes},
      {"milliseconds", Rounded(result.milliseconds)},
      {"status", ReportStatus(result)},
      {"error", NameOrNull(ReportError(result))},
  };
  // "picture" is the first picture (--bmp before --png before --map),
  // "pictures" all of them.
  if (!result.pictures.empty() || !result.pictureError.empty()) {
    // With only a picture error, this is null and "pictures" is an empty array.
    line["picture"] = NameOrNull(result.pictures.empty() ? "" : result.pictures.front());
    line["pictures"] = result.pictures;
  }
  return Dump(line);
}

std::string ReportSummary(const std::vector<BatchResult>& results, std::string_view share,
                          double milliseconds) {
  std::size_t converted = 0, upToDate = 0, failed = 0;
  for (const auto& result : results) {
    // Tested before Failed(), as in ReportStatus, so the three counts add up to "entries" and
    // agree with the lines.
    if (result.upToDate)
      ++upToDate;
    else if (result.Failed())
      ++failed;
    else
      ++converted;
  }
  return Dump({{"summary",
                {{"entries", results.size()},
                 {"converted", converted},
                 {"up to date", upToDate},
                 {"failed", failed},
                 {"share", share.empty() ? nlohmann::json() : nlohmann::json(share)},
                 {"milliseconds", Rounded(milliseconds)}}}});
}

}  // namespace rastelo
