/*
 * Converts numbers between the machine's byte order and a fixed one: the bytes are copied as they
 * stand and reversed only where the two orders differ.
 */
#pragma once
// Little- and big-endian samples as the file formats store them.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace rastelo {

template <typename T>
constexpr T ByteSwap(T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(value);
  // Swaps from the outside in, so 0x11223344 becomes 0x44332211; a one-byte value makes no pass
  // and stays unchanged.
  for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  return std::bit_cast<T>(bytes);
}

template <typename T>
T LoadLE(const void* source) {
  T value;
  // Copying bytes lets the source sit at an unaligned offset.
  std::memcpy(&value, source, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) value = ByteSwap(value);
  return value;
}

template <typename T>
T LoadBE(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof(T));
  if constexpr (std::endian::native == std::endian::little) value = ByteSwap(value);
  return value;
}

template <typename T>
void StoreLE(void* target, T value) {
  if constexpr (std::endian::native == std::endian::big) value = ByteSwap(value);
  std::memcpy(target, &value, sizeof(T));
}

}  // namespace rastelo
