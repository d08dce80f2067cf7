// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Totals and the selection of the found-item tree.

#include <cstdint>

#include "tree/Node.h"

namespace ornavel {

struct STreeTotals {
  uint32_t Folders = 0;
  uint32_t Files = 0;
  uint64_t Bytes = 0;
};

// Folders and files below the root, and the bytes of the files.
STreeTotals CountTotals(CNode* root);

// Checks or unchecks a node and everything below it; a checked node checks its ancestors.
// Checking passes over the overwritten files below the node (kNodeOverwritten: their bytes are
// another file's), so only a check of such a file itself takes it; a folder left with nothing
// checked below stays unchecked.
void SetChecked(CNode* node, bool checked);

// Marks each folder below root that holds items as its items are: checked when one of them is,
// unchecked when none is.
void SettleFolderMarks(CNode* root);

// The checked folders, files and bytes below the root: a checked folder counts and is descended,
// a checked file counts with its size.
STreeTotals RecountSelection(CNode* root);

// Which files a listing shows and a save takes: at least MinSize bytes and, with CompleteOnly,
// none whose end was cut or estimated (reassembled ones were checked and are kept; items not
// carved have no such mark and are kept).
struct SItemFilter {
  uint64_t MinSize = 0;
  bool CompleteOnly = false;

  bool Keeps(const CNode& file) const;
};

// Unchecks the files below the root that the filter drops; folders are left as they are.
void UncheckFiltered(CNode* root, const SItemFilter& filter);

}  // namespace ornavel
