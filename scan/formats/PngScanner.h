// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PNG: checks the IHDR chunk, then walks the chunk chain by its lengths; the first chunk that is
// not one of the known ancillary or data chunks (IEND in a whole file) ends the file.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CPNGScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia&, uint64_t, SectorHead) override { return 1; }
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "PNG"; }
  std::string GetPreviewExtension() const override { return "jpg"; }
};

extern const SFileType kPngFormat;

}  // namespace ornavel
