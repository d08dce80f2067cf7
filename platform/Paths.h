// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program keeps its own files on Linux.

#include <filesystem>

namespace ornavel {

// $XDG_STATE_HOME/ornavel (~/.local/state/ornavel), for the log and the instance lock; not made
// here, since it is to be made private (OpenPrivateFolder). Empty without either variable.
std::filesystem::path StateFolder();

// The user's temporary folder, for staging.
std::filesystem::path TemporaryFolder();

}  // namespace ornavel
