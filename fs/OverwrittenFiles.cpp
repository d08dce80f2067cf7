// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/OverwrittenFiles.h"

#include "tree/Selection.h"

namespace ornavel {
namespace {

// Marks deleted files whose first cluster is taken and keeps the path that holds it. One walk of
// the tree gathers the taken clusters, so owners is asked once for them all; a second walk sets
// the marks. Mark and OwnerOf share Owners and Known under the mutex, and after Clear the next ask
// about a marked node rebuilds Owners from the marks in the tree.
bool DeletedFile(const CNode& node) {
  return (node.Flags & (kNodeLive | kNodeFolder)) == 0;
}

}  // namespace

void COverwrittenFiles::Mark(CNode* root, const std::function<bool(uint32_t)>& inUse,
                             const FClusterOwners& owners) {
  const std::lock_guard lock(Mutex);
  Owners.clear();
  // Set before the early returns: an empty Owners is then a final answer, and OwnerOf does not
  // walk the tree for it again.
  Known = true;
  std::vector<uint32_t> taken;
  ForEachBelow(root, [&](CNode* node) {
    if (DeletedFile(*node) && inUse(node->FsId)) taken.push_back(node->FsId);
  });
  if (taken.empty()) return;
  Owners = owners(taken);
  if (Owners.empty()) return;
  ForEachBelow(root, [&](CNode* node) {
    if (!DeletedFile(*node) || !Owners.contains(node->FsId)) return;
    node->Flags |= kNodeOverwritten;
    node->Checked = 0;
  });
  SettleFolderMarks(root);
}

std::string COverwrittenFiles::OwnerOf(const CNode& node, const FClusterOwners& owners) {
  if ((node.Flags & kNodeOverwritten) == 0) return {};
  const std::lock_guard lock(Mutex);
  if (!Known) {
    Known = true;
    const CNode* root = &node;
    while (root->Parent)
      root = root->Parent;
    std::vector<uint32_t> marked;
    ForEachBelow(const_cast<CNode*>(root), [&](CNode* item) {
      if (item->Flags & kNodeOverwritten) marked.push_back(item->FsId);
    });
    Owners = owners(marked);
  }
  const auto found = Owners.find(node.FsId);
  return found == Owners.end() ? std::string() : found->second;
}

void COverwrittenFiles::Clear() {
  const std::lock_guard lock(Mutex);
  Owners.clear();
  Known = false;
}

}  // namespace ornavel
