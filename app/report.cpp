/*
 * Builds the report of a batch run as JSON text, an object for each result and a summary, and
 * chooses how that text reaches its destination. ReportRefusal checks that the report's name is
 * not that of a file the run reads or writes. ReportLine and ReportSummary both take their status
 * from ReportStatus, so the counts agree with the lines; both go through Dump and return text
 * without a line break. ReportFile sends text either to a descriptor, through a buffer of its own,
 * or to a file object, and needs Commit at the end in both cases.
 */
#include "app/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/plan.h"
#include "heightmap/errors.h"
#include "heightmap/utf8.h"
#include "readers/parameterfile.h"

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
      // The dump brings its own quotes, so the copy starts at 1 and is two characters shorter; the
      // quotes around the whole text are added once, outside the loop.
      const std::string quoted = nlohmann::json(text.substr(0, valid)).dump();
      out.append(quoted, 1, quoted.size() - 2);
    }
    if (valid < text.size()) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\udc%02x", static_cast<unsigned char>(text[valid]));
      out += escaped;
    }
    // Skips the valid part and the one bad byte after it, so the loop advances even when valid is
    // 0. The minimum covers text that is valid to its end, where valid + 1 would pass the size.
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
    // Numbers, booleans and null hold no text, so this dump cannot meet invalid UTF-8.
    out += value.dump();
  }
}

std::string Dump(const nlohmann::json& value) {
  // Nearly every name is valid UTF-8, and nlohmann writes those alone.
  try {
    // The strict handler throws on invalid UTF-8, which is what leads to the slower path below; a
    // replacing handler would make different names look alike.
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
  // For example 12.34567 becomes 12345.67, rounds to 12346 and gives 12.346.
  return std::round(milliseconds * 1000) / 1000;
}

}  // namespace

ReportFile::ReportFile(const std::string& name) : name_(name) {
  if (name == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat target;
  // Device and inode tell whether the name leads to what standard output or error already has
  // open, such as /dev/stdout or the file it is redirected to. The report then goes through that
  // descriptor and shares its offset. It stays unowned, so the destructor leaves it open.
  if (::stat(name.c_str(), &target) == 0) {
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
      struct stat open;
      if (::fstat(stream, &open) == 0 && open.st_dev == target.st_dev &&
          open.st_ino == target.st_ino) {
        fd_ = stream;
        return;
      }
    }
    // A device or a pipe is written in place, hence no O_CREAT or O_TRUNC. O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    if (!S_ISREG(target.st_mode)) {
      fd_ = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0)
        ThrowFileError(name, std::string("cannot open the file: ") + std::strerror(errno));
      ownFd_ = true;
      return;
    }
  }
  file_.emplace(name);
}

ReportFile::~ReportFile() {
  // Closes only what the constructor opened. Text still in buffer_ is not written here; that takes
  // Commit, which can report an error by throwing.
  if (ownFd_) ::close(fd_);
}

void ReportFile::Write(std::string_view text) {
  if (file_) {
    file_->Write(text);
    return;
  }
  buffer_ += text;
  if (buffer_.size() >= (std::size_t{1} << 16)) Flush();
}

