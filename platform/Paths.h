#pragma once
// Where the program keeps its own files on Linux.

#include <filesystem>

namespace ornavel {

// The executable's folder when it is writable and not a system folder (an installed program's
// /usr/bin, even for root), else $XDG_STATE_HOME/ornavel
// (~/.local/state/ornavel), created on demand. Empty when neither can be had.
std::filesystem::path ProgramFolder();

// The user's temporary folder, for staging.
std::filesystem::path TemporaryFolder();

}  // namespace ornavel
