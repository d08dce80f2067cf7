#pragma once
// Turns a typed choice of file types into the selected display names, in page order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornavel {

// list: comma-separated display names, extensions ("jpg", "ra") or categories ("photo", "audio",
// "video", "all"), any case; empty means all. A category selects its rows; a name or extension
// selects the first row carrying it. Returns nothing and names the offending entry when one is
// unknown.
std::optional<std::vector<std::string>> SelectTypes(std::string_view list, std::string& unknown);

}  // namespace ornavel
