// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/MatchPass.h"

namespace ornavel {
namespace {

// Below this many sectors a block is matched on one thread: the hand-over would cost more.
constexpr uint32_t kSplitFrom = 256;

}  // namespace

CMatchPass::CMatchPass(const CSignatureTable& table, unsigned threads) : Table(table) {
  if (threads > 1) Thread = std::thread([this] { Helper(); });
}

CMatchPass::~CMatchPass() {
  if (!Thread.joinable()) return;
  {
    std::lock_guard lock(Mutex);
    Quit = true;
  }
  Changed.notify_all();
  Thread.join();
}

// Writes only to the vector it is given, so both threads can run it at once over the same block.
void CMatchPass::MatchSectors(uint32_t from, uint32_t to, std::vector<uint32_t>& found) const {
  for (uint32_t i = from; i < to; ++i)
    if (Table.Match(std::span<const uint8_t, 8>(Block + size_t{i} * SectorSize, 8)) != 0)
      found.push_back(i);
}

void CMatchPass::Helper() {
  std::unique_lock lock(Mutex);
  for (;;) {
    // Comparing counters keeps a half handed over before this wait began from being lost.
    Changed.wait(lock, [this] { return Quit || Given > Done; });
    if (Quit) return;
    lock.unlock();
    // No lock is needed for HelperFound: Match reads it only once Done has caught up with Given.
    HelperFound.clear();
    MatchSectors(HelperFrom, HelperTo, HelperFound);
    lock.lock();
    ++Done;
    Changed.notify_all();
  }
}

std::span<const uint32_t> CMatchPass::Match(const uint8_t* block, uint32_t count,
                                            uint32_t sectorSize) {
  Found.clear();
  // The table needs 8 bytes, which a smaller sector would not hold.
  if (sectorSize < 8) return Found;
  Block = block;
  SectorSize = sectorSize;
  if (!Thread.joinable() || count < kSplitFrom) {
    MatchSectors(0, count, Found);
    return Found;
  }
  // For 257 sectors half is 128: this thread takes 0 to 127, the helper 128 to 256.
  const uint32_t half = count / 2;
  {
    std::lock_guard lock(Mutex);
    HelperFrom = half;
    HelperTo = count;
    ++Given;
  }
  Changed.notify_all();
  MatchSectors(0, half, Found);
  {
    std::unique_lock lock(Mutex);
    // Returning earlier would also let the caller reuse the block while the helper still reads it.
    Changed.wait(lock, [this] { return Done == Given; });
  }
  // Every helper index is at least half, so appending keeps the result ascending.
  Found.insert(Found.end(), HelperFound.begin(), HelperFound.end());
  return Found;
}

}  // namespace ornavel
