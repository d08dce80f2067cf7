// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/Selection.h"

namespace ornavel {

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
  node->Checked = checked;
  ForEachBelow(node, [checked](CNode* below) { below->Checked = checked; });
  if (checked)
    for (CNode* up = node->Parent; up; up = up->Parent)
      up->Checked = 1;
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
