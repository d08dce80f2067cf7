// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The supported file types in page order, and the scanner sets built from a choice of them.

#include <string>
#include <vector>

#include "log/ActivityLog.h"
#include "scan/FileType.h"
#include "scan/ScannerSet.h"

namespace ornavel {

// Rows in the order of the file-type page: photo, audio, then video types. "RA, RM" stands under
// both Audio and Video, so there are 39 rows for 38 types.
const std::vector<const SFileType*>& FileTypeTable();

const char* CategoryName(ECategory category);

// The scanners and signature table of the selected display names (in page order; "RA, RM" twice
// when chosen in both categories), built walking them from last to first; each built type's log
// label is appended to the log. ScannerCount() of the result is the number of registrations.
CScannerSet BuildScanners(const std::vector<std::string>& selected, CActivityLog& log);

// The same from a stored selection, which also holds split extensions ("JPG", "RA"): those build
// nothing except "RA", which builds "RA, RM". An empty list means every type.
CScannerSet BuildScannersFromStoredSelection(const std::vector<std::string>& stored,
                                             CActivityLog& log);

}  // namespace ornavel
