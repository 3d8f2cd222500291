#pragma once
// The layout of a PT3 file's header chain: five fixed headers, one after the
// other without gaps (TTxtHdr, TBinHdr, TBoardHdr, T_TTTRHdr and the imaging
// header T_Special), then the 32-bit event records. Each field is named as
// the instrument software names it. The reader, the sample-file generator,
// the tests and the fuzzer all find the fields here; numbers are
// little-endian, texts are runs of characters without terminator.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "heightmap/endian.h"

namespace rastelo::pt3 {

// A number of type T at `offset` from the start of the file.
template <typename T>
struct Field {
  std::string_view name;
  std::size_t offset;
};

struct TextField {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
};

using Int = Field<std::int32_t>;
using Float = Field<float>;

namespace TTxtHdr {
inline constexpr TextField Ident{"Ident", 0, 16};
inline constexpr TextField FormatVersion{"FormatVersion", 16, 6};
inline constexpr TextField CreatorName{"CreatorName", 22, 18};
inline constexpr TextField CreatorVersion{"CreatorVersion", 40, 12};
inline constexpr TextField FileTime{"FileTime", 52, 18};
inline constexpr TextField CRLF{"CRLF", 70, 2};
inline constexpr TextField CommentField{"CommentField", 72, 256};
inline constexpr std::size_t kEnd = 328;
}  // namespace TTxtHdr

namespace TBinHdr {
inline constexpr Int Curves{"Curves", 328};
inline constexpr Int BitsPerRecord{"BitsPerRecord", 332};
inline constexpr Int RoutingChannels{"RoutingChannels", 336};
inline constexpr Int NumberOfBoards{"NumberOfBoards", 340};
inline constexpr Int ActiveCurve{"ActiveCurve", 344};
inline constexpr Int MeasMode{"MeasMode", 348};
inline constexpr Int SubMode{"SubMode", 352};
inline constexpr Int RangeNo{"RangeNo", 356};
inline constexpr Int Offset{"Offset", 360};
inline constexpr Int Tacq{"Tacq", 364};  // ms
inline constexpr Int StopAt{"StopAt", 368};
inline constexpr Int StopOnOvfl{"StopOnOvfl", 372};
inline constexpr Int Restart{"Restart", 376};
inline constexpr Int DispLinLog{"DispLinLog", 380};
inline constexpr Int DispTimeFrom{"DispTimeFrom", 384};
inline constexpr Int DispTimeTo{"DispTimeTo", 388};
inline constexpr Int DispCountsFrom{"DispCountsFrom", 392};
inline constexpr Int DispCountsTo{"DispCountsTo", 396};
// DispCurves: 8 curve mappings of MapTo and Show.
inline constexpr int kDispCurves = 8;
constexpr Int DispCurveMapTo(int curve) {
  return {"MapTo", 400 + 8 * static_cast<std::size_t>(curve)};
}
constexpr Int DispCurveShow(int curve) {
  return {"Show", 404 + 8 * static_cast<std::size_t>(curve)};
}
inline constexpr std::size_t kEnd = 536;  // after Params, the Repeat fields and ScriptName
}  // namespace TBinHdr

namespace TBoardHdr {
inline constexpr TextField HardwareIdent{"HardwareIdent", 536, 16};
inline constexpr TextField HardwareVersion{"HardwareVersion", 552, 8};
inline constexpr Int HardwareSerial{"HardwareSerial", 560};
inline constexpr Int SyncDivider{"SyncDivider", 564};
inline constexpr Int CFDZeroCross0{"CFDZeroCross0", 568};  // mV
inline constexpr Int CFDLevel0{"CFDLevel0", 572};          // mV
inline constexpr Int CFDZeroCross1{"CFDZeroCross1", 576};
inline constexpr Int CFDLevel1{"CFDLevel1", 580};
inline constexpr Float Resolution{"Resolution", 584};  // ns per arrival-time bin
inline constexpr std::size_t kEnd = 692;               // after the router fields
}  // namespace TBoardHdr

namespace T_TTTRHdr {
inline constexpr Int ExtDevices{"ExtDevices", 692};
inline constexpr Int CntRate0{"CntRate0", 704};  // sync rate, counts per second
inline constexpr Int CntRate1{"CntRate1", 708};
inline constexpr Int StopAfter{"StopAfter", 712};  // ms
inline constexpr Int StopReason{"StopReason", 716};
inline constexpr Field<std::uint32_t> Records{"Records", 720};  // event records
inline constexpr Int ImgHdrSize{"ImgHdrSize", 724};             // 32-bit words
inline constexpr std::size_t kEnd = 728;
}  // namespace T_TTTRHdr

namespace T_Special {
inline constexpr Int Dimensions{"Dimensions", 728};
inline constexpr Int Ident{"ImgHdr_Ident", 732};  // 1: an imaging header
inline constexpr Int TimePerPixel{"TimePerPixel", 736};
inline constexpr Int Acceleration{"Acceleration", 740};  // percent of PixX at each line end
inline constexpr Int Pattern{"Pattern", 744};            // not 0: bidirectional
inline constexpr Float X0{"X0", 752};
inline constexpr Float Y0{"Y0", 756};
inline constexpr Int PixX{"PixX", 760};
inline constexpr Int PixY{"PixY", 764};
inline constexpr Float PixResol{"PixResol", 768};  // micrometres
inline constexpr Float TStartTo{"TStartTo", 772};  // fractions of the line duration
inline constexpr Float TStopTo{"TStopTo", 776};
inline constexpr Float TStartFro{"TStartFro", 780};
inline constexpr Float TStopFro{"TStopFro", 784};
inline constexpr std::size_t kEnd = 788;
}  // namespace T_Special

// The event records follow the header chain, 4 bytes each.
inline constexpr std::size_t kRecordsOffset = T_Special::kEnd;
inline constexpr std::size_t kRecordBytes = 4;

// The 16-bit sync counter of a record wraps after this many sync pulses; an
// overflow record (channel 15 without marker bits) marks each wrap.
inline constexpr std::uint64_t kSyncWrap = 65536;
inline constexpr std::uint32_t kOverflowRecord = 0xF0000000u;

// Records for events given at absolute sync counts, in order (the bits are
// those pt3records.h decodes): before each event, one overflow record for
// every wrap of the sync counter since the event before.
class RecordEncoder {
 public:
  // Hands put(record) the overflows due by `sync`, then the event's record.
  template <typename Put>
  void Event(std::uint64_t sync, std::uint32_t channel, std::uint32_t dtime, Put&& put) {
    while (sync / kSyncWrap > wraps_) Overflow(put);
    put(channel << 28 | (dtime & 0xFFF) << 16 | static_cast<std::uint32_t>(sync % kSyncWrap));
  }

  // One more wrap of the sync counter.
  template <typename Put>
  void Overflow(Put&& put) {
    put(kOverflowRecord);
    ++wraps_;
  }

 private:
  std::uint64_t wraps_ = 0;
};

// The bytes of the header chain.
using HeaderChain = std::array<unsigned char, kRecordsOffset>;

template <typename T>
T Get(const unsigned char* chain, Field<T> field) {
  return LoadLE<T>(chain + field.offset);
}

template <typename T>
void Put(unsigned char* chain, Field<T> field, std::type_identity_t<T> value) {
  StoreLE(chain + field.offset, value);
}

inline std::string_view GetText(const unsigned char* chain, TextField field) {
  return {reinterpret_cast<const char*>(chain) + field.offset, field.size};
}

// Writes `text` into the field, cut to its size; the rest stays as it was.
inline void PutText(unsigned char* chain, TextField field, std::string_view text) {
  std::memcpy(chain + field.offset, text.data(), std::min(text.size(), field.size));
}

}  // namespace rastelo::pt3
