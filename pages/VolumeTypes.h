// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the file-type page prepares for a quick or advanced scan: the reader's extension set, the
// log tokens and TypeExtensions, the folders the results are regrouped into.

#include <string>
#include <vector>

#include "fs/LogicalDisk.h"
#include "log/ActivityLog.h"

namespace ornavel {

// Adds each chosen type's extensions, in lower and upper case, to the reader, and appends the
// types' log tokens from the last chosen to the first. selected: display names in page order;
// kOtherFilesName has the reader keep every file of another extension or of none.
void ChooseVolumeTypes(CLogicalDisk& reader, const std::vector<std::string>& selected,
                       CActivityLog& log);

// The extensions of the chosen types in upper case and page order: "JPG, JPEG" gives JPG and
// JPEG; a type named by one extension gives its name; kOtherFilesName gives kAnyExtension, so
// the other files are regrouped by their own extensions.
std::vector<std::string> TypeExtensionsFor(const std::vector<std::string>& selected);

}  // namespace ornavel
