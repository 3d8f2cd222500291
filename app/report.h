#pragma once
// The machine-readable record of a batch (rastelo-convert --report): one
// JSON object per line and entry, then one summary line, so that workflow
// tools can check a job without reading its messages.
//
// An entry's line: {"input", "output", "picture" (with --bmp), "kind",
// "samples", "bytes" (of the input), "milliseconds", "status" ("converted",
// "up to date" or "failed"), "error" (null unless failed)}. The summary:
// {"summary": {"entries", "converted", "up to date", "failed", "share",
// "milliseconds"}}. Names that are not valid UTF-8 are written with U+FFFD
// in place of the bytes JSON cannot hold.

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
