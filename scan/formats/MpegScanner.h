// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MPEG video files: program streams (pack header key) and video elementary streams (sequence
// header key).

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CMpegScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "MPG"; }
  std::string GetPreviewExtension() const override { return "av"; }

 private:
  bool ProgramStream = false;
  uint64_t PictureBytes = 0;  // width × height × 3 from the sequence header
};

extern const SFileType kMpegFormat;

}  // namespace ornavel
