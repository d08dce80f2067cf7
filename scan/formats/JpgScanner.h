#pragma once
// JPEG: walks the header's marker segments by their lengths (stepping over an Exif thumbnail as a
// whole), then searches the entropy-coded data for the end-of-image marker.

#include <cstdint>
#include <memory>

#include "scan/FileType.h"
#include "scan/Scanner.h"
#include "scan/formats/FileReader.h"

namespace ornavel {

class CJpgScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "JPG"; }
  std::string GetPreviewExtension() const override { return "jpg"; }

 private:
  // Reads sectors from the absolute sector at into Data after clearing the part the search looks
  // at.
  bool Read(const CFileReader& file, uint32_t sectors, uint64_t at);

  std::unique_ptr<uint8_t[]> Data;  // 63 sectors; kept from Validate for GetFileSize
  uint32_t HeaderWord = 0;          // the hit's first four bytes, e.g. FF D8 FF E1
};

extern const SFileType kJpgFormat;

}  // namespace ornavel
