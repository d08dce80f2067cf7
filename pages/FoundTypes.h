// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scan page's count of the items found per type, as the scan settles them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ornavel {

class CFoundTypeCounts {
 public:
  // Counts an item by its name's extension, in capitals ("file#3.jpg": JPG); none is "?".
  void Add(const std::string& itemName);
  // "JPG 12 · PNG 3", the types in the order first found; empty before the first item.
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, uint64_t>> Counts;
};

}  // namespace ornavel
