// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RealAudio (length in its header) and RealMedia (a walk over its big-endian chunks).

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

namespace ornavel {

class CRaScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  // Adds 40 to the data size at byte 12, so 1000 gives 1040. A data size of 0 answers 0, and a sum
  // of 0xA0000001 or more is replaced by 1024.
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "RA"; }
  std::string GetPreviewExtension() const override { return "av"; }
};

class CRmScanner : public CScanner {
 public:
  // Static because GetFileSize also passes it to the chunk walk as a plain function pointer, with
  // no scanner instance.
  static bool Magic(SectorHead header);
  int IsHeader(SectorHead header) override { return Magic(header); }
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  // Walks the chunks from byte 18. When a complete walk ends in a DATA chunk, its packets are
  // followed too, and their end replaces a stated size that is too large.
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "RM"; }
  std::string GetPreviewExtension() const override { return "av"; }
};

// Shares its registrations, patterns and extensions with the video entry; only the category
// differs.
extern const SFileType kRealMediaAudioFormat;
extern const SFileType kRealMediaVideoFormat;

}  // namespace ornavel
