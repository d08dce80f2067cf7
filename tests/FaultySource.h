#pragma once
// A source over an image file that fails chosen sectors with chosen system error codes, and can
// vanish (every read from then on fails as a pulled-out drive does), as failing cards behave.

#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/SystemError.h"
#include "storage/StorageMedia.h"

namespace ornavel::test {

class CFaultySource : public CPhysicalDisk {
 public:
  // A request touching a bad sector fails with its code; a smaller request that leaves it out
  // succeeds.
  std::map<uint64_t, uint32_t> BadSectors;
  // The first request touching this sector, and every request after it, fails with 55.
  uint64_t VanishAt = UINT64_MAX;
  // Called with each request's first sector before it is served (to hold a worker there).
  std::function<void(uint64_t)> OnRead;

  bool ReadSectors(void* buffer, uint32_t byteCount, uint64_t sector,
                   size_t* bytesRead = nullptr) const override {
    if (OnRead) OnRead(sector);
    const uint64_t end = sector + (byteCount + BytesPerSector - 1) / BytesPerSector;
    {
      std::lock_guard lock(Mutex);
      Requests.emplace_back(sector, end - sector);
      if (end > VanishAt) Vanished = true;
      if (Vanished) return Fail(kErrorDeviceGone);
      auto bad = BadSectors.lower_bound(sector);
      if (bad != BadSectors.end() && bad->first < end) return Fail(bad->second);
    }
    return CPhysicalDisk::ReadSectors(buffer, byteCount, sector, bytesRead);
  }

  // Every request made so far: (first sector, sector count).
  std::vector<std::pair<uint64_t, uint64_t>> TakeRequests() {
    std::lock_guard lock(Mutex);
    return std::exchange(Requests, {});
  }

 private:
  static bool Fail(uint32_t code) {
    SetLastSystemError(code);
    return false;
  }
  mutable std::mutex Mutex;
  mutable bool Vanished = false;
  mutable std::vector<std::pair<uint64_t, uint64_t>> Requests;
};

}  // namespace ornavel::test
