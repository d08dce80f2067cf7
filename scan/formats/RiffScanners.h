// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RIFF-structured files that share the "RIFF" key: AVI (with its OpenDML parts), WAV and
// RIFF-wrapped MIDI, plus the Standard MIDI File under "MThd". Each measures by the chunk walk.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"
#include "scan/formats/ChunkWalk.h"

namespace ornavel {

class CWavScanner : public CScanner {
 public:
  static bool Magic(SectorHead header);
  int IsHeader(SectorHead header) override { return Magic(header); }
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "WAV"; }
  std::string GetPreviewExtension() const override { return "av"; }
};

class CAviScanner : public CScanner {
 public:
  static bool Magic(SectorHead header);
  int IsHeader(SectorHead header) override { return Magic(header); }
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "AVI"; }
  std::string GetPreviewExtension() const override { return "av"; }
};

class CMIDIScanner : public CScanner {
 public:
  static bool Magic(SectorHead header);
  int IsHeader(SectorHead header) override { return Magic(header); }
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return "MID"; }
  std::string GetPreviewExtension() const override { return "av"; }
};

// Checks the AVI of size bytes at startSector: every movi list's chunks must follow one another,
// each named as a stream's data or index chunk, to the list's end. Not whole, with the offset of
// the first chunk that is not one, when the chain breaks; without an offset when there is no movi.
SDataCheck CheckAviChunks(const CStorageMedia& source, uint64_t startSector, uint64_t size);
// CheckAviChunks as the whole-item check a complete mark waits on.
SItemCheck AviChunksWholeAt(const CStorageMedia& source, uint64_t startSector, uint64_t size);

extern const SFileType kMidFormat;
extern const SFileType kWavFormat;
extern const SFileType kAviFormat;

}  // namespace ornavel
