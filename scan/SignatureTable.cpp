#include "scan/SignatureTable.h"

namespace ornavel {

CSignatureTable SignatureTable;
CScannerRegistry ScannerRegistry;

uint64_t MatchSignature(const CSignatureTable& table, std::span<const uint8_t, 8> first8) {
  uint64_t v = 0;
  for (uint8_t byte : first8)
    v = (v << 8) | byte;
  if (v == 0) return 0;
  for (const SSignature& entry : table) {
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

uint64_t MatchSignature(std::span<const uint8_t, 8> first8) {
  return MatchSignature(SignatureTable, first8);
}

std::vector<CScanner*> ScannersFor(uint64_t signature) {
  std::vector<CScanner*> scanners;
  auto [first, last] = ScannerRegistry.equal_range(signature);
  for (auto it = first; it != last; ++it)
    scanners.push_back(it->second.get());
  return scanners;
}

void ReleaseScanners() {
  ScannerRegistry.clear();
  SignatureTable.clear();
}

}  // namespace ornavel
