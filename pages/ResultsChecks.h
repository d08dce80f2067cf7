// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check boxes of the results page: what a click changes in the tree, and the three states
// a folder shows.

#include <cstdint>
#include <string_view>

#include "tree/Node.h"

namespace ornavel {

enum class ECheckState : uint8_t { Unchecked = 1, Partly = 2, Checked = 3 };

// A file shows its own mark. A folder with items below shows checked when all its children do,
// unchecked when none is marked at all, partly checked otherwise; an empty folder its own mark.
ECheckState CheckStateOf(const CNode* node);

// A click on a check box: the node and everything below it take the new mark; checking marks
// every ancestor, unchecking leaves an ancestor marked only while one of its children still is.
void ToggleItem(CNode* node);

// Sets the mark of a node and everything below it, then settles its ancestors as a click would.
void SetItemChecked(CNode* node, bool checked);

// Name order for carved names ("file#2.JPG" before "file#12.JPG"): runs of digits compare as
// numbers, everything else as text without regard to case. Negative, 0 or positive.
int CompareNumberedNames(std::string_view a, std::string_view b);

}  // namespace ornavel
