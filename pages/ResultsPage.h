// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the results page writes when it first shows a scan's findings.

#include <string>
#include <vector>

#include "log/ActivityLog.h"
#include "tree/RecoveryMode.h"
#include "tree/Selection.h"

namespace ornavel {

// The "Recover Data Page" banner and the three totals lines.
void LogResults(CActivityLog& log, const STreeTotals& totals);

// What the page says of a scan that found nothing: the source, and what was searched there (the
// chosen types by their display names; every type when none was chosen).
std::string NothingFoundText(ERecoveryMode mode, const std::string& source,
                             const std::vector<std::string>& types);

}  // namespace ornavel
