// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/ResultsChecks.h"

#include <cctype>

#include "tree/Selection.h"

namespace ornavel {

// Works out and changes the check marks of a tree, in two ways. CheckStateOf and SetItemChecked go
// straight to the nodes and look at the children again each time. CCheckStates instead keeps
// counts per node: Build fills them from the leaves up, and Set then passes only the differences
// to the ancestors. Build has to run before Set, which does nothing for a node it has no entry
// for. CompareNumberedNames stands apart and orders names.
ECheckState CheckStateOf(const CNode* node) {
  if (!node->IsFolder() || !node->FirstChild)
    return node->Checked ? ECheckState::Checked : ECheckState::Unchecked;
  bool all = true, none = true;
  for (const CNode* child = node->FirstChild; child; child = child->Next) {
    const ECheckState state = CheckStateOf(child);
    if (state != ECheckState::Checked) all = false;
    if (state != ECheckState::Unchecked) none = false;
  }
  return all ? ECheckState::Checked : none ? ECheckState::Unchecked : ECheckState::Partly;
}

void SetItemChecked(CNode* node, bool checked) {
  SetChecked(node, checked);  // checking also marks the ancestors
  if (checked) return;
  // Go upwards from the parent: each ancestor's mark depends on its children's marks, so the one
  // below must be settled first.
  for (CNode* up = node->Parent; up; up = up->Parent) {
    bool anyChild = false;
    for (const CNode* child = up->FirstChild; child; child = child->Next)
      anyChild = anyChild || child->Checked;
    up->Checked = anyChild;
  }
}

void ToggleItem(CNode* node) {
  SetItemChecked(node, !node->Checked);
}

// Needs the child counts to be up to date. A partly checked child is in neither count, so it keeps
// its parent partly checked: with 2 of 3 children checked and one partly, neither 2 nor 0 equals
// 3.
ECheckState CCheckStates::StateFromCounts(const CNode* node, const SInfo& info) const {
  const size_t children = info.Children.size();
  if (!node->IsFolder() || children == 0)
    return node->Checked ? ECheckState::Checked : ECheckState::Unchecked;
  if (info.CheckedChildren == children) return ECheckState::Checked;
  if (info.UncheckedChildren == children) return ECheckState::Unchecked;
  return ECheckState::Partly;
}

void CCheckStates::Build(CNode* root) {
  Info.clear();
  Root_ = root;
  if (!root) return;
  std::vector<CNode*> order{root};
  Info[root];
  ForEachBelow(root, [&](CNode* node) {
    // This reference stays valid while the next line may insert an entry, because an unordered_map
    // does not move its elements when it grows.
    SInfo& parent = Info[node->Parent];
    // The count before the push is the node's index among its siblings.
    Info[node].Row = static_cast<int>(parent.Children.size());
    parent.Children.push_back(node);
    order.push_back(node);
  });
  // Depth first order backwards reaches every node after all of its children.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    CNode* node = *it;
    SInfo& info = Info[node];
    info.State = StateFromCounts(node, info);
    // The root's own parent, if it has one, is outside the tree held here and gets no entry.
    if (node == root) continue;
    SInfo& parent = Info[node->Parent];
    parent.CheckedChildren += info.State == ECheckState::Checked;
    parent.UncheckedChildren += info.State == ECheckState::Unchecked;
    parent.MarkedChildren += node->Checked != 0;
  }
}

const std::vector<CNode*>& CCheckStates::Children(const CNode* node) const {
  // Static, so that the reference returned for an unknown node outlives the call.
  static const std::vector<CNode*> kNone;
  const auto it = Info.find(node);
  return it == Info.end() ? kNone : it->second.Children;
}

int CCheckStates::Row(const CNode* node) const {
  const auto it = Info.find(node);
  return it == Info.end() ? -1 : it->second.Row;
}

ECheckState CCheckStates::State(const CNode* node) const {
  const auto it = Info.find(node);
  return it == Info.end() ? ECheckState::Unchecked : it->second.State;
}

