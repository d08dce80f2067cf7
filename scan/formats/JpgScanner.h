// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JPEG: walks the header's marker segments by their lengths (stepping over an Exif thumbnail as a
// whole), then follows the entropy-coded data to the end-of-image marker; a marker that cannot
// stand there (a new start of image among them) means the file was cut.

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
};

extern const SFileType kJpgFormat;

}  // namespace ornavel
