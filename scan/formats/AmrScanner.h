// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AMR speech (narrow and wide band): the magic line, then frames whose first byte gives their
// size.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CAmrScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "AMR"; }
  std::string GetPreviewExtension() const override { return "av"; }

  // Bytes of a frame (header byte included) by its header byte; 0 when not a frame.
  static uint32_t FrameSize(uint8_t header, bool wideBand);

 private:
  bool WideBand = false;
  uint32_t FirstFrame = 0;
};

extern const SFileType kAmrFormat;

}  // namespace ornavel
