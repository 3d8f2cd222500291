#include "readers/pt3recordphase.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "readers/pt3binning.h"
#include "readers/pt3illegal.h"
#include "readers/pt3records.h"

namespace rastelo::pt3 {

namespace {

// The records of one scan line are kept in memory up to 16 MiB; a longer
// line is read a second time from the file when its marker arrives, so
// memory stays bounded for any file.
constexpr std::size_t kLineBufferRecords = std::size_t{1} << 22;

// The record phase: reads the event records in blocks, follows overflows
// and markers, and bins each finished line of the image.
class RecordPhase {
 public:
  RecordPhase(InputFile& file, const ScanGeometry& geometry, TSTPLong& image,
              const DecodeStart& start, IllegalChannels& illegal, PhotonSums::Feed* feed)
      : file_(file),
        geometry_(geometry),
        image_(image),
        first_(start.record),
        illegal_(illegal),
        overflow_(start.overflow),
        lines_(start.lines),
        lineStart_(start.lineStart),
        lineStartSync_(start.lineStartSync),
        lineOverflow_(start.overflow),
        lineFirstRecord_(start.record),
        tracking_(start.lines < static_cast<std::uint64_t>(geometry.pixY)),
        feed_(feed) {}

  // Decodes the records up to index `end`. Before record r (counting from
  // 1) is decoded, checkpoint(r) is called if r is a multiple of `step`.
  void Run(std::uint64_t end, std::uint64_t step,
           const std::function<void(std::uint64_t)>& checkpoint) {
    std::uint64_t nextCheckpoint = (first_ / step + 1) * step;
    auto decodeBlock = [&](const std::uint32_t* block, std::size_t count, std::uint64_t index) {
      lineBegin_ = 0;
      for (std::size_t i = 0; i < count;) {
        if (index + i + 1 == nextCheckpoint) {
          checkpoint(nextCheckpoint);
          nextCheckpoint += step;
        }
        const std::size_t stop = std::min<std::uint64_t>(count, nextCheckpoint - 1 - index);
        Scan(block, i, stop, index);
        i = stop;
      }
      KeepLineRecords(block + lineBegin_, count - lineBegin_);
    };
    ReadRecordBlocks(file_, first_, end, decodeBlock);
  }

  // See IllegalChannelReport::Finish.
  void Finish(bool reportOpenLine) { illegal_.Finish(reportOpenLine); }

 private:
  // Looks through records[begin, end) of a block for the few records that
  // are not ordinary photons.
  void Scan(const std::uint32_t* records, std::size_t begin, std::size_t end,
            std::uint64_t blockIndex) {
    ScanSpecialRecords(
        records, begin, end, overflow_,
        [&] { illegal_.Add(); },  // reported, then counted like any photon
        [&](std::size_t i, std::int64_t sync) {
          EndLine(records + lineBegin_, i - lineBegin_, sync, blockIndex + i);
          lineBegin_ = i + 1;
        });
  }

  // At the end of a block the records of the line still open are kept for
  // its marker, unless the line is long enough to be read again instead.
  void KeepLineRecords(const std::uint32_t* records, std::size_t count) {
    if (!tracking_ || spilled_) return;
    if (lineRecords_.size() + count > kLineBufferRecords) {
      spilled_ = true;
      lineRecords_.clear();
      return;
    }
    AppendLineRecords(records, count);
  }

  // The buffer is sized once for the longest line kept plus one block, so
  // it never grows by reallocation.
  void AppendLineRecords(const std::uint32_t* records, std::size_t count) {
    lineRecords_.reserve(kLineBufferRecords + kBlockRecords);
    lineRecords_.insert(lineRecords_.end(), records, records + count);
  }

  // A marker: the line that has just ended is binned; `tail` holds its
  // records of the current block.
  void EndLine(const std::uint32_t* tail, std::size_t tailCount, std::int64_t sync,
               std::uint64_t markerIndex) {
    const long double trueTime = static_cast<long double>(sync) * geometry_.syncPeriod;
    const long double lineTime = trueTime - lineStart_;
    ++lines_;
    if (tracking_) BinLine(tail, tailCount, sync, lineTime, markerIndex);
    illegal_.Confirm();
    lineStart_ = trueTime;
    lineStartSync_ = sync;
    lineOverflow_ = overflow_;
    lineFirstRecord_ = markerIndex + 1;
    lineRecords_.clear();
    spilled_ = false;
    // Lines past PixY are not counted, so their photons are not kept.
    tracking_ = lines_ < static_cast<std::uint64_t>(geometry_.pixY);
  }

