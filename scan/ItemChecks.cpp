// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/ItemChecks.h"

namespace ornavel {
namespace {

// Checks waiting at most: past this the scan waits for them, so its progress tells the work
// still to do and a stopped scan is not held up by a long queue.
constexpr size_t kMostWaiting = 32;

}  // namespace

CItemChecks::CItemChecks(const CStorageMedia& source, unsigned threads) : Source(source) {
  for (unsigned i = 0; i < threads; ++i)
    Threads.emplace_back([this] { Worker(); });
}

CItemChecks::~CItemChecks() {
  {
    std::lock_guard lock(Mutex);
    Quit = true;
    Queue.clear();
  }
  Changed.notify_all();
  for (std::thread& thread : Threads)
    thread.join();
}

void CItemChecks::Add(FWholeCheck check, uint64_t startSector, uint64_t size) {
  if (Threads.empty()) {
    Answers.push_back(check(Source, startSector, size) ? kWhole : kCut);
    ++Added;
    ++Done;
    return;
  }
  {
    std::unique_lock lock(Mutex);
    Changed.wait(lock, [this] { return Queue.size() < kMostWaiting; });
    Queue.push_back({check, startSector, size, Added++});
    Answers.push_back(kPending);
  }
  Changed.notify_all();
}

std::vector<bool> CItemChecks::TakeSettled() {
  std::lock_guard lock(Mutex);
  std::vector<bool> answers;
  for (; Taken < Answers.size() && Answers[Taken] != kPending; ++Taken)
    answers.push_back(Answers[Taken] == kWhole);
  return answers;
}

std::vector<bool> CItemChecks::Finish() {
  std::unique_lock lock(Mutex);
  Changed.wait(lock, [this] { return Done == Added; });
  std::vector<bool> answers;
  for (size_t i = Taken; i < Answers.size(); ++i)
    answers.push_back(Answers[i] == kWhole);
  Answers.clear();
  Taken = Added = Done = 0;
  return answers;
}

void CItemChecks::Worker() {
  std::unique_lock lock(Mutex);
  for (;;) {
    Changed.wait(lock, [this] { return Quit || !Queue.empty(); });
    if (Quit) return;
    const SJob job = Queue.front();
    Queue.pop_front();
    lock.unlock();
    Changed.notify_all();  // room in the queue
    const bool whole = job.Check(Source, job.StartSector, job.Size);
    lock.lock();
    Answers[job.Index] = whole ? kWhole : kCut;
    if (++Done == Added) Changed.notify_all();
  }
}

}  // namespace ornavel
