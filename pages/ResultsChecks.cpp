// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/ResultsChecks.h"

#include <cctype>

#include "tree/Selection.h"

namespace ornavel {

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
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      if (int c = a.substr(i, ei - i).compare(b.substr(j, ej - j))) return c;
      i = ei;
      j = ej;
      continue;
    }
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace ornavel
