// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/ResultsPage.h"

#include "log/ActivityLog.h"
#include "platform/ByteSize.h"

namespace ornavel {

// Writes a scan's totals to the activity log and builds the sentence for a scan without findings.
void LogResults(CActivityLog& log, const STreeTotals& totals) {
  log.Append("\n");
  log.Append(PageBanner("Recover Data Page"));
  log.Append(FormatText("Total Folder(s)      : [%u]\n", totals.Folders));
  log.Append(FormatText("Total File(s)      : [%u]\n", totals.Files));
  // The temporary string lives until the end of the statement, so its c_str pointer holds during
  // the call.
  log.Append(FormatText("Total Data      : [%s]\n", FormatByteSize(totals.Bytes).c_str()));
}

std::string NothingFoundText(ERecoveryMode mode, const std::string& source,
                             const std::vector<std::string>& types) {
  std::string searched;
  // Joined with semicolons because a display name may itself contain commas: "JPG, JPEG" and "PNG"
  // give "JPG, JPEG; PNG".
  for (const std::string& type : types)
    searched += (searched.empty() ? "" : "; ") + type;
  if (searched.empty()) searched = "every file type";
  std::string how;
  // Each phrase ends so that the list of types can follow it directly.
  switch (mode) {
    case ERecoveryMode::Deleted:
      how = "its file system was read for deleted files of ";
      break;
    case ERecoveryMode::Formatted:
      how = "it was searched for the folders of a formatted file system, with files of ";
      break;
    case ERecoveryMode::Advanced:
      how = "every sector was compared with the signatures of ";
      break;
  }
  return "Nothing was found on " + source + ": " + how + searched + ".";
}

}  // namespace ornavel
