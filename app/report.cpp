#include "app/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "heightmap/utf8.h"

namespace rastelo {

namespace {

// `text` as a JSON string, as nlohmann's dump writes it, except that each
// byte that is not part of valid UTF-8 is written as the escape \udcXX (XX
// the byte), as Python's surrogateescape decodes it: os.fsencode gives back
// the very bytes of the name, which two names never share.
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const std::size_t valid = ValidUtf8Prefix(text);
    if (valid > 0) {
      const std::string quoted = nlohmann::json(text.substr(0, valid)).dump();
      out.append(quoted, 1, quoted.size() - 2);
    }
    if (valid < text.size()) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\udc%02x", static_cast<unsigned char>(text[valid]));
      out += escaped;
    }
    text.remove_prefix(std::min(text.size(), valid + 1));
  }
  out += '"';
}

// `value` as one line, as nlohmann's dump writes it, with strings as
// AppendString writes them.
void AppendJson(std::string& out, const nlohmann::json& value) {
  if (value.is_object()) {
    out += '{';
    for (auto item = value.begin(); item != value.end(); ++item) {
      if (item != value.begin()) out += ',';
      AppendString(out, item.key());
      out += ':';
      AppendJson(out, item.value());
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (auto item = value.begin(); item != value.end(); ++item) {
      if (item != value.begin()) out += ',';
      AppendJson(out, *item);
    }
    out += ']';
  } else if (value.is_string()) {
    AppendString(out, value.get_ref<const std::string&>());
  } else {
    out += value.dump();
  }
}

std::string Dump(const nlohmann::json& value) {
  // Nearly every name is valid UTF-8, and nlohmann writes those alone.
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::type_error&) {
    std::string line;
    AppendJson(line, value);
    return line;
  }
}

nlohmann::json NameOrNull(const std::string& name) {
  return name.empty() ? nlohmann::json() : nlohmann::json(name);
}

// Milliseconds to the microsecond, so that lines stay short.
double Rounded(double milliseconds) {
  return std::round(milliseconds * 1000) / 1000;
}

}  // namespace

std::string_view ReportStatus(const BatchResult& result) {
  if (result.upToDate) return "up to date";
  return result.Failed() ? "failed" : "converted";
}

std::string ReportError(const BatchResult& result) {
  if (!result.Failed()) return {};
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
    line["picture"] = NameOrNull(result.pictures.empty() ? "" : result.pictures.front());
    line["pictures"] = result.pictures;
  }
  return Dump(line);
}

std::string ReportSummary(const std::vector<BatchResult>& results, std::string_view share,
                          double milliseconds) {
  std::size_t converted = 0, upToDate = 0, failed = 0;
  for (const auto& result : results) {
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
