#pragma once
// JPEG: walks the header's marker segments by their lengths (stepping over an Exif thumbnail as a
// whole), then searches the entropy-coded data for the end-of-image marker.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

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
  uint32_t HeaderWord = 0;  // the hit's first four bytes, e.g. FF D8 FF E1
};

extern const SFileType kJpgFormat;

}  // namespace ornavel
