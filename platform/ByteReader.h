// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way on-disk bytes become numbers: a bounded span read by offset, in either byte order.
// A field that does not lie wholly inside the span reads as 0 and marks the reader overrun, so a
// parser can read a whole header and check once. Layout headers declare their fields as typed
// offsets (SLe32{12}), which carry the field's size and byte order to the read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ornavel {

enum class EByteOrder { Little, Big };

// A field of an on-disk structure: its offset from the structure's start; its size and byte order
// come with the type.
template <typename T, EByteOrder Order>
struct SField {
  size_t Offset;
  static constexpr size_t Size = sizeof(T);
};

using SU8 = SField<uint8_t, EByteOrder::Little>;
using SLe16 = SField<uint16_t, EByteOrder::Little>;
using SLe32 = SField<uint32_t, EByteOrder::Little>;
using SLe64 = SField<uint64_t, EByteOrder::Little>;
using SBe16 = SField<uint16_t, EByteOrder::Big>;
using SBe32 = SField<uint32_t, EByteOrder::Big>;
using SBe64 = SField<uint64_t, EByteOrder::Big>;

// A run of bytes inside a structure (names, magic strings): offset and length.
struct SBytesField {
  size_t Offset;
  size_t Size;
};

class CByteReader {
 public:
  CByteReader() = default;
  explicit CByteReader(std::span<const uint8_t> bytes) : Bytes_(bytes) {}
  CByteReader(const uint8_t* data, size_t size) : Bytes_(data, size) {}

  size_t Size() const { return Bytes_.size(); }
  std::span<const uint8_t> Span() const { return Bytes_; }
  // Whether count bytes at offset lie inside the span (overflow-safe).
  bool Has(size_t offset, size_t count) const {
    return offset <= Bytes_.size() && count <= Bytes_.size() - offset;
  }
  // Set once any read fell outside the span.
  bool Overrun() const { return Overrun_; }

  uint8_t U8(size_t at) const { return static_cast<uint8_t>(Read(at, 1, EByteOrder::Little)); }
  uint16_t Le16(size_t at) const { return static_cast<uint16_t>(Read(at, 2, EByteOrder::Little)); }
  uint32_t Le32(size_t at) const { return static_cast<uint32_t>(Read(at, 4, EByteOrder::Little)); }
  uint64_t Le64(size_t at) const { return Read(at, 8, EByteOrder::Little); }
  uint16_t Be16(size_t at) const { return static_cast<uint16_t>(Read(at, 2, EByteOrder::Big)); }
  uint32_t Be32(size_t at) const { return static_cast<uint32_t>(Read(at, 4, EByteOrder::Big)); }
  uint64_t Be64(size_t at) const { return Read(at, 8, EByteOrder::Big); }
  // A little- or big-endian number of 1 to 8 bytes.
  uint64_t Number(size_t at, size_t size, EByteOrder order) const { return Read(at, size, order); }

  template <typename T, EByteOrder Order>
  T Get(SField<T, Order> field) const {
    return static_cast<T>(Read(field.Offset, sizeof(T), Order));
  }
  template <typename T, EByteOrder Order>
  T Get(SField<T, Order> field, size_t base) const {
    return static_cast<T>(Read(base + field.Offset, sizeof(T), Order));
  }

  // count bytes at offset, or an empty span (and overrun) when they are not all there.
  std::span<const uint8_t> Bytes(size_t at, size_t count) const {
    if (!Has(at, count)) {
      Overrun_ = true;
      return {};
    }
    return Bytes_.subspan(at, count);
  }
  std::span<const uint8_t> Bytes(SBytesField field) const {
    return Bytes(field.Offset, field.Size);
  }
  // Whether the bytes at offset are exactly text (a magic string); false past the end.
  bool Matches(size_t at, std::string_view text) const {
    if (!Has(at, text.size())) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (Bytes_[at + i] != static_cast<uint8_t>(text[i])) return false;
    return true;
  }
  // A reader of the bytes from offset on, at most count of them (clipped to the span).
  CByteReader Sub(size_t at, size_t count = SIZE_MAX) const {
    if (at > Bytes_.size()) return {};
    return CByteReader(Bytes_.subspan(at, std::min(count, Bytes_.size() - at)));
  }

 private:
  uint64_t Read(size_t at, size_t size, EByteOrder order) const {
    if (!Has(at, size)) {
      Overrun_ = true;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
      const uint64_t byte = Bytes_[at + i];
      value |= order == EByteOrder::Little ? byte << (8 * i) : byte << (8 * (size - 1 - i));
    }
    return value;
  }

  std::span<const uint8_t> Bytes_;
  mutable bool Overrun_ = false;
};

// Writes value as size little-endian bytes at out (the writers of session files and archives).
inline void PutLe(uint8_t* out, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i)
    out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace ornavel
