// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exhaustive scan's tree: Root → one folder per type → groups of 500 → items.

#include <cstdint>
#include <string>

#include "tree/Node.h"

namespace ornavel {

inline constexpr uint64_t kGroupSize = 500;

// A new, empty "Root" for an exhaustive scan's tree.
CNode* NewCarvedRoot();
CNode* FindTypeFolder(CNode* root, const std::string& name);
CNode* AddTypeFolder(CNode* root, std::string name);
CNode* FindChildFolder(CNode* folder, const std::string& name);
CNode* AddChildFolder(CNode* folder, std::string name);
CNode* AddItem(CNode* folder, const std::string& name, uint64_t startSector, uint64_t size,
               int32_t offset);
uint64_t FolderCount(const CNode* folder);
void CountItem(CNode* folder);

// Files a main item found by the scan as "file#n.EXT" under its type folder and group of 500,
// counting it in both; returns the group, where a preview of the item goes too.
CNode* AddCarvedItem(CNode* root, const std::string& extension, uint64_t startSector, uint64_t size,
                     uint64_t& number, EItemEnd end = EItemEnd::Unknown);

// The group folder's name for the item about to be added to a type folder holding count items.
std::string GroupFolderName(const std::string& extension, uint64_t count);

// Names the folders with their counts and lifts the items of types with at most 500 out of their
// single group. Also runs after a stopped scan.
void FinishCarvedTree(CNode* root);

}  // namespace ornavel
