// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ByteSize.h"

#include <cstdio>

namespace ornavel {

// Turns a byte count into short text by shifting it down 1024 at a time until the whole part has
// at most three digits.
std::string FormatByteSize(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Work in hundredths of the unit so the figure is truncated, never rounded up.
  int unit = 0;
  uint64_t whole = bytes >> 10;
  uint64_t rest = bytes & 1023;
  // Stops at 1000 rather than 1024 to avoid four digits: 1024000 bytes is 1000 KB, so it becomes
  // whole 0, rest 1000 and prints "0.97 MB".
  while (whole >= 1000 && unit < 5) {
    rest = whole & 1023;
    whole >>= 10;
    ++unit;
  }
  // For 1280 bytes, whole 1 and rest 256 give 100 + 25 = 125, printed as "1.25 KB".
  const uint64_t hundredths = whole * 100 + rest * 100 / 1024;
  char text[32];
  if (whole < 10)
    std::snprintf(text, sizeof text, "%llu.%02llu %s", static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>(hundredths % 100), kUnits[unit]);
  else if (whole < 100)
    std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>(hundredths % 100 / 10), kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(whole),
                  kUnits[unit]);
  return text;
}

}  // namespace ornavel