void ReportFile::Flush() {
  std::string_view left = buffer_;
  while (!left.empty()) {
    const ssize_t written = ::write(fd_, left.data(), left.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as ENOSPC; going on would loop without
    // end.
    if (written <= 0)
      ThrowFileError(name_,
                     std::string("write error: ") + std::strerror(written < 0 ? errno : ENOSPC));
    left.remove_prefix(static_cast<std::size_t>(written));
  }
  buffer_.clear();
}

void ReportFile::Commit() {
  if (file_)
    file_->Commit();
  else
    Flush();
}

std::string ReportRefusal(const std::string& name, const BatchWork& work,
                          const BatchSettings& settings, const std::string& listName,
                          const std::vector<std::pair<std::string, std::string>>& optionFiles) {
  // Only paths of the report's own name can be its folder entry, so only
  // those are resolved.
  FolderEntryKeys keys;
  const std::string own = std::filesystem::path(name).filename().string();
  std::optional<std::uint64_t> key;
  // The report's key is worked out at the first path of the same file name and then kept. For a
  // report a/run.json, b/scan.dat is dismissed by name alone, while b/run.json has its key
  // compared.
  auto same = [&](const std::string& path) {
    if (path.empty() || std::filesystem::path(path).filename().string() != own) return false;
    if (!key) key = keys(name);
    return keys(path) == *key;
  };
  const std::string quoted = '"' + Printable(name) + '"';
  if (listName != "-" && same(listName)) return quoted + " is the file list";
  for (const auto& [option, file] : optionFiles)
    if (same(file)) return quoted + " is the " + option + " file";
  for (const std::string& file : work.files) {
    if (same(file)) return quoted + " is an input of this run";
    const SplitFileName split = SplitName(file);
    const ReaderEntry* reader = FindReaderOf(file);
    // Without a reader there is no kind to derive an output name from. The input itself was
    // compared above, so it is protected even then.
    if (!reader) continue;
    for (const std::string& parameters : ParameterFileSpellings(ParameterFileOf(file)))
      if (same(parameters)) return quoted + " is the parameter file of \"" + Printable(file) + "\"";
    if (same(OutputName(split, reader->kind, settings.savepath, settings.outputKind)))
      return quoted + " is the output of \"" + Printable(file) + "\"";
    if (settings.picture)
      for (const std::string& picture :
           WrittenPictures(PictureNames(file, settings.savepath, settings.pictureSuffixes)))
        if (same(picture)) return quoted + " is a picture of \"" + Printable(file) + "\"";
  }
  return {};
}

std::string_view ReportStatus(const BatchResult& result) {
  // The order decides when several conditions hold: a superseded result that also failed counts as
  // superseded. ReportSummary compares these exact words.
  if (result.upToDate) return "up to date";
  if (result.entry.parameterFile) return "parameter file";
  if (result.WhollySuperseded()) return "superseded";
  return result.Failed() ? "failed" : "converted";
}

std::string ReportError(const BatchResult& result) {
  if (!result.Failed()) return {};
  if (!result.error.empty()) return result.error;
  if (!result.entry.refusal.empty()) return result.entry.refusal;
  if (result.entry.readFailed) return CantReadText(result.entry.whyNotRead);
  // What remains of the failures is taken to be one of the pictures, so a new way to fail needs
  // its own test above.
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
  // A run that draws pictures: some were written, failed or are superseded.
  const auto& superseded = result.superseded;
  // The superseded names may include the data output, which does not show that pictures were asked
  // for. With only the output in the list, 1 > 1 is false and the picture keys stay out; with the
  // output and a picture, 2 > 1 adds them.
  const bool outputSuperseded =
      std::find(superseded.begin(), superseded.end(), result.entry.output) != superseded.end();
  if (!result.pictures.empty() || !result.pictureError.empty() ||
      superseded.size() > (outputSuperseded ? 1u : 0u)) {
    line["picture"] = NameOrNull(result.pictures.empty() ? "" : result.pictures.front());
    line["pictures"] = result.pictures;
  }
  // The files a later entry writes instead, and that entry.
  if (!result.superseded.empty()) {
    line["superseded"] = result.superseded;
    line["superseded by"] = result.supersededBy;
  }
  return Dump(line);
}

std::string ReportSummary(const std::vector<BatchResult>& results, std::string_view share,
                          double milliseconds) {
  std::size_t converted = 0, upToDate = 0, failed = 0, parameterFiles = 0, superseded = 0;
  for (const auto& result : results) {
    const std::string_view status = ReportStatus(result);
    // Each result raises exactly one counter, so the five add up to "entries". A status not named
    // here would count as converted.
    ++(status == "up to date"       ? upToDate
       : status == "parameter file" ? parameterFiles
       : status == "failed"         ? failed
       : status == "superseded"     ? superseded
                                    : converted);
  }
  // nlohmann turns a braced list into an object when each element is a pair that starts with a
  // string; otherwise it becomes an array.
  return Dump({{"summary",
                {{"entries", results.size()},
                 {"converted", converted},
                 {"up to date", upToDate},
                 {"failed", failed},
                 {"parameter files", parameterFiles},
                 {"superseded", superseded},
                 {"share", share.empty() ? nlohmann::json() : nlohmann::json(share)},
                 {"milliseconds", Rounded(milliseconds)}}}});
}

}  // namespace rastelo
