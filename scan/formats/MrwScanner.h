// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Minolta MRW: a header of named blocks; the PRD block gives the sensor size and storage mode,
// from which the raw data that follows the header is measured.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CMrwScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "MRW"; }
  // No preview is ever reported, so the text is never shown.
  std::string GetPreviewExtension() const override { return "na"; }

 private:
  uint32_t HeaderLength = 0;  // the bytes of blocks that follow the first 8
  uint64_t BlockCursor = 0;   // file offset of the block being looked at
};

extern const SFileType kMrwFormat;

}  // namespace ornavel
