#pragma once
// AIFF and AIFF-C: an IFF "FORM" measured by walking its big-endian chunks.

#include <cstdint>

#include "scan/Scanner.h"

namespace ornavel {

class CAIFFScanner : public CScanner {
 public:
  static bool Magic(SectorHead header);
  int IsHeader(SectorHead header) override { return Magic(header); }
  int Validate(uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(uint64_t startSector, SectorHead header) override;
  std::string GetExtension() const override { return "AIF"; }
  std::string GetPreviewExtension() const override { return "av"; }
};

}  // namespace ornavel
