// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One scan run: the worker that scans and the state its progress page shows.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Recovery.h"
#include "app/WorkerRun.h"
#include "fs/VolumeScan.h"
#include "platform/RunOutcome.h"
#include "scan/ItemChecks.h"
#include "scan/ScannerSet.h"
#include "storage/SectorPipeline.h"

namespace ornavel {

inline constexpr uint64_t kPreviewLimit = 0x3FFFFF;

class CScanRun : public CWorkerRun {
 public:
  // Recover Deleted and Recover Formatted run volume into the recovery's tree. Recover Advanced
  // offers every sector of the recovery's Source (opening SourceName when it has none) to its
  // Scanners, builds the carved tree and empties the scanners at its end.
  CScanRun(CRecovery& recovery, IMessageSink& page, IPrompter& prompter,
           IVolumeScan* volume = nullptr);
  ~CScanRun() override;  // waits for the worker

  // Writes the page banner and starts the worker.
  void Start();

  void OnMessage(const CWorkerMessage& message) override;
  // Asks whether to stop (while a worker runs); otherwise writes the completion texts.
  void Stop() override;
  // The worker has ended (the page closes about a second later).
  bool WorkerEnded() const { return Ended; }
  // How the scan ended, once the worker has: stopped by the user, the source lost (incomplete
  // when the list holds what was found before, failed when nothing was), or not opened.
  SRunOutcome Outcome() const;

  ERecoveryMode Mode() const { return Recovery.Mode; }
  uint64_t TotalUnits() const { return Total; }
  uint64_t CurrentUnits() const { return Current; }
  uint64_t FoundCount() const { return Found; }
  bool HasWorker() const { return WorkerSet; }
  // An Advanced scan's items in the order found. SScanListed{n} says the first n have their final
  // completeness marks; read them while handling that message (the worker waits for the page)
  // or once the worker has ended.
  const std::vector<CNode*>& FoundItems() const { return Items; }

  // Threads that match sectors with the signature table (1 or 2), and threads that run the
  // whole-item checks beside the scan (0: each when its item is found), one per core the process
  // may run on: the checks are nearly all of a photo scan's work, the reading and matching beside
  // them little (each check holds one item's bytes, so at most 64); set before Start.
  unsigned MatchThreads = 2;
  unsigned CheckThreads = [] {
    cpu_set_t cores;
    const bool known = sched_getaffinity(0, sizeof cores, &cores) == 0;
    return std::clamp(known ? unsigned(CPU_COUNT(&cores)) : std::thread::hardware_concurrency(), 1u,
                      64u);
  }();

 private:
  bool CanPause() const override { return WorkerSet; }
  bool Progress(uint64_t& total, uint64_t& done) const override;
  void Work();
  void ScanSectors();
  // Offers the sectors of the ranges, in order, to the scanners; true when the source was lost.
  bool ExamineSectors(const CStorageMedia& source, std::vector<SSectorRange> ranges);
  void ExamineSector(uint64_t sector, const uint8_t* bytes, uint32_t sectorSize);
  void RecordItem(const SFoundItem& item);
  // Marks the items whose checks failed as cut, as the answers come in order, and tells the page
  // how many items are settled.
  void SettleReady();
  void ApplyAnswers(std::vector<SItemAnswer> answers);
  // Waits for the whole-item checks, searches for the cut items' continuations and settles every
  // item.
  void SettleChecks();
  // Puts together the cut items whose rest is found, once every item's place is known.
  void SearchContinuations();
  void Listed(size_t count);

  CRecovery& Recovery;
  IMessageSink& Page;
  IVolumeScan* Volume;
  const bool ImageSource;  // an Advanced scan of an image file writes no completion lines

  std::atomic<bool> WorkerSet{false};  // cleared by a confirmed stop of an Advanced scan
  std::atomic<bool> UserStopped{false};
  std::atomic<int> StoppedAt{0};  // the percentage a confirmed stop came at
  SRunOutcome WorkerOutcome;      // written by the worker before Ended
  std::atomic<bool> Ended{false};
  std::atomic<uint64_t> Total{0};
  std::atomic<uint64_t> Current{0};
  std::atomic<uint64_t> Found{0};
  uint64_t SkipUntil = 0;  // worker only
  // A container passed over while its check is pending (SkipUntil == End), and the signature
  // sectors inside it that were passed: offered after all when the check finds it cut.
  struct SPassedOver {
    CNode* Item;
    uint64_t End;
    std::vector<uint64_t> Sectors;
  };
  std::vector<SPassedOver> PassedOver;  // worker only
  void OfferPassedOver(const std::vector<uint64_t>& sectors);
  // While sectors are examined: the checks under way and the items waiting on them, in order,
  // each with its place in Items; the answers before NextAnswer are applied.
  std::unique_ptr<CItemChecks> Checks;
  std::vector<std::pair<CNode*, size_t>> AwaitingCheck;
  size_t NextAnswer = 0;
  // Cut items whose rest may be found, in the order found, with their search; listed only once
  // it has run.
  std::vector<std::pair<CNode*, FContinuationSearch>> AwaitingSearch;
  size_t FirstSearched = SIZE_MAX;  // the first one's place in Items
  std::vector<CNode*> Items;        // worker only while it runs
  size_t ListedCount = 0;
};

}  // namespace ornavel
