// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace ornavel {

// A byte count for people: 1024-based, three significant digits, truncated ("532 bytes",
// "1.25 KB", "22.9 MB", "931 GB").
std::string FormatByteSize(uint64_t bytes);

}  // namespace ornavel
