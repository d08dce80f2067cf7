// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns a typed choice of file types into the selected display names, in page order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornavel {

// The choice beyond the media types, offered by Recover Deleted and Recover Formatted only: the
// files of any other extension, or of none, that the file system still describes. It stands
// after the table's names in a selection.
inline constexpr const char* kOtherFilesName = "Other files";

// list: comma-separated display names, extensions ("jpg", "ra") or categories ("photo", "audio",
// "video", "all"), any case; empty means all. A category selects its rows; a name or extension
// selects the first row carrying it. "other" (or "Other files") selects kOtherFilesName, and
// "everything" every row and kOtherFilesName. Returns nothing and names the offending entry when
// one is unknown.
std::optional<std::vector<std::string>> SelectTypes(std::string_view list, std::string& unknown);

}  // namespace ornavel
