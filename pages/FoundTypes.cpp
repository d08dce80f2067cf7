// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/FoundTypes.h"

#include <algorithm>

namespace ornavel {

// Tallies items by the upper-cased extension of their names and joins the tallies into one line. A
// new type goes to the end of Counts and is never moved, which gives Text its order.
void CFoundTypeCounts::Add(const std::string& itemName) {
  const size_t dot = itemName.rfind('.');
  // A trailing dot leaves no extension, so "notes." counts as "?" as well.
  std::string type = dot == std::string::npos || dot + 1 == itemName.size()
                         ? std::string("?")
                         : itemName.substr(dot + 1);
  for (char& c : type)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto known = std::find_if(Counts.begin(), Counts.end(),
                                  [&type](const auto& count) { return count.first == type; });
  if (known != Counts.end())
    ++known->second;
  else
    Counts.emplace_back(std::move(type), 1);
}

std::string CFoundTypeCounts::Text() const {
  std::string text;
  for (const auto& [type, count] : Counts) {
    if (!text.empty()) text += " \u00b7 ";
    text += type + " " + std::to_string(count);
  }
  return text;
}

}  // namespace ornavel
