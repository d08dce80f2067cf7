// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/ItemChecks.h"

namespace ornavel {
namespace {

// Checks waiting at most: past this the scan waits for them, so its progress tells the work
// still to do and a stopped scan is not held up by a long queue.
constexpr size_t kMostWaiting = 32;

}  // namespace

// With threads 0 the loop starts nothing, and Enqueue then runs every job itself.
CItemChecks::CItemChecks(const CStorageMedia& source, unsigned threads) : Source(source) {
  for (unsigned i = 0; i < threads; ++i)
    Threads.emplace_back([this] { Worker(); });
}

CItemChecks::~CItemChecks() {
  {
    std::lock_guard lock(Mutex);
    // Set under Mutex, so a worker about to sleep cannot miss it between its test and its wait.
    Quit = true;
    Queue.clear();
  }
  Changed.notify_all();
  for (std::thread& thread : Threads)
    thread.join();
}

// Each Add sets just one of Check and Search. No queue state is touched here, so workers call this
// without the lock.
SItemAnswer CItemChecks::Run(const SJob& job) const {
  if (job.Check) return {job.Check(Source, job.Item.StartSector, job.Item.Size), std::nullopt};
  return {{}, job.Search(Source, job.Item)};
}

void CItemChecks::Add(FWholeCheck check, uint64_t startSector, uint64_t size) {
  SJob job;
  job.Check = check;
  job.Item.StartSector = startSector;
  job.Item.Size = size;
  Enqueue(std::move(job));
}

void CItemChecks::Add(FContinuationSearch search, const SContinuationSearch& item) {
  SJob job;
  job.Search = search;
  job.Item = item;
  Enqueue(std::move(job));
}

void CItemChecks::Enqueue(SJob job) {
  if (Threads.empty()) {
    Answers.emplace_back(Run(job));
    ++Added;
    ++Done;
    return;
  }
  {
    std::unique_lock lock(Mutex);
    Changed.wait(lock, [this] { return Queue.size() < kMostWaiting; });
    // The index and the empty slot are made under one lock, so they agree: the third job since a
    // Finish gets index 2.
    job.Index = Added++;
    Queue.push_back(std::move(job));
    Answers.emplace_back();
  }
  // Workers, a waiting Enqueue and Finish share Changed, so waking just one could wake the wrong
  // one.
  Changed.notify_all();
}

std::vector<SItemAnswer> CItemChecks::TakeSettled() {
  std::lock_guard lock(Mutex);
  std::vector<SItemAnswer> answers;
  // With jobs 0 and 2 done and 1 under way, only 0 is handed out. Slots stay in place, so the
  // indices of queued jobs remain valid.
  for (; Taken < Answers.size() && Answers[Taken]; ++Taken)
    answers.push_back(std::move(*Answers[Taken]));
  return answers;
}

std::vector<SItemAnswer> CItemChecks::Finish() {
  std::unique_lock lock(Mutex);
  Changed.wait(lock, [this] { return Done == Added; });
  std::vector<SItemAnswer> answers;
  for (size_t i = Taken; i < Answers.size(); ++i)
    answers.push_back(std::move(*Answers[i]));
  // Restarting the indices needs Done == Added: no worker then still holds an old one.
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
    SItemAnswer answer = Run(job);
    lock.lock();
    // Stored by index, under the lock, because Enqueue may have grown and moved Answers meanwhile.
    Answers[job.Index] = std::move(answer);
    if (++Done == Added) Changed.notify_all();
  }
}

}  // namespace ornavel
