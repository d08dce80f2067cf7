// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/SectorPipeline.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

#include "platform/SystemError.h"
#include "storage/BlockReader.h"

namespace ornavel {
namespace {

// O_DIRECT wants buffers aligned to the device's block; a page covers every device. Aligned to
// a huge page, a buffer can be backed by two: the first reads into it then fault in two pages
// instead of a thousand.
constexpr size_t kAlign = 2 << 20;

}  // namespace

CSectorPipeline::CSectorPipeline(const CStorageMedia& source, std::vector<SSectorRange> ranges)
    : Source(source), Ranges(std::move(ranges)), Slots(kBuffers) {
  for (SSlot& slot : Slots) {
    slot.Buffer = {static_cast<uint8_t*>(std::aligned_alloc(kAlign, kReadBytes)), std::free};
    if (slot.Buffer) madvise(slot.Buffer.get(), kReadBytes, MADV_HUGEPAGE);
  }
  if (source.DeviceType == 0 && source.Handle >= 0)
    posix_fadvise(source.Handle, 0, 0, POSIX_FADV_SEQUENTIAL);
  Reader = std::thread([this] { ReadAhead(); });
}

CSectorPipeline::~CSectorPipeline() {
  {
    std::lock_guard lock(Mutex);
    Stopping = true;
  }
  Changed.notify_all();
  Reader.join();
}

void CSectorPipeline::ReadAhead() {
  const uint32_t ss = Source.BytesPerSector;
  const ECache cache = Source.DeviceType != 0 ? ECache::Bypass : ECache::Use;
  const uint32_t most = std::max<uint32_t>(1, kReadBytes / std::max<uint32_t>(ss, 1));
  uint32_t step =
      std::max<uint32_t>(1, std::min(most, kFirstReadBytes / std::max<uint32_t>(ss, 1)));
  bool going = ss != 0;
  for (const SSectorRange& range : Ranges) {
    for (uint64_t sector = range.First; going && sector < range.End;) {
      SSlot* slot = nullptr;
      {
        std::unique_lock lock(Mutex);
        Changed.wait(lock, [this] { return Stopping || Filled - Consumed < kBuffers - 1; });
        if (Stopping) return;
        // The consumer holds the slot of block Consumed - 1 until its next call.
        slot = &Slots[Filled % kBuffers];
      }
      SSectorBlock& block = slot->Block;
      block.First = sector;
      block.Count = static_cast<uint32_t>(std::min<uint64_t>(step, range.End - sector));
      block.Error = 0;
      block.Bytes = nullptr;
      if (slot->Buffer) {
        if (ReadSplittingFailures(Source, slot->Buffer.get(), sector, block.Count, cache)) {
          block.Bytes = slot->Buffer.get();
        } else {
          block.Error = GetLastSystemError();
          going = false;  // nothing more can come from a lost source
        }
      }
      sector += block.Count;
      step = std::min(most, step * 2);
      {
        std::lock_guard lock(Mutex);
        ++Filled;
      }
      Changed.notify_all();
    }
  }
  {
    std::lock_guard lock(Mutex);
    ReaderDone = true;
  }
  Changed.notify_all();
}

bool CSectorPipeline::Next(SSectorBlock& block) {
  std::unique_lock lock(Mutex);
  if (Ended) return false;
  Changed.wait(lock, [this] { return Filled > Consumed || ReaderDone; });
  if (Filled == Consumed) {
    Ended = true;
    return false;
  }
  block = Slots[Consumed % kBuffers].Block;
  ++Consumed;
  lock.unlock();
  Changed.notify_all();
  if (!block.Bytes && block.Error != 0) {
    std::lock_guard again(Mutex);
    Ended = true;
  }
  return true;
}

}  // namespace ornavel
