// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BMP: the file header states the file's length; an implausibly large one is capped.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CBMPScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "BMP"; }
  std::string GetPreviewExtension() const override { return "jpg"; }
};

extern const SFileType kBmpFormat;

}  // namespace ornavel
