// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cheap first pass of a scan over a block of sectors: which sectors start with a signature of
// the table. With two threads each matches one half of the block; the sectors come back in
// order, so everything the scan decides with them (validation, sizes, skips, item order) is
// decided in order on one thread as before.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "scan/SignatureTable.h"

namespace ornavel {

class CMatchPass {
 public:
  // threads is 1 or 2; a second thread starts with the pass and ends with it.
  CMatchPass(const CSignatureTable& table, unsigned threads);
  CMatchPass(const CMatchPass&) = delete;
  CMatchPass& operator=(const CMatchPass&) = delete;
  ~CMatchPass();

  // The indices (from 0) of the block's sectors whose first 8 bytes match the table, ascending.
  // Valid until the next call.
  std::span<const uint32_t> Match(const uint8_t* block, uint32_t count, uint32_t sectorSize);

 private:
  void MatchSectors(uint32_t from, uint32_t to, std::vector<uint32_t>& found) const;
  void Helper();

  const CSignatureTable& Table;
  const uint8_t* Block = nullptr;
  uint32_t SectorSize = 0;
  std::vector<uint32_t> Found;
  // The helper's half.
  std::vector<uint32_t> HelperFound;
  uint32_t HelperFrom = 0;
  uint32_t HelperTo = 0;
  std::mutex Mutex;
  std::condition_variable Changed;
  uint64_t Given = 0;  // halves handed to the helper
  uint64_t Done = 0;   // halves it has matched
  bool Quit = false;
  std::thread Thread;
};

}  // namespace ornavel
