// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FreeSpace.h"

#include <string>

namespace ornavel {
namespace {

// A failed size query or a zero sector size gives 0, which also keeps the division from dividing
// by zero. A partial last sector is dropped: 1300 bytes in sectors of 512 count as 2.
uint64_t SourceSectors(const CPhysicalDisk& source, ESourceKind kind) {
  uint64_t bytes = 0;
  const bool sized =
      kind == ESourceKind::Device ? source.GetDeviceSize(bytes) : source.GetImageFileSize(bytes);
  return sized && source.BytesPerSector ? bytes / source.BytesPerSector : 0;
}

}  // namespace

const CSectorExtents* PrepareScanArea(CRecovery& recovery, uint64_t totalSectors,
                                      IPrompter& prompter, CRunGate& gate,
                                      const std::function<void(int percent)>& progress) {
  if (!recovery.FreeSpaceOnly || !recovery.Source) return nullptr;
  recovery.Space = std::make_unique<CSpaceMap>();
  // Space is already set when Read fails, so a stopped map stays in the recovery; ReadSourceSpace
  // then finds it, does not read again and returns false.
  if (!recovery.Space->Read(*recovery.Source, totalSectors, &gate, progress)) return nullptr;
  const CSpaceMap& space = *recovery.Space;
  if (!space.HasVolumes()) {
    prompter.Show("No FAT, NTFS or exFAT volume was found on " + recovery.SourceName +
                      ", so there is no free space to tell apart: the whole source is scanned.",
                  "Free space", EIcon::Information, EButtons::Ok);
    return nullptr;
  }
  // These volumes do not end the limiting: their notes are joined, one to a line, into a single
  // message, and the sectors are still returned.
  if (space.CarvedWhole() > 0) {
    std::string text;
    for (const std::string& note : space.Notes())
      text += note + "\n";
    prompter.Show(text, "Free space", EIcon::Information, EButtons::Ok);
  }
  // Points into recovery.Space, so it must not be used after Space is replaced or reset.
  return &space.FreeSectors();
}

bool ReadSourceSpace(CRecovery& recovery) {
  if (!recovery.Source) return false;
  if (!recovery.Space) {
    recovery.Space = std::make_unique<CSpaceMap>();
    recovery.Space->Read(*recovery.Source, SourceSectors(*recovery.Source, recovery.SourceKind));
  }
  return !recovery.Space->Stopped() && recovery.Space->HasVolumes();
}

}  // namespace ornavel
