// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a run ended — a scan, a save, an image copy, a session save, or a command made of them —
// and why it is not whole. The CLI's exit status and summary, the activity log's end line and the
// wizard's end text are all read from it, so none of them can call a partial run a success.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ornavel {

// In order of weight: a run made of parts ends as its heaviest part.
enum class EOutcome {
  Whole,       // everything asked for was done
  Incomplete,  // it ran to its end, but something is missing (each reason says what)
  Stopped,     // the user stopped it
  Failed,      // it could not do what was asked
};

struct SRunOutcome {
  EOutcome Kind = EOutcome::Whole;
  std::vector<std::string> Reasons;  // one line each, for every part that is not whole

  bool IsWhole() const { return Kind == EOutcome::Whole; }
  // At least kind from now on, because of reason.
  void Add(EOutcome kind, std::string reason);
  void Merge(const SRunOutcome& part);
};

// "<what> completed." when whole; otherwise "<what> incomplete|stopped|failed: <reasons>."
std::string OutcomeLine(std::string_view what, const SRunOutcome& outcome);

// Sectors that could not be read, in order: how many, and the first runs of them by number.
class CSectorRuns {
 public:
  static constexpr size_t kRunsKept = 8;
  // Sectors come in increasing order.
  void Add(uint64_t sector);
  uint64_t Count() const { return Count_; }
  // "300-301, 590", with ", ..." when more runs followed those kept.
  std::string Text() const;

 private:
  struct SRun {
    uint64_t First, Last;
  };
  std::vector<SRun> Runs;
  uint64_t Count_ = 0;
  bool More = false;
};

}  // namespace ornavel
