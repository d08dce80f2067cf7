// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "time remaining" text of the scan and save pages.

#include <cstdint>
#include <optional>
#include <string>

namespace ornavel {

// What is left when everything is done.
inline constexpr const char* kNoTimeLeft = "0 seconds ...";

// Extrapolates from the elapsed seconds; nothing while elapsed is 0 or nothing is done yet.
std::optional<std::string> RemainingTimeText(uint64_t total, uint64_t done,
                                             uint32_t elapsedSeconds);

}  // namespace ornavel
