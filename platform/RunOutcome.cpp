// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RunOutcome.h"

#include <algorithm>

namespace ornavel {

void SRunOutcome::Add(EOutcome kind, std::string reason) {
  // Relies on the declaration order of EOutcome: adding Incomplete to a Stopped run leaves it
  // Stopped.
  Kind = std::max(Kind, kind);
  if (!reason.empty()) Reasons.push_back(std::move(reason));
}

void SRunOutcome::Merge(const SRunOutcome& part) {
  Kind = std::max(Kind, part.Kind);
  Reasons.insert(Reasons.end(), part.Reasons.begin(), part.Reasons.end());
}

std::string OutcomeLine(std::string_view what, const SRunOutcome& outcome) {
  std::string line(what);
  switch (outcome.Kind) {
    case EOutcome::Whole:
      // Returns at once, so reasons added with Whole are not shown.
      return line + " completed.";
    case EOutcome::Incomplete:
      line += " incomplete";
      break;
    case EOutcome::Stopped:
      line += " stopped";
      break;
    case EOutcome::Failed:
      line += " failed";
      break;
  }
  // Two reasons a and b give "<what> failed: a; b."; none gives "<what> failed."
  for (size_t i = 0; i < outcome.Reasons.size(); ++i)
    line += (i == 0 ? ": " : "; ") + outcome.Reasons[i];
  return line + ".";
}

void CSectorRuns::Add(uint64_t sector) {
  ++Count_;
  // Sectors 300, 301 and 590 make two runs, 300-301 and 590. The last run kept can still grow when
  // kRunsKept is reached.
  if (!Runs.empty() && Runs.back().Last + 1 == sector) {
    Runs.back().Last = sector;
  } else if (Runs.size() < kRunsKept) {
    Runs.push_back({sector, sector});
  } else {
    // From here on new runs are only counted, so Count_ can exceed the sectors Text() lists.
    More = true;
  }
}

std::string CSectorRuns::Text() const {
  std::string text;
  for (const SRun& run : Runs) {
    if (!text.empty()) text += ", ";
    text += std::to_string(run.First);
    if (run.Last != run.First) text += "-" + std::to_string(run.Last);
  }
  if (More) text += ", ...";
  return text;
}

}  // namespace ornavel
