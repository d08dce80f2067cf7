// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/TypeChoice.h"

#include <strings.h>
#include <algorithm>
#include <cctype>

#include "scan/FileTypeTable.h"

namespace ornavel {
namespace {

std::string Trim(std::string_view text) {
  // isspace is undefined for negative values, which a plain char above 0x7F can be; hence the
  // cast.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return std::string(text);
}

// strcasecmp needs a terminating zero, which a string_view does not promise, so a is copied first.
bool Same(std::string_view a, const char* b) {
  return strcasecmp(std::string(a).c_str(), b) == 0;
}

bool Carries(const SFileType& type, const std::string& token) {
  if (Same(token, type.DisplayName)) return true;
  return std::any_of(type.Extensions.begin(), type.Extensions.end(),
                     [&token](const char* ext) { return Same(token, ext); });
}

}  // namespace

std::optional<std::vector<std::string>> SelectTypes(std::string_view list, std::string& unknown) {
  const std::vector<const SFileType*>& table = FileTypeTable();
  std::vector<bool> chosen(table.size(), false);
  std::vector<std::string> tokens;
  // For "jpg, ra" the commas are found at 3 and then at 7, the list's size, so start becomes 8 and
  // the loop ends. An empty list takes one pass and yields no token.
  for (size_t start = 0; start <= list.size();) {
    size_t comma = std::min(list.find(',', start), list.size());
    if (std::string token = Trim(list.substr(start, comma - start)); !token.empty())
      tokens.push_back(std::move(token));
    start = comma + 1;
  }
  // Tests the tokens rather than the list, so a list of only commas and blanks also means all.
  if (tokens.empty()) tokens.emplace_back("all");

  bool other = false;
  for (const std::string& token : tokens) {
    const bool everything = Same(token, "everything");
    if (everything || Same(token, "other") || Same(token, kOtherFilesName)) {
      other = true;
      // The other-files entry has no table row to match and would end up as unknown below;
      // "everything" goes on to mark the rows.
      if (!everything) continue;
    }
    bool matched = false;
    for (size_t row = 0; row < table.size(); ++row) {
      const bool inCategory =
          everything || Same(token, "all") || Same(token, CategoryName(table[row]->Category));
      // matched limits only the name and extension test to its first row; a category keeps marking
      // rows to the table's end.
      if (inCategory || (!matched && Carries(*table[row], token))) {
        chosen[row] = true;
        matched = true;
      }
    }
    // One unknown token drops the whole selection, including rows that earlier tokens marked.
    if (!matched) {
      unknown = token;
      return std::nullopt;
    }
  }
  std::vector<std::string> names;
  // Reading the flags in row order gives page order whatever the typed order, and a row chosen
  // twice is named once.
  for (size_t row = 0; row < table.size(); ++row)
    if (chosen[row]) names.emplace_back(table[row]->DisplayName);
  if (other) names.emplace_back(kOtherFilesName);
  return names;
}

}  // namespace ornavel