std::vector<CNode*> CCheckStates::Set(CNode* node, bool checked) {
  std::vector<CNode*> changed;
  const auto found = Info.find(node);
  if (found == Info.end()) return changed;
  const ECheckState uniform = checked ? ECheckState::Checked : ECheckState::Unchecked;
  // When a whole subtree takes one mark, a node's counts follow from its number of children alone,
  // without looking at them.
  const auto settle = [&](CNode* below) {
    SInfo& info = Info[below];
    below->Checked = checked;
    info.State = uniform;
    const auto children = static_cast<uint32_t>(info.Children.size());
    info.CheckedChildren = checked ? children : 0;
    info.UncheckedChildren = checked ? 0 : children;
    info.MarkedChildren = checked ? children : 0;
  };
  // Read these before settle overwrites them: the climb to the root works on the difference
  // between old and new.
  ECheckState oldState = found->second.State;
  bool oldMark = node->Checked != 0;
  settle(node);
  std::vector<CNode*> below;
  bool passedOver = false;
  ForEachBelow(node, [&](CNode* item) {
    settle(item);
    below.push_back(item);
    passedOver = passedOver || (checked && (item->Flags & kNodeOverwritten) && !item->IsFolder());
  });
  if (passedOver) {
    // As SetChecked: the overwritten files below stay unchecked, and the folders above them
    // within the node are counted again, each after the folders below it.
    below.insert(below.begin(), node);
    for (CNode* item : below)
      if (item != node && (item->Flags & kNodeOverwritten) && !item->IsFolder()) {
        item->Checked = 0;
        Info[item].State = ECheckState::Unchecked;
      }
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
      SInfo& info = Info[*it];
      if (info.Children.empty()) continue;
      // Count afresh instead of adjusting. A checked folder of three files, one of them
      // overwritten, ends with 2 checked, 1 unchecked and 2 marked, so it is marked and shows
      // partly.
      info.CheckedChildren = info.UncheckedChildren = info.MarkedChildren = 0;
      for (const CNode* child : info.Children) {
        const ECheckState state = Info[child].State;
        info.CheckedChildren += state == ECheckState::Checked;
        info.UncheckedChildren += state == ECheckState::Unchecked;
        info.MarkedChildren += child->Checked != 0;
      }
      (*it)->Checked = info.MarkedChildren > 0;
      info.State = StateFromCounts(*it, info);
    }
  }
  ECheckState newState = found->second.State;
  bool newMark = node->Checked != 0;
  // Each turn moves one child's change into its parent. If the last unchecked of three children
  // becomes checked, the parent goes from 2 checked and 1 unchecked to 3 and 0, and so from partly
  // to checked.
  for (CNode* child = node; child != Root_ && child->Parent; child = child->Parent) {
    CNode* up = child->Parent;
    SInfo& info = Info[up];
    // The difference is -1, 0 or 1; adding -1 to the unsigned count wraps round to one less.
    info.CheckedChildren += (newState == ECheckState::Checked) - (oldState == ECheckState::Checked);
    info.UncheckedChildren +=
        (newState == ECheckState::Unchecked) - (oldState == ECheckState::Unchecked);
    info.MarkedChildren += newMark - oldMark;
    // Keep the parent's values before they change, as it is the child of the next turn.
    oldState = info.State;
    oldMark = up->Checked != 0;
    // Checking marks every ancestor; unchecking leaves one marked while a child still is.
    up->Checked = newMark || info.MarkedChildren > 0;
    info.State = StateFromCounts(up, info);
    newState = info.State;
    newMark = up->Checked != 0;
    // A parent whose state and mark both stayed the same has no difference to pass on, so the
    // counts above it already hold.
    if (newState == oldState && newMark == oldMark) break;
    changed.push_back(up);
  }
  return changed;
}

// Names that differ only in case or in leading zeros compare equal, such as "file#07" and
// "FILE#7", so 0 does not mean identical text.
int CompareNumberedNames(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
    const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      // Compare the digit runs by value: skip leading zeros, then length, then digits.
      while (i < a.size() && a[i] == '0')
        ++i;
      while (j < b.size() && b[j] == '0')
        ++j;
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
        ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
        ++ej;
      // Without leading zeros the longer run is the larger number: "2" against "12" is decided by
      // 1 < 2. Nothing is converted to an integer, so long runs cannot overflow.
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      if (int c = a.substr(i, ei - i).compare(b.substr(j, ej - j))) return c;
      i = ei;
      j = ej;
      continue;
    }
    // The cast matters for bytes above 127, since tolower is undefined for negative values other
    // than EOF.
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // When one name runs out first, the shorter sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace ornavel
