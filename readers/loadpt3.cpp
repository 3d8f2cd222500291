// PT3 files of scanning acquisitions: five fixed headers, then a stream of
// 32-bit T3 event records (photons, sync-counter overflows and the line
// markers of the scanner). The parts of the reader:
//   pt3header      the header chain and the scan geometry it describes,
//   pt3records     the layout of the event records and reading them,
//   pt3binning     the exact binning of a line's photons into columns,
//   pt3illegal     the "illegal channel" report,
//   pt3recordphase the decoding of the records, line by line;
// here they are put together, on two threads for large files.

#include "readers/loadpt3.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "heightmap/errors.h"
#include "heightmap/findeinheit.h"
#include "heightmap/inputfile.h"
#include "processing/photonsums.h"
#include "processing/processors.h"
#include "readers/pt3header.h"
#include "readers/pt3recordphase.h"

namespace rastelo {

namespace {

using namespace pt3;

// Reports progress at every multiple of the step, in order, from the
// calling (GUI) thread.
class ProgressReport {
 public:
  ProgressReport(const LoadHooks& hooks, std::uint64_t records)
      : hooks_(hooks), records_(records), step_(std::max<std::uint64_t>(1, records / 100)) {}

  std::uint64_t Step() const { return step_; }

  // `decoded` records are done: report the positions up to the next record.
  void ReportUpTo(std::uint64_t decoded) {
    while (next_ <= records_ && next_ <= decoded + 1) {
      if (hooks_.progress) hooks_.progress(static_cast<std::uint32_t>(next_));
      hooks_.Yield();
      next_ += step_;
    }
  }

 private:
  const LoadHooks& hooks_;
  const std::uint64_t records_;
  const std::uint64_t step_;
  std::uint64_t next_ = step_;
};

// Files below this many records are decoded by one thread.
constexpr std::uint64_t kTwoPartRecords = std::uint64_t{1} << 22;

// Decodes the records with two threads: this one decodes the lines that end
// in the first part of the file, a helper finds the last marker of that part
// and decodes everything after it. The lines, and so the image rows, of the
// two are distinct. Only this thread calls the hooks. Returns false, having
// decoded nothing, when no thread can be started.
bool DecodeInTwoParts(const std::string& fileName, InputFile& file, std::uint64_t records,
                      const ScanGeometry& geometry, TSTPLong& image, ProgressReport& report,
                      IllegalChannels& illegal, PhotonSums* sums) {
  // The helper first runs through the first part at memory speed, so it
  // gets a little less than half of the decoding.
  const std::uint64_t split = records / 2 + records / 16;
  std::atomic<std::uint64_t> helperDone{0};  // records after `split` decoded
  std::atomic<bool> stop{false};
  std::exception_ptr helperError;
  std::mutex mutex;
  std::condition_variable finished;
  bool helperFinished = false;

  // Each thread feeds the lifetime sums of its own lines.
  std::optional<PhotonSums::Feed> feed, helperFeed;
  if (sums) {
    feed = sums->MakeFeed();
    helperFeed = sums->MakeFeed();
  }
  std::thread helper;
  auto work = [&] {
    try {
      InputFile own(fileName);
      const DecodeStart start = FindLastMarker(own, split, geometry, stop);
      DecodeRecords(
          own, geometry, image, start, records, report.Step(),
          [&](std::uint64_t r) {
            if (stop) throw Cancelled();
            if (r - 1 > split) helperDone = r - 1 - split;
          },
          true, illegal, helperFeed ? &*helperFeed : nullptr);
      helperDone = records - split;
    } catch (const Cancelled&) {
    } catch (...) {
      helperError = std::current_exception();
    }
    std::lock_guard lock(mutex);
    helperFinished = true;
    finished.notify_all();
  };
  try {
    helper = std::thread(work);
  } catch (const std::system_error&) {
    return false;
  }
  // However this thread leaves, the helper is stopped and joined first.
  struct Joiner {
    std::thread& thread;
    std::atomic<bool>& stop;
    ~Joiner() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } joiner{helper, stop};

  DecodeRecords(
      file, geometry, image, DecodeStart{}, split, report.Step(),
      [&](std::uint64_t r) { report.ReportUpTo(r - 1 + helperDone); }, false, illegal,
      feed ? &*feed : nullptr);
  std::unique_lock lock(mutex);
  while (!helperFinished) {
    lock.unlock();
    report.ReportUpTo(split + helperDone);
    lock.lock();
    finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return helperFinished; });
  }
  lock.unlock();
  helper.join();
  if (helperError) std::rethrow_exception(helperError);
  if (sums) {
    sums->Merge(*feed);
    sums->Merge(*helperFeed);
  }
  return true;
}

