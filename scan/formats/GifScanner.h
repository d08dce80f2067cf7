// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GIF: walks the blocks after the logical screen (extensions, image descriptors with their data
// sub-blocks) to the trailer byte.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CGIFScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "GIF"; }
  std::string GetPreviewExtension() const override { return "jpg"; }
};

extern const SFileType kGifFormat;

}  // namespace ornavel
