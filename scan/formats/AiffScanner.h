// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AIFF and AIFF-C: an IFF "FORM" measured by walking its big-endian chunks.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CAIFFScanner : public CScanner {
 public:
  static bool Magic(SectorHead header);
  int IsHeader(SectorHead header) override { return Magic(header); }
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "AIF"; }
  std::string GetPreviewExtension() const override { return "av"; }
};

extern const SFileType kAiffFormat;

}  // namespace ornavel
