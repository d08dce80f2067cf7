// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RemainingTime.h"

#include "log/ActivityLog.h"

namespace ornavel {

std::optional<std::string> RemainingTimeText(uint64_t total, uint64_t done,
                                             uint32_t elapsedSeconds) {
  if (elapsedSeconds < 1 || done == 0) return std::nullopt;
  // done may have passed total; a plain unsigned subtraction would then wrap round to a huge
  // value.
  const uint64_t left = total > done ? total - done : 0;
  // Scales the time used by the work left: total 1000 with 400 done after 60 seconds gives 600 *
  // 60 / 400 = 90, shown as "1 minute 30 seconds ...".
  const auto seconds = static_cast<uint32_t>(left * elapsedSeconds / done);
  const unsigned h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
  const char* minute = m == 1 ? "minute" : "minutes";
  if (h > 0 && m == 0) return FormatText("%u %s ...", h, h == 1 ? "hour" : "hours");
  // From an hour on the seconds are dropped.
  if (h > 0) return FormatText("%u %s %u %s ...", h, h == 1 ? "hour" : "hours", m, minute);
  const char* second = s == 1 ? "second" : "seconds";
  if (m == 0) return FormatText("%u %s ...", s, second);
  return FormatText("%u %s %u %s ...", m, minute, s, second);
}

}  // namespace ornavel
