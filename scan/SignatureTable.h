// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The signatures a sector's first eight bytes are compared with.

#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

namespace ornavel {

// A pattern of 1 to 8 bytes, read as one big-endian number; leading zero bytes count in Length.
struct SSignature {
  uint64_t Value;
  uint8_t Length;
};

// Ordered: the first entry that matches a sector is the only one used for it.
class CSignatureTable {
 public:
  void Append(std::span<const SSignature> entries);
  void Clear();
  const std::vector<SSignature>& Entries() const { return Entries_; }

  // The first entry matching a sector's first 8 bytes, or 0 for none.
  uint64_t Match(std::span<const uint8_t, 8> first8) const;

 private:
  std::vector<SSignature> Entries_;
  // Every match needs its first byte in FirstBytes or its last in LastBytes, so most sectors are
  // turned away before the ordered walk.
  std::bitset<256> FirstBytes;
  std::bitset<256> LastBytes;
};
}  // namespace ornavel
