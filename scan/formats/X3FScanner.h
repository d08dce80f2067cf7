// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sigma X3F: the section directory ("SECd") ends the file. The scanner searches forward for it,
// noting the image sections ("SECi") on the way; the directory's image entries give the preview.

#include <cstdint>
#include <vector>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CX3FScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "X3F"; }
  uint64_t GetPreviewSize() const override { return PreviewSize; }
  uint64_t GetPreviewSector() const override { return PreviewSector; }
  int GetPreviewOffset() const override { return PreviewOffset; }
  std::string GetPreviewExtension() const override { return "jpg"; }

 private:
  struct SImageSection {
    uint64_t Position;
    uint32_t Format;
  };
  // The file's size from the directory at pos; takes the preview from its image entries.
  uint64_t FinishAtDirectory(const CStorageMedia& source, uint64_t S, uint64_t pos,
                             uint8_t entries);

  std::vector<SImageSection> ImageSections;  // seen by the current scan, the first few only
  uint64_t PreviewSector = 0;
  int PreviewOffset = 0;
  uint64_t PreviewSize = 0;
};

extern const SFileType kX3fFormat;

}  // namespace ornavel
