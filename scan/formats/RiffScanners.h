// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RIFF-structured files that share the "RIFF" key: AVI (with its OpenDML parts), WAV and
// RIFF-wrapped MIDI, plus the Standard MIDI File under "MThd". Each measures by the chunk walk.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"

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

extern const SFileType kMidFormat;
extern const SFileType kWavFormat;
extern const SFileType kAviFormat;

}  // namespace ornavel
