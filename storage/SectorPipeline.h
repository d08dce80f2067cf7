// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a source ahead of the scan that consumes it: one thread fills a small ring of large
// buffers in sector order while the scan works through the blocks before, so the drive and the
// processor are busy at the same time. A failing read is split as CBlockReader splits it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "storage/StorageMedia.h"

namespace ornavel {

// The sectors from First up to End.
struct SSectorRange {
  uint64_t First = 0;
  uint64_t End = 0;
};

struct SSectorBlock {
  uint64_t First = 0;
  uint32_t Count = 0;
  // Count sectors, unreadable ones as zeros; null when the source is lost or refused (Error
  // says which) or when no buffer could be had (Error 0: the block is skipped).
  const uint8_t* Bytes = nullptr;
  uint32_t Error = 0;
};

class CSectorPipeline {
 public:
  // Reads grow from kFirstReadBytes to kReadBytes, so a scan starts reporting at once.
  static constexpr uint32_t kFirstReadBytes = 512 * 1024;
  static constexpr uint32_t kReadBytes = 4 * 1024 * 1024;
  static constexpr unsigned kBuffers = 4;

  // Starts reading the ranges, in the order given. Device sources are read around the page
  // cache (the scan would only push the user's own data out of it); image files are announced
  // to the system as read sequentially.
  CSectorPipeline(const CStorageMedia& source, std::vector<SSectorRange> ranges);
  CSectorPipeline(const CSectorPipeline&) = delete;
  CSectorPipeline& operator=(const CSectorPipeline&) = delete;
  ~CSectorPipeline();  // stops reading and waits for the reader

  // The next block in order, waiting for it; the previous block's bytes are handed back. False
  // after the last block, and after a block whose source was lost.
  bool Next(SSectorBlock& block);

 private:
  struct SSlot {
    std::unique_ptr<uint8_t, void (*)(void*)> Buffer{nullptr, nullptr};
    SSectorBlock Block;
  };
  void ReadAhead();

  const CStorageMedia& Source;
  const std::vector<SSectorRange> Ranges;
  std::vector<SSlot> Slots;
  std::mutex Mutex;
  std::condition_variable Changed;
  uint64_t Filled = 0;    // blocks the reader has finished
  uint64_t Consumed = 0;  // blocks handed to the consumer
  bool ReaderDone = false;
  bool Stopping = false;
  bool Ended = false;  // the consumer saw the last block
  std::thread Reader;
};

}  // namespace ornavel
