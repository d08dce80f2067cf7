// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/SignatureTable.h"

namespace ornavel {

void CSignatureTable::Append(std::span<const SSignature> entries) {
  for (const SSignature& entry : entries) {
    Entries_.push_back(entry);
    const unsigned n = entry.Length;
    LastBytes.set(entry.Value & 0xFF);                      // at the end
    FirstBytes.set((entry.Value >> (8 * (n - 1))) & 0xFF);  // at the start
    // Before n trailing bytes, with zeros ahead of it: only when it fits in the 8 - n bytes.
    if (n < 8 && entry.Value >> (8 * (8 - n)) == 0)
      FirstBytes.set((entry.Value >> (8 * (7 - n))) & 0xFF);
  }
}

void CSignatureTable::Clear() {
  Entries_.clear();
  FirstBytes.reset();
  LastBytes.reset();
}

uint64_t CSignatureTable::Match(std::span<const uint8_t, 8> first8) const {
  if (!FirstBytes[first8[0]] && !LastBytes[first8[7]]) return 0;
  uint64_t v = 0;
  for (uint8_t byte : first8)
    v = (v << 8) | byte;
  if (v == 0) return 0;
  for (const SSignature& entry : Entries_) {
    const unsigned bits = 8u * entry.Length;
    const bool atEnd =
        bits == 64 ? v == entry.Value : (v & ((uint64_t{1} << bits) - 1)) == entry.Value;
    // Bytes 0..7-n as one number: the pattern right before n trailing bytes, zeros ahead of it.
    const bool beforeTail = bits < 64 && (v >> bits) == entry.Value;
    const bool atStart = (bits == 64 ? v : v >> (64 - bits)) == entry.Value;
    if (atEnd || beforeTail || atStart) return entry.Value;
  }
  return 0;
}

}  // namespace ornavel
