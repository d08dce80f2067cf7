// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Listings as JSON Lines: one object per line, one line per item, for scripts and other tools.
// Names carry their exact bytes: JSON's own escapes for control characters, and beside a name
// that is not UTF-8 its bytes in hex ("path_hex").

#include <string>

#include <nlohmann/json.hpp>

#include "app/Recovery.h"
#include "fs/SpaceMap.h"
#include "tree/Selection.h"

namespace ornavel {

// Prints value as one line on stdout.
void PrintJsonLine(const nlohmann::json& value);

// Adds key (and key_hex when text is not UTF-8) to object.
void AddText(nlohmann::json& object, const std::string& key, const std::string& text);

// A carved item as listed at path: type, size, sector, its byte run on the source (with the
// source's sector size; 0 when it is not open), completeness and, with space, where it lies.
nlohmann::json CarvedItemJson(const CNode& node, const std::string& path, uint32_t sectorBytes,
                              const CSpaceMap* space);

// Every file of the recovery's tree the filter keeps: its path below the tree's root, type,
// size, completeness, where it lies (carved: its sector, and its byte run on the source when that
// is open; with space, in free space or which live file; volume files: deleted or existing, and
// for a deleted file whose clusters a live file took, that file's path) and its dates.
void PrintItemsJson(const CRecovery& recovery, const SItemFilter& filter,
                    const CSpaceMap* space = nullptr);

}  // namespace ornavel
