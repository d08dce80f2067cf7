#pragma once
// What the results page writes when it first shows a scan's findings.

#include "tree/Selection.h"

namespace ornavel {

// The "Recover Data Page" banner and the three totals lines.
void LogResults(const STreeTotals& totals);

}  // namespace ornavel
