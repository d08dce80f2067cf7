// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/ScannerSet.h"

#include <algorithm>

namespace ornavel {

// Builds the signature table and scanner registry, then uses them to turn a sector into a found
// item. Adding a type fills both, and scanners sharing a key keep the order they were added in,
// which decides who is asked first. OfferSector matches a sector's first bytes, walks the scanners
// under that key and lets MeasureWith make one attempt with each until one accepts.
void CScannerSet::AddType(const SFileType& type) {
  for (const SRegistration& registration : type.Registrations)
    Register(registration.Key.Value, type, registration.Create());
  AppendPatterns(type.Patterns);
}

void CScannerSet::Register(uint64_t key, const SFileType& type, std::unique_ptr<CScanner> scanner) {
  Registry[key].push_back({std::move(scanner), &type});
  ++Count;
}

std::span<SRegisteredScanner> CScannerSet::ScannersFor(uint64_t key) {
  auto found = Registry.find(key);
  // Looking up with find keeps an unknown key from adding an empty entry. The span points into the
  // registry, so registering more under that key or clearing can invalidate it.
  if (found == Registry.end()) return {};
  return found->second;
}

void CScannerSet::Clear() {
  Registry.clear();
  Count = 0;
  Table_.Clear();
}

SMeasurement MeasureWith(CScanner& scanner, const CStorageMedia& source, uint64_t sector,
                         SectorHead head) {
  SMeasurement measured;
  if (!scanner.AllocateWorkBuffer(source.BytesPerSector, kWorkBufferSectors)) {
    measured.Verdict = EVerdict::NoBuffer;
    return measured;
  }
  // IsHeader goes first because it needs no reads, while Validate may read the source.
  if (scanner.IsHeader(head) == 1 && scanner.Validate(source, sector, head) == 1) {
    measured.Verdict = EVerdict::Accepted;
    SFoundItem& item = measured.Item;
    item.StartSector = sector;
    // The scanner is reused from sector to sector; without this, a GetFileSize that marks nothing
    // would report the previous item's end and check.
    scanner.ResetItemEnd();
    item.Size = scanner.GetFileSize(source, sector, head);
    item.End = scanner.ItemEnd();
    item.Check = scanner.PendingCheck();
    item.Extension = scanner.GetExtension();  // some scanners settle it while measuring
    item.Preview = {scanner.GetPreviewSector(), scanner.GetPreviewOffset(),
                    scanner.GetPreviewSize(), scanner.GetPreviewExtension()};
  }
  // Reached whether the scanner accepted or turned down, so no buffer outlives its attempt.
  scanner.ReleaseWorkBuffer();
  return measured;
}

std::optional<SFoundItem> OfferSector(CScannerSet& scanners, const CStorageMedia& source,
                                      uint64_t sector, std::span<const uint8_t> sectorBytes,
                                      EWholeCheck check) {
  if (sectorBytes.size() < SectorHead::extent) return std::nullopt;
  const uint64_t signature = scanners.Match(sectorBytes.first<8>());
  if (signature == 0) return std::nullopt;
  uint8_t head[SectorHead::extent];
  std::copy_n(sectorBytes.begin(), SectorHead::extent, head);

  for (SRegisteredScanner& entry : scanners.ScannersFor(signature)) {
    SMeasurement measured = MeasureWith(*entry.Scanner, source, sector, head);
    if (measured.Verdict == EVerdict::TurnedDown) continue;
    if (measured.Verdict == EVerdict::NoBuffer) return std::nullopt;
    // The first scanner to accept ends the attempt, whether or not it measured anything.
    SFoundItem& item = measured.Item;
    // An item of size 0 is still returned when it has a preview.
    if (item.Size == 0 && item.Preview.Size == 0) return std::nullopt;
    item.SkipsItsLength = entry.Type->SkipsItsLength;
    if (item.Check && check == EWholeCheck::Now) {
      const SItemCheck answer = item.Check(source, item.StartSector, item.Size);
      item.End = answer.End;
      item.CutAt = answer.CutAt;
      // Cleared so that the caller does not run the answered check again; with EWholeCheck::Caller
      // it stays set.
      item.Check = nullptr;
    }
    return item;
  }
  return std::nullopt;
}

}  // namespace ornavel
