#pragma once
// The signatures a sector's first eight bytes are compared with, and the scanners behind them.

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "scan/Scanner.h"

namespace ornavel {

// A pattern of 1 to 8 bytes, read as one big-endian number; leading zero bytes count in Length.
struct SSignature {
  uint64_t Value;
  uint8_t Length;
};

// Ordered: the first entry that matches a sector is the only one used for it.
class CSignatureTable {
 public:
  CSignatureTable() = default;
  CSignatureTable(std::initializer_list<SSignature> entries) { Append(entries); }
  void Append(std::span<const SSignature> entries);
  void Append(std::initializer_list<SSignature> entries) {
    Append(std::span(entries.begin(), entries.size()));
  }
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
// Among equal keys the registration order is kept (multimap inserts after equal keys).
using CScannerRegistry = std::multimap<uint64_t, std::unique_ptr<CScanner>>;

extern CSignatureTable SignatureTable;
extern CScannerRegistry ScannerRegistry;

// The first table entry matching the sector's first 8 bytes, or 0 for none.
uint64_t MatchSignature(std::span<const uint8_t, 8> first8);

// The scanners registered under a signature, in registration order.
std::vector<CScanner*> ScannersFor(uint64_t signature);

// Deletes every registered scanner and empties the registry and the table.
void ReleaseScanners();

}  // namespace ornavel
