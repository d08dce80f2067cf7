// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/ResultsPage.h"

#include "log/ActivityLog.h"
#include "platform/ByteSize.h"

namespace ornavel {

void LogResults(CActivityLog& log, const STreeTotals& totals) {
  log.Append("\n");
  log.Append(PageBanner("Recover Data Page"));
  log.Append(FormatText("Total Folder(s)      : [%u]\n", totals.Folders));
  log.Append(FormatText("Total File(s)      : [%u]\n", totals.Files));
  log.Append(FormatText("Total Data      : [%s]\n", FormatByteSize(totals.Bytes).c_str()));
}

}  // namespace ornavel
