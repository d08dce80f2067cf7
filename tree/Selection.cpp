// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/Selection.h"

#include <vector>

namespace ornavel {

// Counts the found-item tree and keeps its check marks, where a folder's mark stands for what lies
// below it. RecountSelection skips whatever is under an unchecked folder, so folder marks must be
// settled before its totals can be relied on. UncheckFiltered changes files only, which can leave
// a folder checked with nothing checked inside until SettleFolderMarks runs.
STreeTotals CountTotals(CNode* root) {
  STreeTotals totals;
  ForEachBelow(root, [&totals](CNode* node) {
    if (node->IsFolder()) {
      ++totals.Folders;
    } else {
      ++totals.Files;
      totals.Bytes += node->Size;
    }
  });
  return totals;
}

void SetChecked(CNode* node, bool checked) {
  // Set without looking at kNodeOverwritten, so checking such a file directly works.
  node->Checked = checked;
  bool passedOver = false;
  ForEachBelow(node, [checked, &passedOver](CNode* below) {
    const bool overwritten = checked && (below->Flags & kNodeOverwritten) && !below->IsFolder();
    below->Checked = checked && !overwritten;
    passedOver = passedOver || overwritten;
  });
  if (passedOver) {
    // This settles the folders below node but not node itself, whose mark is worked out next from
    // its children.
    SettleFolderMarks(node);
    if (node->FirstChild) {
      bool any = false;
      for (const CNode* child = node->FirstChild; child && !any; child = child->Next)
        any = child->Checked != 0;
      node->Checked = any;
    }
  }
  // Only a check travels upwards; after an uncheck the ancestors keep their marks.
  if (node->Checked)
    for (CNode* up = node->Parent; up; up = up->Parent)
      up->Checked = 1;
}

void SettleFolderMarks(CNode* root) {
  std::vector<CNode*> folders;
  ForEachBelow(root, [&folders](CNode* node) {
    // Empty folders are left out and keep their own mark, as they have no items to take one from.
    if (node->IsFolder() && node->FirstChild) folders.push_back(node);
  });
  // Backwards, every folder comes after the folders below it.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    bool any = false;
    for (const CNode* child = (*it)->FirstChild; child && !any; child = child->Next)
      any = child->Checked != 0;
    (*it)->Checked = any;
  }
}

STreeTotals RecountSelection(CNode* root) {
  STreeTotals selected;
  // Iterative walk that does not descend into unchecked nodes.
  CNode* node = root ? root->FirstChild : nullptr;
  while (node) {
    if (node->Checked) {
      if (node->IsFolder()) {
        ++selected.Folders;
        if (node->FirstChild) {
          node = node->FirstChild;
          continue;
        }
      } else {
        ++selected.Files;
        selected.Bytes += node->Size;
      }
    }
    // Climbs until a node has a next sibling, stopping at root so that root's own siblings are
    // never counted.
    while (node && node != root && !node->Next)
      node = node->Parent;
    node = (node && node != root) ? node->Next : nullptr;
  }
  return selected;
}

bool SItemFilter::Keeps(const CNode& file) const {
  if (file.Size < MinSize) return false;
  // A reassembled item was checked to its end across its pieces.
  return !CompleteOnly || file.End == EItemEnd::Complete || file.End == EItemEnd::Reassembled ||
         file.End == EItemEnd::Unknown;
}

void UncheckFiltered(CNode* root, const SItemFilter& filter) {
  ForEachBelow(root, [&filter](CNode* node) {
    if (!node->IsFolder() && !filter.Keeps(*node)) node->Checked = 0;
  });
}

}  // namespace ornavel
