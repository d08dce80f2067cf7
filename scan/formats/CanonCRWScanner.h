// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Canon CRW (CIFF): the root heap's record table sits at the end of the file, followed by a
// 4-byte pointer back to it. The scanner searches forward for a pointer that points at a table
// ending right before it; the table's JPEG record is the embedded preview.

#include <cstdint>

#include "platform/ByteReader.h"
#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CCanonCRWScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "CRW"; }
  uint64_t GetPreviewSize() const override { return PreviewSize; }
  uint64_t GetPreviewSector() const override { return PreviewSector; }
  int GetPreviewOffset() const override { return PreviewOffset; }
  std::string GetPreviewExtension() const override { return "jpg"; }

 private:
  // Whether the table of `records` records that ends where the trailer at pos begins is the root
  // heap's; if so, takes its JPEG record as the preview.
  bool TakeRootTable(const CStorageMedia& source, uint64_t S, uint64_t pos, uint32_t records);
  // The size of a file whose trailer was not found before `end` (another file or the source's
  // end), marked cut.
  uint64_t CutShort(uint64_t end);
  uint32_t Read32(const CByteReader& bytes, size_t at) const;
  uint16_t Read16(const CByteReader& bytes, size_t at) const;

  bool BigEndian = false;
  uint64_t PreviewSector = 0;
  int PreviewOffset = 0;
  uint64_t PreviewSize = 0;
};

extern const SFileType kCrwFormat;

}  // namespace ornavel
