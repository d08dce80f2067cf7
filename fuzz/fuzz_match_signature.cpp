// SPDX-License-Identifier: GPL-3.0-or-later
// Signature tables built from a selection against arbitrary first bytes: the table's quick
// rejection must never change what the ordered walk of its entries answers.

#include <cstdint>
#include <span>

#include "scan/FileTypeTable.h"
#include "scan/SignatureTable.h"

namespace {

// The three placement rules, entry by entry, first match wins.
uint64_t WalkEntries(const ornavel::CSignatureTable& table, const uint8_t* bytes) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v = (v << 8) | bytes[i];
  if (v == 0) return 0;
  for (const ornavel::SSignature& s : table.Entries()) {
    const unsigned bits = 8u * s.Length;
    const uint64_t tail = bits == 64 ? v : v & ((uint64_t{1} << bits) - 1);
    const bool before = bits < 64 && (v >> bits) == s.Value;
    const uint64_t head = bits == 64 ? v : v >> (64 - bits);
    if (tail == s.Value || before || head == s.Value) return s.Value;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  if (size < 9) return 0;
  // The first byte picks the selection: each bit a slice of the type table.
  const auto& types = FileTypeTable();
  CSignatureTable table;
  for (size_t row = types.size(); row-- > 0;)
    if (data[0] & (1u << (row % 8))) table.Append(types[row]->Patterns);
  if (table.Match(std::span<const uint8_t, 8>(data + 1, 8)) != WalkEntries(table, data + 1))
    __builtin_trap();
  return 0;
}
