// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results page's view of a quick or advanced scan: the volume tree regrouped by file type,
// or kept as the volume's own folders.

#include <cstdint>
#include <string>
#include <vector>

#include "tree/Node.h"

namespace ornavel {

// How a Deleted or Formatted recovery's tree is arranged, and so how its files are saved: in one
// folder per type ("JPG [12]/Lake.JPG"), or each under its old path on the volume
// ("Pictures/Holiday 2019/Mountains/Lake.JPG"). Carved items have no folders: for them there is
// only the by-type tree. Session files keep the value (0 and 1).
enum class ETreeView : uint8_t { ByType = 0, ByFolder = 1 };

// The type extension that stands for every other extension ("Other files"): a file whose
// extension names no earlier type folder gets a folder of its own extension in upper case, and a
// file without one goes to kNoExtensionFolder.
inline constexpr const char* kAnyExtension = "*";
inline constexpr const char* kNoExtensionFolder = "No extension";

// Makes a new root "Root" with one folder per type extension (in order), moves every file of the
// volume tree into the first folder whose name equals its extension (compared without case),
// names the folders that received files "EXT [n]", drops the empty ones, frees what is left of
// the volume tree and returns the new root.
CNode* RegroupByType(CNode* volumeRoot, const std::vector<std::string>& typeExtensions);

// The volume tree in the given view: regrouped by type, or the volume tree itself.
CNode* ArrangeVolumeTree(CNode* volumeRoot, ETreeView view,
                         const std::vector<std::string>& typeExtensions);

}  // namespace ornavel
