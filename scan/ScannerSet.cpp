#include "scan/ScannerSet.h"

#include <algorithm>

namespace ornavel {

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
  if (found == Registry.end()) return {};
  return found->second;
}

void CScannerSet::Clear() {
  Registry.clear();
  Count = 0;
  Table_.Clear();
}

std::optional<SFoundItem> OfferSector(CScannerSet& scanners, const CStorageMedia& source,
                                      uint64_t sector, std::span<const uint8_t> sectorBytes) {
  if (sectorBytes.size() < SectorHead::extent) return std::nullopt;
  const uint64_t signature = scanners.Match(sectorBytes.first<8>());
  if (signature == 0) return std::nullopt;
  uint8_t head[SectorHead::extent];
  std::copy_n(sectorBytes.begin(), SectorHead::extent, head);

  for (SRegisteredScanner& entry : scanners.ScannersFor(signature)) {
    CScanner& scanner = *entry.Scanner;
    if (!scanner.AllocateWorkBuffer(source.BytesPerSector, kWorkBufferSectors)) return std::nullopt;
    if (scanner.IsHeader(head) == 1 && scanner.Validate(source, sector, head) == 1) {
      std::optional<SFoundItem> item;
      const uint64_t size = scanner.GetFileSize(source, sector, head);
      const uint64_t preview = scanner.GetPreviewSize();
      if (size != 0 || preview != 0) {
        item = SFoundItem{scanner.GetExtension(), sector, size, entry.Type->SkipsItsLength, {}};
        item->Preview = {scanner.GetPreviewSector(), scanner.GetPreviewOffset(), preview,
                         scanner.GetPreviewExtension()};
      }
      scanner.ReleaseWorkBuffer();
      return item;
    }
    scanner.ReleaseWorkBuffer();
  }
  return std::nullopt;
}

}  // namespace ornavel
