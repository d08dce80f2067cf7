// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Photoshop PSD: walks the four length-prefixed sections (colour-mode data, image resources,
// layer and mask information, image data) and answers where the last one reached ends.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CFileWindow;

class CPsdScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "PSD"; }
  // No preview is ever reported, so the text is never shown.
  std::string GetPreviewExtension() const override { return "na"; }

 private:
  // Each answers the end of its section starting at pos, or 0 when the section is not sound.
  static uint64_t ColourModeEnd(CFileWindow& window, uint64_t pos);
  static uint64_t ResourcesEnd(CFileWindow& window, uint64_t pos);
  uint64_t LayersEnd(CFileWindow& window, uint64_t pos) const;
  uint64_t ImageDataEnd(CFileWindow& window, uint64_t pos) const;

  // From the header checked by Validate.
  bool Large = false;  // a PSB (version 2)
  uint32_t Channels = 0;
  uint32_t Rows = 0;
  uint64_t RowBytes = 0;  // one channel's row: columns x depth bits, rounded up to a byte
};

extern const SFileType kPsdFormat;

}  // namespace ornavel
