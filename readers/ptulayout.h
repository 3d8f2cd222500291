#pragma once
// The layout of PicoQuant's unified time-tagged files (".ptu"), shared by
// the reader and the writer of sample files: an 8-byte magic "PQTTTR\0\0",
// an 8-byte version text, then tags up to "Header_End", then the records.
// A tag is a 32-byte NUL-padded name, a 32-bit index (-1 for none), a
// 32-bit type and an 8-byte value; strings, wide strings, float arrays and
// blobs follow their tag with the value's count of bytes. All little-endian.
//
// The T3 records are 32-bit words in one of two layouts:
// - PicoHarp 300: bits 0-15 the sync count, 16-27 the arrival bin, 28-31
//   the channel; channel 15 is special: arrival bits 0-3 are markers, none
//   set an overflow of 65536 syncs.
// - HydraHarp, TimeHarp 260, MultiHarp and the generic format of newer
//   devices (PicoHarp 330): bits 0-9 the sync count, 10-24 the arrival bin,
//   25-30 the channel, 31 special; a special record of channel 63 is an
//   overflow (of 1024 syncs for HydraHarp version 1; of 1024 times its sync
//   count, or 1024 when that is 0, for the later ones), of channel 1 to 15
//   markers.

#include <cstdint>
#include <string_view>

namespace rastelo::ptu {

inline constexpr std::string_view kMagic{"PQTTTR\0\0", 8};
inline constexpr std::size_t kTagNameBytes = 32;
inline constexpr std::size_t kTagBytes = kTagNameBytes + 4 + 4 + 8;
inline constexpr std::string_view kHeaderEnd = "Header_End";

enum TagType : std::uint32_t {
  kEmpty8 = 0xFFFF0008,
  kBool8 = 0x00000008,
  kInt8 = 0x10000008,
  kBitSet64 = 0x11000008,
  kColor8 = 0x12000008,
  kFloat8 = 0x20000008,
  kDateTime = 0x21000008,
  kFloat8Array = 0x2001FFFF,
  kAnsiString = 0x4001FFFF,
  kWideString = 0x4002FFFF,
  kBinaryBlob = 0xFFFFFFFF,
};

// The tags the reader uses.
inline constexpr std::string_view kRecordType = "TTResultFormat_TTTRRecType";
inline constexpr std::string_view kRecords = "TTResult_NumberOfRecords";
inline constexpr std::string_view kGlobalResolution = "MeasDesc_GlobalResolution";  // s per sync
inline constexpr std::string_view kResolution = "MeasDesc_Resolution";  // s per arrival bin
inline constexpr std::string_view kPixX = "ImgHdr_PixX";
inline constexpr std::string_view kPixY = "ImgHdr_PixY";
inline constexpr std::string_view kPixResol = "ImgHdr_PixResol";    // micrometres
inline constexpr std::string_view kLineStart = "ImgHdr_LineStart";  // marker number, from 1
inline constexpr std::string_view kLineStop = "ImgHdr_LineStop";
inline constexpr std::string_view kFrame = "ImgHdr_Frame";
inline constexpr std::string_view kBiDirect = "ImgHdr_BiDirect";

// The T3 record types.
enum RecordType : std::int64_t {
  kPicoHarpT3 = 0x00010303,
  kHydraHarpT3 = 0x00010304,
  kHydraHarp2T3 = 0x01010304,
  kTimeHarp260NT3 = 0x00010305,
  kTimeHarp260PT3 = 0x00010306,
  kGenericT3 = 0x00010307,  // MultiHarp, PicoHarp 330
};

// What one record is.
struct Event {
  enum Kind { Photon, Overflow, Marker } kind;
  std::uint32_t sync;     // the record's sync count (within the overflow period)
  std::uint32_t dtime;    // arrival bin of a photon
  std::uint32_t channel;  // a photon's channel, a marker's bits
  std::uint32_t syncs;    // syncs an overflow adds
};

inline Event DecodePicoHarp(std::uint32_t record) {
  const std::uint32_t channel = record >> 28;
  const std::uint32_t dtime = (record >> 16) & 0xFFF;
  const std::uint32_t sync = record & 0xFFFF;
  if (channel != 15) return {Event::Photon, sync, dtime, channel, 0};
  const std::uint32_t markers = dtime & 0xF;
  if (markers == 0) return {Event::Overflow, sync, 0, 0, 65536};
  return {Event::Marker, sync, 0, markers, 0};
}

inline Event DecodeHydraHarp(std::uint32_t record, bool version1) {
  const std::uint32_t sync = record & 0x3FF;
  const std::uint32_t dtime = (record >> 10) & 0x7FFF;
  const std::uint32_t channel = (record >> 25) & 0x3F;
  if ((record >> 31) == 0) return {Event::Photon, sync, dtime, channel, 0};
  if (channel == 63)
    return {Event::Overflow, sync, 0, 0, version1 || sync == 0 ? 1024u : 1024u * sync};
  if (channel >= 1 && channel <= 15) return {Event::Marker, sync, 0, channel, 0};
  return {Event::Overflow, sync, 0, 0, 0};  // another special record: nothing to count
}

inline std::uint32_t EncodePicoHarp(const Event& e) {
  switch (e.kind) {
    case Event::Photon:
      return (e.channel << 28) | ((e.dtime & 0xFFF) << 16) | (e.sync & 0xFFFF);
    case Event::Overflow:
      return 0xF0000000u;
    case Event::Marker:
      return 0xF0000000u | ((e.channel & 0xF) << 16) | (e.sync & 0xFFFF);
  }
  return 0;
}

inline std::uint32_t EncodeHydraHarp(const Event& e) {
  switch (e.kind) {
    case Event::Photon:
      return ((e.channel & 0x3F) << 25) | ((e.dtime & 0x7FFF) << 10) | (e.sync & 0x3FF);
    case Event::Overflow:  // one period of 1024 syncs
      return 0x80000000u | (63u << 25) | 1u;
    case Event::Marker:
      return 0x80000000u | ((e.channel & 0xF) << 25) | (e.sync & 0x3FF);
  }
  return 0;
}

}  // namespace rastelo::ptu
