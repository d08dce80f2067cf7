#include "app/RemainingTime.h"

#include <cstdio>

namespace ornavel {

std::optional<std::string> RemainingTimeText(uint64_t total, uint64_t done,
                                             uint32_t elapsedSeconds) {
  if (elapsedSeconds < 1 || done == 0) return std::nullopt;
  const uint64_t left = total > done ? total - done : 0;
  const auto seconds = static_cast<uint32_t>(left * elapsedSeconds / done);
  const unsigned h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
  char text[64];
  if (h > 0 && m == 0)
    std::snprintf(text, sizeof text, "%u hours ...", h);
  else if (h > 0 && m == 1)
    std::snprintf(text, sizeof text, "%u hours %u minute ...", h, m);
  else if (h > 0)
    std::snprintf(text, sizeof text, "%u hours %u minutes ...", h, m);
  else if (m == 0)
    std::snprintf(text, sizeof text, s == 1 ? "%u second ..." : "%u seconds ...", s);
  else if (m == 1)
    std::snprintf(text, sizeof text, "%u minute %u seconds ...", m, s);
  else
    std::snprintf(text, sizeof text, "%u minutes %u seconds ...", m, s);
  return text;
}

}  // namespace ornavel