// Shows the progress window and hides it again however the reader ends.
class ProgressWindow {
 public:
  ProgressWindow(const LoadHooks& hooks, std::uint32_t maximum) : hooks_(hooks) {
    if (hooks_.showProgress) hooks_.showProgress("Load and Process File .pt3 file", maximum);
    shown_ = true;
  }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow() {
    try {
      Hide();
    } catch (...) {  // an error is already on its way; the window is gone anyway
    }
  }
  void Hide() {
    if (!shown_) return;
    shown_ = false;
    if (hooks_.hideProgress) hooks_.hideProgress();
  }

 private:
  const LoadHooks& hooks_;
  bool shown_ = false;
};

// The header fields the image was made with, under the instrument
// software's names.
HeaderValues UsedFields(const Pt3Header& header) {
  return {
      {TBoardHdr::Resolution.name, header.resolution},
      {T_TTTRHdr::CntRate0.name, std::int64_t{header.cntRate0}},
      {T_TTTRHdr::Records.name, std::int64_t{header.records}},
      {T_Special::Dimensions.name, std::int64_t{header.dimensions}},
      {T_Special::Acceleration.name, std::int64_t{header.acceleration}},
      {T_Special::Pattern.name, std::int64_t{header.pattern}},
      {T_Special::PixX.name, std::int64_t{header.pixX}},
      {T_Special::PixY.name, std::int64_t{header.pixY}},
      {T_Special::PixResol.name, header.pixResol},
      {T_Special::TStartTo.name, header.tStartTo},
      {T_Special::TStopTo.name, header.tStopTo},
  };
}

}  // namespace

bool LoadPT3(const std::string& FileName, TSTPLong& Datas, const LoadHooks& hooks) {
  hooks.Yield();
  std::string whyNot;
  auto cannotRead = [&] {
    hooks.Unreadable(FileProblem(FileName, whyNot));
    return false;
  };
  auto file = InputFile::TryOpen(FileName, &whyNot);
  if (!file) return cannotRead();
  const std::optional<Pt3Header> header = ReadHeaders(*file, &whyNot);
  if (!header) return cannotRead();
  const std::optional<ScanGeometry> geometry = Geometry(*header, &whyNot);
  if (!geometry) return cannotRead();

  // Known before anything large is allocated: the records must all be there.
  const std::uint64_t needed = kRecordsOffset + std::uint64_t{header->records} * 4;
  if (file->Size() < needed)
    ThrowFileError(FileName, "the header announces " + std::to_string(header->records) +
                                 " event records, but the file ends after " +
                                 std::to_string((file->Size() - kRecordsOffset) / 4));

  // The image is filled apart and handed over only when complete, so that a
  // failure leaves the caller's record as it was.
  TSTPLong image;
  image.XWert = AmplitudeText(header->pixX, header->pixResol);
  image.YWert = AmplitudeText(header->pixY, header->pixResol);
  image.Resize(header->pixX, header->pixY);
  std::fill(image.Data.begin(), image.Data.end(), 0);
  if (hooks.photons) {
    try {
      hooks.photons->Begin({header->pixX, header->pixY, 1u << 12, header->resolution,
                            static_cast<double>(geometry->syncPeriod)});
    } catch (const MemoryError&) {
      throw;
    } catch (const Error& error) {
      ThrowFileError(FileName, error.what());
    }
  }
  hooks.Yield();

  ProgressWindow progress(hooks, header->records);
  ProgressReport report(hooks, header->records);
  IllegalChannels illegal;
  illegal.printLines = !hooks.illegalChannels;
  const bool twoParts = header->records >= kTwoPartRecords && UsableProcessors() >= 2 &&
                        DecodeInTwoParts(FileName, *file, header->records, *geometry, image, report,
                                         illegal, hooks.photons);
  if (!twoParts) {
    std::optional<PhotonSums::Feed> feed;
    if (hooks.photons) feed = hooks.photons->MakeFeed();
    DecodeRecords(
        *file, *geometry, image, DecodeStart{}, header->records, report.Step(),
        [&](std::uint64_t r) { report.ReportUpTo(r - 1); }, true, illegal, feed ? &*feed : nullptr);
    if (feed) hooks.photons->Merge(*feed);
  }
  if (hooks.illegalChannels && illegal.count > 0) hooks.illegalChannels(illegal.count);
  report.ReportUpTo(header->records);
  file.reset();
  SetCountExtremes(image);
  progress.Hide();
  if (hooks.headerValues) hooks.headerValues(UsedFields(*header));
  Datas = std::move(image);
  return true;
}

