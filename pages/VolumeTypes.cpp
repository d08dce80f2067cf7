// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/VolumeTypes.h"

#include <cctype>

#include "log/ActivityLog.h"
#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"
#include "tree/Regroup.h"

namespace ornavel {
namespace {

// Turns the chosen display names into reader settings, log labels and a list of extensions.
// ChooseVolumeTypes finds extensions through FileTypeTable, while TypeExtensionsFor splits the
// display name itself, so the two agree only if that name lists the type's extensions.
std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void ChooseVolumeTypes(CLogicalDisk& reader, const std::vector<std::string>& selected,
                       CActivityLog& log) {
  for (auto name = selected.rbegin(); name != selected.rend(); ++name) {
    if (*name == kOtherFilesName) {
      // Holds the extensions of every table row, chosen or not, so that a known type left
      // unselected does not count as another file.
      std::set<std::string> known;
      for (const SFileType* row : FileTypeTable())
        for (const char* extension : row->Extensions)
          known.insert(Upper(extension));
      reader.KeepOtherFiles(std::move(known));
      log.Append(std::string(kOtherFilesName) + " ,\t");
      continue;
    }
    for (const SFileType* row : FileTypeTable()) {
      const SFileType& type = *row;
      if (*name != type.DisplayName) continue;
      for (const char* extension : type.Extensions) {
        reader.AddExtension(extension);
        reader.AddExtension(Upper(extension));
      }
      log.Append(type.LogLabel);
      break;
    }
  }
}

std::vector<std::string> TypeExtensionsFor(const std::vector<std::string>& selected) {
  std::vector<std::string> extensions;
  for (const std::string& name : selected) {
    if (name == kOtherFilesName) {
      extensions.emplace_back(kAnyExtension);
      continue;
    }
    // "JPG, JPEG" is cut at 3, then " JPEG" loses its space. The last part sets comma to the
    // length 9 and start to 10, which ends the loop.
    for (size_t start = 0; start <= name.size();) {
      size_t comma = name.find(',', start);
      if (comma == std::string::npos) comma = name.size();
      std::string part = name.substr(start, comma - start);
      while (!part.empty() && part.front() == ' ')
        part.erase(part.begin());
      if (!part.empty()) extensions.push_back(Upper(part));
      start = comma + 1;
    }
  }
  return extensions;
}

}  // namespace ornavel
