#pragma once
// The signatures a sector's first eight bytes are compared with, and the scanners behind them.

#include <cstdint>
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
using CSignatureTable = std::vector<SSignature>;
// Among equal keys the registration order is kept (multimap inserts after equal keys).
using CScannerRegistry = std::multimap<uint64_t, std::unique_ptr<CScanner>>;

extern CSignatureTable SignatureTable;
extern CScannerRegistry ScannerRegistry;

// The first table entry matching the sector's first 8 bytes, or 0 for none.
uint64_t MatchSignature(std::span<const uint8_t, 8> first8);
// The same on an explicit table.
uint64_t MatchSignature(const CSignatureTable& table, std::span<const uint8_t, 8> first8);

// The scanners registered under a signature, in registration order.
std::vector<CScanner*> ScannersFor(uint64_t signature);

// Deletes every registered scanner and empties the registry and the table.
void ReleaseScanners();

}  // namespace ornavel
