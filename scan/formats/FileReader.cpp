// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/FileReader.h"

#include <algorithm>
#include <cstring>

#include "platform/SystemError.h"

namespace ornavel {

// Bounds sector reads for one file: the constructor works out how many bytes may be read, and Read
// clips each request to that and sorts failures into a vanished device or a bad stretch. A zero
// sector size leaves the limit at 0.
CFileReader::CFileReader(const CStorageMedia& source, uint64_t startSector)
    : Source_(source), Start(startSector) {
  const uint32_t ss = source.BytesPerSector;
  if (ss == 0) return;
  const uint64_t left = SectorsLeft();
  // Comparing in sectors first keeps left * ss from overflowing on a huge source.
  LimitBytes = left <= kWalkLimit / ss ? left * ss : kWalkLimit;
}

uint64_t CFileReader::SectorsLeft() const {
  return Source_.TotalSectors > Start ? Source_.TotalSectors - Start : 0;
}

EWindowRead CFileReader::Read(uint64_t first, uint32_t count, uint8_t* out, size_t* got) const {
  const uint32_t ss = SectorSize();
  const size_t bytes = size_t{count} * ss;
  std::memset(out, 0, bytes);
  if (got) *got = 0;
  if (ss == 0) return EWindowRead::Ok;
  // Rounded up, so a limit that falls inside a sector still admits that sector.
  const uint64_t limitSectors = (LimitBytes + ss - 1) / ss;
  if (first >= limitSectors) return EWindowRead::Ok;  // nothing left to read: zeros
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, limitSectors - first));
  if (Source_.ReadSectors(out, n * ss, Start + first, got)) return EWindowRead::Ok;

  const uint32_t error = GetLastSystemError();
  std::memset(out, 0, bytes);
  if (got) *got = 0;
  return error == kErrorAccessDenied || error == kErrorDeviceGone ? EWindowRead::Gone
                                                                  : EWindowRead::Unreadable;
}

}  // namespace ornavel
