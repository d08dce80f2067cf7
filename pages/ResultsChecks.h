// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check boxes of the results page: what a click changes in the tree, and the three states
// a folder shows.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The results page's tree as views need it: each node's place among its siblings and the state
// its box shows, kept from counts of its children's states so that a click settles only the
// nodes it changes. Built in one pass, without recursion (a volume's folders may nest a million
// deep); the tree's shape must not change while it is held, and its marks are as clicks leave
// them (a folder with items marked when one of them is: the page unchecks all to begin).
class CCheckStates {
 public:
  void Build(CNode* root);
  CNode* Root() const { return Root_; }
  // Children in list order, and a node's index among its parent's.
  const std::vector<CNode*>& Children(const CNode* node) const;
  int Row(const CNode* node) const;
  ECheckState State(const CNode* node) const;
  // A click: as SetItemChecked (a check passes over the overwritten files below), with the
  // states kept. Returns the ancestors whose state or mark
  // changed, nearest first; everything below node changed too.
  std::vector<CNode*> Set(CNode* node, bool checked);
  std::vector<CNode*> Toggle(CNode* node) { return Set(node, !node->Checked); }

 private:
  struct SInfo {
    std::vector<CNode*> Children;
    int Row = 0;
    uint32_t CheckedChildren = 0;    // children showing checked
    uint32_t UncheckedChildren = 0;  // children showing unchecked
    uint32_t MarkedChildren = 0;     // children whose own mark is set
    ECheckState State = ECheckState::Unchecked;
  };
  ECheckState StateFromCounts(const CNode* node, const SInfo& info) const;
  CNode* Root_ = nullptr;
  std::unordered_map<const CNode*, SInfo> Info;
};

// Name order for carved names ("file#2.JPG" before "file#12.JPG"): runs of digits compare as
// numbers, everything else as text without regard to case. Negative, 0 or positive.
int CompareNumberedNames(std::string_view a, std::string_view b);

}  // namespace ornavel
