// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A source over an image file (or a loop device) that answers chosen sectors with Linux's own
// read errors, and can vanish (every read from then on fails, or returns nothing, as a
// pulled-out card does), as failing cards behave. The faults enter where the system's read
// would return them, so everything above (lost-device detection included) is the real code.

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "storage/StorageMedia.h"

namespace ornavel::test {

class CFaultySource : public CPhysicalDisk {
 public:
  // A request touching a bad sector fails with its errno (EIO, ENODATA, ETIMEDOUT ...); a
  // smaller request that leaves it out succeeds.
  std::map<uint64_t, int> BadSectors;
  // The first request touching this sector, and every request after it, fails with VanishErrno,
  // or with VanishErrno 0 returns no bytes (a device that shrank to nothing).
  uint64_t VanishAt = UINT64_MAX;
  int VanishErrno = ENODEV;
  // Called with each request's first sector before it is served (to hold a worker there).
  std::function<void(uint64_t)> OnRead;

  // Makes this and every later request fail as VanishAt does: the card is pulled now, wherever
  // the reads have got to.
  void Vanish() {
    std::lock_guard lock(Mutex);
    Vanished = true;
  }

  // Every request made so far: (first sector, sector count).
  std::vector<std::pair<uint64_t, uint64_t>> TakeRequests() {
    std::lock_guard lock(Mutex);
    return std::exchange(Requests, {});
  }
  // How many requests have failed (or come back empty) so far.
  size_t FailedRequests() const {
    std::lock_guard lock(Mutex);
    return Failed;
  }

  // Faults enter where reads return them, so copies go the way of reads.
  int CopyBytesTo(int, uint64_t, size_t, size_t& copied) const override {
    copied = 0;
    return EOPNOTSUPP;
  }

 protected:
  int ReadBytes(void* buffer, size_t count, uint64_t offset, size_t& bytesRead,
                ECache cache) const override {
    const uint64_t sector = offset / BytesPerSector;
    if (OnRead) OnRead(sector);
    const uint64_t end = sector + (count + BytesPerSector - 1) / BytesPerSector;
    {
      std::lock_guard lock(Mutex);
      Requests.emplace_back(sector, end - sector);
      if (end > VanishAt) Vanished = true;
      bytesRead = 0;
      if (Vanished) {
        ++Failed;
        return VanishErrno;
      }
      auto bad = BadSectors.lower_bound(sector);
      if (bad != BadSectors.end() && bad->first < end) {
        ++Failed;
        return bad->second;
      }
    }
    return CPhysicalDisk::ReadBytes(buffer, count, offset, bytesRead, cache);
  }

 private:
  mutable std::mutex Mutex;
  mutable bool Vanished = false;
  mutable size_t Failed = 0;
  mutable std::vector<std::pair<uint64_t, uint64_t>> Requests;
};

}  // namespace ornavel::test
