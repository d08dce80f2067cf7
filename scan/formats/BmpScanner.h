#pragma once
// BMP: the file header states the file's length; an implausibly large one is capped.

#include <cstdint>

#include "scan/Scanner.h"

namespace ornavel {

class CBMPScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(uint64_t startSector, SectorHead header) override;
  std::string GetExtension() const override { return "BMP"; }
  std::string GetPreviewExtension() const override { return "jpg"; }
};

}  // namespace ornavel