namespace {

// A text field as the instrument wrote it: up to its first NUL, without
// trailing blanks.
std::string FieldText(const unsigned char* chain, pt3::TextField field) {
  std::string_view text = pt3::GetText(chain, field);
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

// Every field of the header chain beyond those the image is made with
// (UsedFields), as the file holds them: the texts of the text header, the
// numbers of the binary, board, TTTR and imaging headers. The display curve
// mappings, repeated without names of their own, are left out.
void AddOtherHeaderFields(const std::string& path, HeaderValues& fields) {
  using namespace pt3;
  InputFile file(path);
  HeaderChain chain{};
  file.ReadExact(chain.data(), chain.size());
  const unsigned char* c = chain.data();
  for (const TextField& f : {TTxtHdr::Ident, TTxtHdr::FormatVersion, TTxtHdr::CreatorName,
                             TTxtHdr::CreatorVersion, TTxtHdr::FileTime, TTxtHdr::CommentField,
                             TBoardHdr::HardwareIdent, TBoardHdr::HardwareVersion})
    fields.push_back({f.name, FieldText(c, f)});
  for (const Int& f : {TBinHdr::Curves,           TBinHdr::BitsPerRecord,
                       TBinHdr::RoutingChannels,  TBinHdr::NumberOfBoards,
                       TBinHdr::ActiveCurve,      TBinHdr::MeasMode,
                       TBinHdr::SubMode,          TBinHdr::RangeNo,
                       TBinHdr::Offset,           TBinHdr::Tacq,
                       TBinHdr::StopAt,           TBinHdr::StopOnOvfl,
                       TBinHdr::Restart,          TBinHdr::DispLinLog,
                       TBinHdr::DispTimeFrom,     TBinHdr::DispTimeTo,
                       TBinHdr::DispCountsFrom,   TBinHdr::DispCountsTo,
                       TBoardHdr::HardwareSerial, TBoardHdr::SyncDivider,
                       TBoardHdr::CFDZeroCross0,  TBoardHdr::CFDLevel0,
                       TBoardHdr::CFDZeroCross1,  TBoardHdr::CFDLevel1,
                       T_TTTRHdr::ExtDevices,     T_TTTRHdr::CntRate1,
                       T_TTTRHdr::StopAfter,      T_TTTRHdr::StopReason,
                       T_TTTRHdr::ImgHdrSize,     T_Special::Ident,
                       T_Special::TimePerPixel})
    fields.push_back({f.name, std::int64_t{Get(c, f)}});
  for (const Float& f : {T_Special::X0, T_Special::Y0, T_Special::TStartFro, T_Special::TStopFro})
    fields.push_back({f.name, Get(c, f)});
}

}  // namespace

ReadResult ReadPT3(const ReadRequest& request) {
  ReadResult result;
  std::string whyNot;
  LoadHooks hooks = request.hooks;
  hooks.unreadable = [&](std::string_view why) { whyNot = why; };
  if (request.wantFields)
    hooks.headerValues = [&](std::span<const HeaderValue> used) {
      result.fields.assign(used.begin(), used.end());
    };
  else
    hooks.headerValues = nullptr;
  if (!LoadPT3(request.path, result.record.emplace<TSTPLong>(), hooks))
    throw CannotRead(std::move(whyNot));
  if (request.wantFields) AddOtherHeaderFields(request.path, result.fields);
  return result;
}

namespace {
constexpr std::string_view kPt3Extensions[] = {".pt3"};
}  // namespace

const FormatDeclaration kPt3Format{
    .name = "PT3 photon file",
    .extensions = kPt3Extensions,
    .kind = DataKind::Long,
    .read = ReadPT3,
    .samples = "photon counts",
    .unit = "counts",
    .rangeText = [](double min, double max, bool) -> std::optional<std::string> {
      return RawRangeText(std::llround(max - min));
    },
    .photons = true,
    .mime = {.type = "application/x-picoharp-pt3",
             .comment = "PicoHarp PT3 photon file",
             .note = "Gwyddion gives these files a type of its own; desktops that ask\n"
                     "File::MimeInfo (xdg-mime outside GNOME) weigh a magic above 80\n"
                     "before any glob, so ours weighs more than Gwyddion's.",
             .magic = "PicoHarp 300",
             .magicPriority = 90},
    .dialog = {.position = 5, .label = "Symphotime"},
    .manual =
        "PicoHarp 300 time-tagged photon file of an imaging scan; the photons are\n"
        "counted per pixel and give\n.IR NAME .pt3.stp .",
    .generator = "pt3",
    .example = "photons.pt3",
};

}  // namespace rastelo
