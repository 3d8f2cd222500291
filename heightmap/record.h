#pragma once
// The height-map record family: every reader fills one, every writer reads one.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/samplememory.h"

namespace rastelo {

// Allocator that leaves new samples uninitialised: readers overwrite every
// sample anyway, and zeroing a 128 MB image first would double the cost of
// reading it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateSamples(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeSamples(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The sample types of the family's records: every writer writes each.
template <typename T>
concept RecordSample = std::same_as<T, double> || std::same_as<T, std::int16_t> ||
    std::same_as<T, std::uint16_t> || std::same_as<T, std::int32_t>;

// A SizeY x SizeX grid of samples with its extremes and the three amplitude
// texts (8-bit Latin-1). Rows and columns count from 1, as the instrument
// formats do; the samples lie row after row in one contiguous buffer, so row r
// starts at Data[(r - 1) * SizeX].
template <typename T>
struct THeightMap {
  using Sample = T;

  std::int32_t SizeX = 0;
  std::int32_t SizeY = 0;
  T Min{};
  T Max{};
  std::string XWert;
  std::string YWert;
  std::string ZWert;
  std::vector<T, UninitialisedAllocator<T>> Data;
  // The height of one step of an integer sample in metres, where the
  // instrument states it (SCALA topography, SCAN with a Z range); 0 where
  // the samples are no heights or their scale is unknown.
  double ZStep = 0;

  // Sets both sizes and makes room for exactly that many samples. New
  // samples are left uninitialised; the caller writes every one of them.
  // Without the memory a MemoryError names the image size.
  void Resize(std::int32_t sizeX, std::int32_t sizeY) {
    if (sizeX < 0 || sizeY < 0) throw std::invalid_argument("negative image size");
    Data.clear();
    try {
      Data.resize(static_cast<std::size_t>(sizeX) * static_cast<std::size_t>(sizeY));
    } catch (const std::bad_alloc&) {
      ThrowImageMemoryError(sizeX, sizeY, sizeof(T));
    }
    SizeX = sizeX;
    SizeY = sizeY;
  }

  T* Row(std::int32_t row) { return Data.data() + Offset(row, 1); }
  const T* Row(std::int32_t row) const { return Data.data() + Offset(row, 1); }
  T& operator()(std::int32_t row, std::int32_t column) { return Data[Offset(row, column)]; }
  const T& operator()(std::int32_t row, std::int32_t column) const {
    return Data[Offset(row, column)];
  }

  // True when the record holds every sample its sizes promise.
  bool HoldsItsSizes() const noexcept {
    return SizeX >= 0 && SizeY >= 0 &&
           Data.size() == static_cast<std::size_t>(SizeX) * static_cast<std::size_t>(SizeY);
  }

 private:
  std::size_t Offset(std::int32_t row, std::int32_t column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(SizeX) +
           static_cast<std::size_t>(column - 1);
  }
};

// What the writers read of an image: its sizes, extremes, texts and samples,
// laid out as in a record, wherever the samples live (in a record, or in a
// numpy array of the Python module). The view owns nothing.
template <typename T>
struct THeightMapView {
  using Sample = T;

  std::int32_t SizeX = 0;
  std::int32_t SizeY = 0;
  T Min{};
  T Max{};
  std::string_view XWert;
  std::string_view YWert;
  std::string_view ZWert;
  const T* Data = nullptr;  // SizeY rows of SizeX samples, row 1 first
  double ZStep = 0;         // as THeightMap::ZStep

  const T* Row(std::int32_t row) const {
    return Data + static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(SizeX);
  }
  std::size_t Count() const {
    return static_cast<std::size_t>(SizeX) * static_cast<std::size_t>(SizeY);
  }
};

// The view of a record that holds its sizes (THeightMap::HoldsItsSizes).
template <typename T>
THeightMapView<T> View(const THeightMap<T>& record) {
  return {record.SizeX, record.SizeY, record.Min,         record.Max,  record.XWert,
          record.YWert, record.ZWert, record.Data.data(), record.ZStep};
}

// The view of `record` for writing the file `fileName`: raises the error
// that names the file when the record does not hold the samples its sizes
// promise (a writer would read past them).
template <typename T>
THeightMapView<T> ViewForWriting(std::string_view fileName, const THeightMap<T>& record) {
  if (!record.HoldsItsSizes())
    ThrowFileError(fileName, "the image does not hold the " + std::to_string(record.SizeX) + " x " +
                                 std::to_string(record.SizeY) + " samples its size promises");
  return View(record);
}

using TSTPDouble = THeightMap<double>;
using TAFM = TSTPDouble;
using TSTPWord = THeightMap<std::int16_t>;
using TSCALAInt = TSTPWord;
using TSCA = THeightMap<std::uint16_t>;
using TSTPLong = THeightMap<std::int32_t>;
using TSCALALong = TSTPLong;

// Takes a record over into the writer's member of the same sample width.
// Members of one element type are the same record; a TSCA's unsigned samples
// (and Min, Max) become signed 16-bit values bit for bit, so 40000 becomes
// -25536.
template <typename T>
THeightMap<T> TakeOver(THeightMap<T>&& record) {
  return std::move(record);
}

inline TSTPWord TakeOver(TSCA&& record) {
  TSTPWord word;
  word.SizeX = record.SizeX;
  word.SizeY = record.SizeY;
  word.Min = std::bit_cast<std::int16_t>(record.Min);
  word.Max = std::bit_cast<std::int16_t>(record.Max);
  word.XWert = std::move(record.XWert);
  word.YWert = std::move(record.YWert);
  word.ZWert = std::move(record.ZWert);
  word.ZStep = record.ZStep;
  word.Data.resize(record.Data.size());
  for (std::size_t i = 0; i < record.Data.size(); ++i)
    word.Data[i] = std::bit_cast<std::int16_t>(record.Data[i]);
  return word;
}

}  // namespace rastelo
