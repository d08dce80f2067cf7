// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scanners of one exhaustive scan: the signature table a sector is matched with, the scanners
// registered under each key, and the one way a sector is offered to them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scan/FileType.h"
#include "scan/Scanner.h"
#include "scan/SignatureTable.h"
#include "storage/StorageMedia.h"

namespace ornavel {

struct SRegisteredScanner {
  std::unique_ptr<CScanner> Scanner;
  const SFileType* Type;  // the row it was built for
};

class CScannerSet {
 public:
  // Registers the type's scanners and appends its patterns to the table.
  void AddType(const SFileType& type);
  // Registers a scanner after those already under the key.
  void Register(uint64_t key, const SFileType& type, std::unique_ptr<CScanner> scanner);
  void AppendPatterns(std::span<const SSignature> patterns) { Table_.Append(patterns); }

  const CSignatureTable& Table() const { return Table_; }
  // The first table entry matching the sector's first 8 bytes, or 0 for none.
  uint64_t Match(std::span<const uint8_t, 8> first8) const { return Table_.Match(first8); }
  // The scanners registered under a key, in registration order.
  std::span<SRegisteredScanner> ScannersFor(uint64_t key);

  size_t ScannerCount() const { return Count; }
  bool Empty() const { return Count == 0 && Table_.Entries().empty(); }
  // Deletes every scanner and empties the table.
  void Clear();

 private:
  CSignatureTable Table_;
  std::map<uint64_t, std::vector<SRegisteredScanner>> Registry;
  size_t Count = 0;
};

struct SFoundItem {
  std::string Extension;  // in capitals
  uint64_t StartSector = 0;
  uint64_t Size = 0;                   // bytes; 0 when only a preview was found
  EItemEnd End = EItemEnd::Estimated;  // how Size was decided
  // Left for the caller to run when it asked to (End is then as measured until it answers).
  FWholeCheck Check = nullptr;
  // Cut items whose check ran: the byte at which the data stopped being this file; 0 = unknown.
  uint64_t CutAt = 0;
  bool SkipsItsLength = false;
  // The embedded preview; Size 0 means none.
  struct {
    uint64_t Sector = 0;
    int Offset = 0;
    uint64_t Size = 0;
    std::string Extension;
  } Preview;
};

// What one scanner made of a sector.
enum class EVerdict {
  NoBuffer,    // no work buffer could be had
  TurnedDown,  // the header or its structure is not the scanner's
  Accepted,    // the item holds what it measured, its size and preview possibly 0
};
struct SMeasurement {
  EVerdict Verdict = EVerdict::TurnedDown;
  SFoundItem Item;  // SkipsItsLength is the caller's to set
};

// One attempt of one scanner at the item starting at a sector, in the order the scan run makes
// its calls: work buffer, header, structure, size, preview.
SMeasurement MeasureWith(CScanner& scanner, const CStorageMedia& source, uint64_t sector,
                         SectorHead head);

// Who runs the whole-item check a complete mark waits on.
enum class EWholeCheck {
  Now,     // the offer, before it returns
  Caller,  // the caller, from SFoundItem::Check
};

// Tries the scanners under the sector's signature in order; the first that accepts the header
// and validates it measures the item and ends the attempt. Nothing when no scanner validates,
// when it measures neither a size nor a preview, or when a work buffer cannot be had.
// A sector shorter than 512 bytes is offered to nobody.
std::optional<SFoundItem> OfferSector(CScannerSet& scanners, const CStorageMedia& source,
                                      uint64_t sector, std::span<const uint8_t> sectorBytes,
                                      EWholeCheck check = EWholeCheck::Now);

}  // namespace ornavel
