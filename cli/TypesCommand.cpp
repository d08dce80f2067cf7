// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/JsonListing.h"
#include "scan/FileTypeTable.h"

namespace ornavel {

// Prints the file type table, either as one JSON object per row or as text under category
// headings. A heading appears whenever a row's category differs from that of the row before, so
// rows of one category must be adjacent in the table to share one.
int RunTypesCommand(EFormat format) {
  const char* category = "";
  for (const SFileType* row : FileTypeTable()) {
    const SFileType& type = *row;
    if (format == EFormat::Json) {
      nlohmann::json line;
      line["name"] = type.DisplayName;
      line["category"] = CategoryName(type.Category);
      line["extensions"] = nlohmann::json::array();
      for (const char* ext : type.Extensions)
        line["extensions"].push_back(ext);
      PrintJsonLine(line);
      continue;
    }
    if (std::string(category) != CategoryName(type.Category)) {
      category = CategoryName(type.Category);
      // A blank line sets a heading off from the group above, except one that starts with P.
      std::printf("%s%s\n", *category == 'P' ? "" : "\n", category);
    }
    std::string extensions;
    for (const char* ext : type.Extensions) {
      if (!extensions.empty()) extensions += ' ';
      extensions += ext;
    }
    std::printf("  %-18s %s\n", type.DisplayName, extensions.c_str());
  }
  if (format == EFormat::Json) return 0;
  std::printf(
      "\nChoose with --types: display names, extensions or photo, audio, video (default all).\n");
  return 0;
}

}  // namespace ornavel
