// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MP3 (MPEG audio): a stream of frames, possibly behind an ID3v2 tag, measured by walking the
// frame headers.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CMP3Scanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "MP3"; }
  std::string GetPreviewExtension() const override { return "av"; }

 private:
  bool TagFirst = false;    // the hit is an ID3v2 tag rather than a frame
  uint64_t FirstFrame = 0;  // found by Validate
};

extern const SFileType kMp3Format;

}  // namespace ornavel
