// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RemainingTime.h"

#include "log/ActivityLog.h"

namespace ornavel {

std::optional<std::string> RemainingTimeText(uint64_t total, uint64_t done,
                                             uint32_t elapsedSeconds) {
  if (elapsedSeconds < 1 || done == 0) return std::nullopt;
  const uint64_t left = total > done ? total - done : 0;
  const auto seconds = static_cast<uint32_t>(left * elapsedSeconds / done);
  const unsigned h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
  if (h > 0 && m == 0) return FormatText("%u hours ...", h);
  if (h > 0 && m == 1) return FormatText("%u hours %u minute ...", h, m);
  if (h > 0) return FormatText("%u hours %u minutes ...", h, m);
  if (m == 0) return FormatText(s == 1 ? "%u second ..." : "%u seconds ...", s);
  if (m == 1) return FormatText("%u minute %u seconds ...", m, s);
  return FormatText("%u minutes %u seconds ...", m, s);
}

}  // namespace ornavel
