// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-item checks run beside the scan. A check that reads and decodes an item's every byte
// (a JPEG's scan data) costs far more than finding the item; run in line, it would hold up the
// reading and matching of the sectors after it. Queued here, it runs on threads of its own while
// the scan goes on, and the answers come back in the order the items were found. The searches
// for cut items' continuations, which need every item's place, run here after the scan.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "scan/Scanner.h"
#include "storage/StorageMedia.h"

namespace ornavel {

// A check's answer, or a search's: what it found, nothing when it found no continuation.
struct SItemAnswer {
  SItemCheck Check;
  std::optional<SReassembled> Found;
};

class CItemChecks {
 public:
  // threads 0 runs each check as it is added.
  CItemChecks(const CStorageMedia& source, unsigned threads);
  CItemChecks(const CItemChecks&) = delete;
  CItemChecks& operator=(const CItemChecks&) = delete;
  ~CItemChecks();  // waits for the checks under way and drops the rest

  // Queues the check of the item at startSector of size bytes; while many are waiting, waits
  // for room first.
  void Add(FWholeCheck check, uint64_t startSector, uint64_t size);
  // Queues a search for a cut item's continuation; what it points to outlives Finish.
  void Add(FContinuationSearch search, const SContinuationSearch& item);
  // The answers of the jobs done since the last call, up to the first one still under way, in
  // the order they were added: an item's answer waits for those added before it.
  std::vector<SItemAnswer> TakeSettled();
  // Waits for every job added; the answers not yet taken, in the order they were added.
  // Empties the queue.
  std::vector<SItemAnswer> Finish();

 private:
  struct SJob {
    FWholeCheck Check = nullptr;
    FContinuationSearch Search = nullptr;
    SContinuationSearch Item;  // Check: StartSector and Size only
    size_t Index = 0;          // into Answers
  };
  SItemAnswer Run(const SJob& job) const;
  void Enqueue(SJob job);
  void Worker();

  const CStorageMedia& Source;
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<SJob> Queue;
  std::vector<std::optional<SItemAnswer>> Answers;  // per job added; nothing while under way
  size_t Taken = 0;                                 // answers handed out by TakeSettled
  size_t Added = 0;
  size_t Done = 0;
  bool Quit = false;
  std::vector<std::thread> Threads;
};

}  // namespace ornavel