  void BinLine(const std::uint32_t* tail, std::size_t tailCount, std::int64_t sync,
               long double lineTime, std::uint64_t markerIndex) {
    // The first scanned line becomes the last row of the image.
    const auto rowIndex = static_cast<std::int32_t>(geometry_.pixY - lines_);
    std::int32_t* row = image_.Row(rowIndex + 1);
    LineBinner binner(geometry_, lines_, lineStartSync_, lineStart_, sync, lineTime, row, rowIndex,
                      feed_);
    if (binner.Empty()) return;
    std::int64_t overflow = lineOverflow_;
    if (spilled_) {
      BinFromFile(markerIndex, overflow, binner);
    } else if (lineRecords_.empty()) {
      binner.Add(tail, tailCount, overflow);
    } else {
      // The kept records, then the tail where it lies: binning carries
      // nothing from one run of records to the next but the overflows.
      binner.Add(lineRecords_.data(), lineRecords_.size(), overflow);
      binner.Add(tail, tailCount, overflow);
    }
  }

  // Reads the records of a line too long to keep a second time.
  void BinFromFile(std::uint64_t markerIndex, std::int64_t& overflow, LineBinner& binner) {
    const std::uint64_t resume = file_.Position();
    ReadRecordBlocks(file_, lineFirstRecord_, markerIndex,
                     [&](const std::uint32_t* records, std::size_t count, std::uint64_t) {
                       binner.Add(records, count, overflow);
                     });
    file_.Seek(resume);
  }

  InputFile& file_;
  const ScanGeometry& geometry_;
  TSTPLong& image_;
  const std::uint64_t first_;
  IllegalChannelReport illegal_;

  std::int64_t overflow_;  // OflTime: sync periods added by overflows
  std::uint64_t lines_;    // markers seen
  long double lineStart_;  // time of the last marker, ns
  std::int64_t lineStartSync_;
  // The open line: its overflow count at the start, its first record, and
  // its records of earlier blocks (unless spilled, i.e. to be read again).
  std::int64_t lineOverflow_;
  std::uint64_t lineFirstRecord_;
  std::vector<std::uint32_t> lineRecords_;
  bool spilled_ = false;
  bool tracking_;              // the open line will be counted
  std::size_t lineBegin_ = 0;  // first record of the open line in the current block
  PhotonSums::Feed* feed_;
};

}  // namespace

DecodeStart FindLastMarker(InputFile& file, std::uint64_t end, const ScanGeometry& geometry,
                           const std::atomic<bool>& stop) {
  DecodeStart start;
  std::int64_t overflow = 0;
  std::uint64_t lines = 0;
  auto scanBlock = [&](const std::uint32_t* block, std::size_t count, std::uint64_t index) {
    if (stop) throw Cancelled();
    ScanSpecialRecords(
        block, 0, count, overflow, [] {},
        [&](std::size_t i, std::int64_t sync) {
          ++lines;
          start.record = index + i + 1;
          start.overflow = overflow;
          start.lines = lines;
          start.lineStartSync = sync;
        });
  };
  ReadRecordBlocks(file, 0, end, scanBlock);
  start.lineStart = static_cast<long double>(start.lineStartSync) * geometry.syncPeriod;
  return start;
}

void DecodeRecords(InputFile& file, const ScanGeometry& geometry, TSTPLong& image,
                   const DecodeStart& start, std::uint64_t end, std::uint64_t step,
                   const std::function<void(std::uint64_t)>& checkpoint, bool reportOpenLine,
                   IllegalChannels& illegal, PhotonSums::Feed* feed) {
  RecordPhase phase(file, geometry, image, start, illegal, feed);
  phase.Run(end, step, checkpoint);
  phase.Finish(reportOpenLine);
}

}  // namespace rastelo::pt3
