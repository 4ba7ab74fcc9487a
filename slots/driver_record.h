#pragma once
// Building blocks of the argument records passed to the board's drivers.
// A record is a fixed array of bytes in the board's (big-endian) order; its
// fields are packed and unpacked at fixed offsets, checked at compile time
// against the record's size, so a mistyped offset cannot write past the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/byte_order.h"

namespace Driver {

template <size_t Size>
using Record = std::array<uint8_t, Size>;

// The ioctl argument that hands a record to a driver.
template <size_t Size>
uintptr_t Arg(Record<Size>& r) {
  return reinterpret_cast<uintptr_t>(r.data());
}

template <size_t Offset, size_t Size>
void put8(Record<Size>& r, uint8_t v) {
  static_assert(Offset + 1 <= Size, "field past the end of the record");
  platform::be::put8(r.data() + Offset, v);
}
template <size_t Offset, size_t Size>
void put16(Record<Size>& r, uint16_t v) {
  static_assert(Offset + 2 <= Size, "field past the end of the record");
  platform::be::put16(r.data() + Offset, v);
}
template <size_t Offset, size_t Size>
void put32(Record<Size>& r, uint32_t v) {
  static_assert(Offset + 4 <= Size, "field past the end of the record");
  platform::be::put32(r.data() + Offset, v);
}

template <size_t Offset, size_t Size>
uint8_t get8(const Record<Size>& r) {
  static_assert(Offset + 1 <= Size, "field past the end of the record");
  return platform::be::get8(r.data() + Offset);
}
template <size_t Offset, size_t Size>
uint16_t get16(const Record<Size>& r) {
  static_assert(Offset + 2 <= Size, "field past the end of the record");
  return platform::be::get16(r.data() + Offset);
}
template <size_t Offset, size_t Size>
uint32_t get32(const Record<Size>& r) {
  static_assert(Offset + 4 <= Size, "field past the end of the record");
  return platform::be::get32(r.data() + Offset);
}
template <size_t Offset, size_t Size>
int32_t get32s(const Record<Size>& r) {
  return int32_t(get32<Offset>(r));
}

// A field of any of the widths above, chosen by the member's type; signed
// members travel as their two's-complement bits.
template <size_t Offset, class V, size_t Size>
void put(Record<Size>& r, V v) {
  static_assert(sizeof(V) == 1 || sizeof(V) == 2 || sizeof(V) == 4, "no such field width");
  if constexpr (sizeof(V) == 1)
    put8<Offset>(r, uint8_t(v));
  else if constexpr (sizeof(V) == 2)
    put16<Offset>(r, uint16_t(v));
  else
    put32<Offset>(r, uint32_t(v));
}
template <size_t Offset, class V, size_t Size>
V get(const Record<Size>& r) {
  static_assert(sizeof(V) == 1 || sizeof(V) == 2 || sizeof(V) == 4, "no such field width");
  if constexpr (sizeof(V) == 1)
    return V(get8<Offset>(r));
  else if constexpr (sizeof(V) == 2)
    return V(get16<Offset>(r));
  else
    return V(get32<Offset>(r));
}

// One member of a record type at its byte offset.
template <size_t Offset, auto Member>
struct Field {};

// A record type described once, field by field; packing and unpacking both
// follow the one description. Bytes no field names stay zero.
template <class T, class... Fields>
struct Layout;

template <class T, size_t... Offsets, auto... Members>
struct Layout<T, Field<Offsets, Members>...> {
  using Bytes = Record<T::kSize>;

  static Bytes pack(const T& value) {
    Bytes r{};
    (put<Offsets>(r, value.*Members), ...);
    return r;
  }
  static T unpack(const Bytes& r) {
    T value;
    ((value.*Members = get<Offsets, std::remove_cvref_t<decltype(value.*Members)>>(r)), ...);
    return value;
  }
};

// Request numbers as the board's kernel encodes them: direction in bits
// 31..29, argument size in 28..16, type letter in 15..8, number in 7..0.
enum class Dir : uint32_t { none = 1, read = 2, write = 4, read_write = 6 };

constexpr uint32_t Request(Dir dir, char type, uint32_t nr, uint32_t size) {
  return (uint32_t(dir) << 29) | ((size & 0x1fff) << 16) | (uint32_t(uint8_t(type)) << 8) | (nr & 0xff);
}

}  // namespace Driver
