// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the results page writes when it first shows a scan's findings.

#include "log/ActivityLog.h"
#include "tree/Selection.h"

namespace ornavel {

// The "Recover Data Page" banner and the three totals lines.
void LogResults(CActivityLog& log, const STreeTotals& totals);

}  // namespace ornavel
