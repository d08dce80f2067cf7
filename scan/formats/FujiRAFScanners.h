// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fuji RAF: the header states where the embedded JPEG and the CFA data lie; the file ends with
// the CFA data.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CFujiRAFScanners : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "RAF"; }
  uint64_t GetPreviewSize() const override { return PreviewSize; }
  uint64_t GetPreviewSector() const override { return PreviewSector; }
  int GetPreviewOffset() const override { return PreviewOffset; }
  std::string GetPreviewExtension() const override { return "jpg"; }

 private:
  uint64_t PreviewSector = 0;
  int PreviewOffset = 0;
  uint64_t PreviewSize = 0;
};

extern const SFileType kRafFormat;

}  // namespace ornavel
