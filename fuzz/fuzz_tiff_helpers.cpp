// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF-structured types' scanners and their shared readers on an in-memory drive. The input is
// tried as it is and with its magic turned into the RAW (0x55) and ORF keys, so one TIFF seed
// reaches every member.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/MemorySource.h"
#include "scan/FileTypeTable.h"
#include "scan/ScannerSet.h"
#include "scan/formats/TiffReader.h"

namespace {

using namespace ornavel;

// Every scanner registered under the input's first four bytes, each on its own.
void OfferToAll(const CStorageMedia& source, const uint8_t* head) {
  const SectorHead sector(head, 512);
  const uint64_t magic = uint64_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
  for (const SFileType* type : FileTypeTable()) {
    for (const SRegistration& registration : type->Registrations) {
      if (registration.Key.Length != 4 || registration.Key.Value != magic) continue;
      const auto scanner = registration.Create();
      const SMeasurement measured = MeasureWith(*scanner, source, 0, sector);
      if (measured.Item.Size > (uint64_t{1} << 34)) __builtin_trap();  // two 32-bit values at most
    }
  }
}

void Run(const std::vector<uint8_t>& bytes) {
  uint8_t head[512] = {};
  std::memcpy(head, bytes.data(), bytes.size() < sizeof head ? bytes.size() : sizeof head);
  const fuzz::CMemorySource memory(bytes.data(), bytes.size());
  OfferToAll(memory.Source(), head);

  // The shared readers straight on the input's first IFD.
  tiff::CTiffReader reader;
  if (reader.Begin(memory.Source(), 0, SectorHead(head, 512))) {
    if (const auto ifd = reader.ReadIfd(reader.Ifd0Offset, 10)) {
      tiff::SPreviewRecord preview;
      tiff::IfdExtent(reader, *ifd, preview, {.JpegTags = true, .DngByteCounts = true});
      tiff::TiffExtent(reader, *ifd, true);
      tiff::PreviewFromTags(reader, *ifd, preview);
      tiff::NikonQualityIs(reader, *ifd, "RAW");
      tiff::OlympusPreview(reader, *ifd, preview);
    }
  }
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
