// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "scan/FileTypeTable.h"

namespace ornavel {

int RunTypesCommand() {
  const char* category = "";
  for (const SFileType* row : FileTypeTable()) {
    const SFileType& type = *row;
    if (std::string(category) != CategoryName(type.Category)) {
      category = CategoryName(type.Category);
      std::printf("%s%s\n", *category == 'P' ? "" : "\n", category);
    }
    std::string extensions;
    for (const char* ext : type.Extensions) {
      if (!extensions.empty()) extensions += ' ';
      extensions += ext;
    }
    std::printf("  %-18s %s\n", type.DisplayName, extensions.c_str());
  }
  std::printf(
      "\nChoose with --types: display names, extensions or photo, audio, video (default all).\n");
  return 0;
}

}  // namespace ornavel
