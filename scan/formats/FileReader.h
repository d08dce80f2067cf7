// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way a scanner reads the source: a file's sectors, numbered from its start sector, never
// past the source's end nor more than 2 GiB past the start. Bytes beyond those bounds read as
// zeros, and a failed read says whether the stretch is bad or the device has gone.

#include <cstddef>
#include <cstdint>

#include "storage/StorageMedia.h"

namespace ornavel {

enum class EWindowRead {
  Ok,          // the bytes are there (zeros past the bounds)
  PastEnd,     // read, but what was asked for runs past the bytes the source holds
  Unreadable,  // a bad stretch: the caller may skip it
  Gone,        // access denied or the device vanished: the measurement is off
};

class CFileReader {
 public:
  static constexpr uint64_t kWalkLimit = 2'147'483'648;  // 2 GiB past the start

  CFileReader(const CStorageMedia& source, uint64_t startSector);

  const CStorageMedia& Source() const { return Source_; }
  uint32_t SectorSize() const { return Source_.BytesPerSector; }
  uint64_t StartSector() const { return Start; }
  // How many bytes from the start may be read.
  uint64_t Limit() const { return LimitBytes; }
  // Sectors from the start to the source's end, whatever the 2 GiB bound.
  uint64_t SectorsLeft() const;

  // Reads count sectors from the file's sector first into out (count x SectorSize bytes, zeroed
  // first). got, when given, says how many bytes came from the source. On a failed read out is
  // left zeroed.
  EWindowRead Read(uint64_t first, uint32_t count, uint8_t* out, size_t* got = nullptr) const;

 private:
  const CStorageMedia& Source_;
  uint64_t Start;
  uint64_t LimitBytes = 0;
};

}  // namespace ornavel
