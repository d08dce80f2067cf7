// Every signature table built from a selection against arbitrary first bytes.

#include <cstdint>
#include <span>
#include <vector>

#include "scan/FileTypeTable.h"
#include "scan/SignatureTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  if (size < 9) return 0;
  // The first byte picks the selection: each bit a slice of the type table.
  const auto& table = FileTypeTable();
  CSignatureTable signatures;
  for (size_t row = table.size(); row-- > 0;)
    if (data[0] & (1u << (row % 8)))
      signatures.insert(signatures.end(), table[row].Patterns.begin(), table[row].Patterns.end());
  const uint64_t match = MatchSignature(signatures, std::span<const uint8_t, 8>(data + 1, 8));
  if (match == 0) return 0;
  for (const SSignature& s : signatures)
    if (s.Value == match) return 0;
  __builtin_trap();  // a match must be one of the table's values
}
