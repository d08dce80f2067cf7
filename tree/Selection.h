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
void SetChecked(CNode* node, bool checked);

// The checked folders, files and bytes below the root: a checked folder counts and is descended,
// a checked file counts with its size.
STreeTotals RecountSelection(CNode* root);

}  // namespace ornavel
