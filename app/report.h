#pragma once
// The machine-readable record of a batch (rastelo-convert --report): one
// JSON object per line and entry, then one summary line, so that workflow
// tools can check a job without reading its messages.
//
// An entry's line: {"input", "output", "picture" (with --bmp), "kind",
// "samples", "bytes" (of the input), "milliseconds", "status" ("converted",
// "up to date" or "failed"), "error" (null unless failed)}. The summary:
// {"summary": {"entries", "converted", "up to date", "failed", "share",
// "milliseconds"}}. A byte of a text (a name, an error quoting one) that is
// not part of valid UTF-8 is written as the escape \udcXX, XX the byte, as
// Python's os.fsdecode has it: os.fsencode(json.loads(line)["input"]) gives
// back the name's bytes.

#include <string>
#include <string_view>
#include <vector>

#include "app/batch.h"

namespace rastelo {

// "converted", "up to date" or "failed".
std::string_view ReportStatus(const BatchResult& result);

// The error of a failed entry as its log line gives it, or empty.
std::string ReportError(const BatchResult& result);

std::string ReportLine(const BatchResult& result);

// `share` is "K/N" for a share of a batch, else empty.
std::string ReportSummary(const std::vector<BatchResult>& results, std::string_view share,
                          double milliseconds);

}  // namespace rastelo
