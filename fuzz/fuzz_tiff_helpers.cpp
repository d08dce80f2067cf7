// The TIFF-structured scanners and their shared readers on an in-memory drive. The input is tried
// as it is and with its magic turned into the RAW (0x55) and ORF keys, so one TIFF seed reaches
// every member.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/MemorySource.h"
#include "scan/formats/TiffScanners.h"
#include "storage/StorageMedia.h"

namespace {

using namespace ornavel;

template <typename... Scanners>
void OfferToAll(const uint8_t* head) {
  const SectorHead sector(head, 512);
  std::unique_ptr<CScanner> scanners[] = {std::make_unique<Scanners>()...};
  for (auto& scanner : scanners) {
    if (scanner->IsHeader(sector) != 1 || scanner->Validate(0, sector) != 1) continue;
    const uint64_t size = scanner->GetFileSize(0, sector);
    if (size > (uint64_t{1} << 34)) __builtin_trap();  // sums of two 32-bit values at most
  }
}

void Run(const std::vector<uint8_t>& bytes) {
  uint8_t head[512] = {};
  std::memcpy(head, bytes.data(), bytes.size() < sizeof head ? bytes.size() : sizeof head);
  fuzz::UseAsCurrentSource(bytes.data(), bytes.size());
  OfferToAll<CTiffScanner, CCanonCR2Scanner, CNikonNEFScanner, CNikonNRWScanner, CSonyARWScanner,
             CSonySR2Scanner, CSonySRFScanner, CPentaxPEFScanner, COlympusORFScanner, CDNGScanner,
             CHasselblad3FRScanner, CKodakDCRScanner, CKodakKDCScanner, CKodakDC25Scanner,
             CLeicaRAWScanner, CPansonicRAWScanner>(head);

  // The shared readers straight on the input's first IFD.
  tiff::CTiffReader reader;
  if (reader.Begin(0, SectorHead(head, 512))) {
    if (const auto ifd = reader.ReadIfd(reader.Ifd0Offset, 10)) {
      tiff::SPreviewRecord preview;
      tiff::IfdExtent(reader, *ifd, preview, {.JpegTags = true, .DngByteCounts = true});
      tiff::TiffExtent(reader, *ifd, true);
      tiff::PreviewFromTags(reader, *ifd, preview);
      tiff::NikonQualityIs(reader, *ifd, "RAW");
      tiff::OlympusPreview(reader, *ifd, preview);
    }
  }
  fuzz::ReleaseCurrentSource();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  Run(bytes);
  const bool little = bytes[0] == 'I';
  for (const char* magic : {"IIU\0", "IIRO"}) {
    std::memcpy(bytes.data(), magic, 4);
    if (!little) std::memcpy(bytes.data(), magic[2] == 'U' ? "MM\0U" : "MMOR", 4);
    Run(bytes);
  }
  return 0;
}
