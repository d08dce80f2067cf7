// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Deleted files whose first cluster a live file now holds: what they would give back is that
// file's bytes. Their mark is in the tree (kNodeOverwritten, unchecked); the live file's path is
// kept here, in the reader, for the few items that have one, not in every node.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tree/Node.h"

namespace ornavel {

// Of the clusters asked about, those a live file or folder of the volume holds, with its path
// below the volume's root ("DCIM/100CANON/IMG_0042.JPG").
using FClusterOwners =
    std::function<std::unordered_map<uint32_t, std::string>(const std::vector<uint32_t>&)>;

class COverwrittenFiles {
 public:
  // After a scan: each deleted file below root whose first cluster inUse says is taken, and that
  // owners finds in a live file, is marked and unchecked, and folders left with no checked item
  // are unchecked. Nothing is read when no deleted file's first cluster is taken.
  void Mark(CNode* root, const std::function<bool(uint32_t)>& inUse, const FClusterOwners& owners);
  // The path of the live file that holds a marked item's first cluster; empty for an item not
  // marked. A reader that did not scan (a reopened session) finds the paths of every marked item
  // of node's tree on the first ask.
  std::string OwnerOf(const CNode& node, const FClusterOwners& owners);
  void Clear();

 private:
  std::mutex Mutex;
  bool Known = false;
  std::unordered_map<uint32_t, std::string> Owners;  // by first cluster
};

}  // namespace ornavel
