// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/Node.h"

#include <utility>
#include <vector>

namespace ornavel {

namespace {

// Builds, names, copies and frees the node tree, whose nodes are linked by raw Parent, Next and
// FirstChild pointers. Freeing and copying use work lists instead of recursion, so a deep tree
// can't exhaust the call stack. CopyTree relies on CopyNode for the values and on InsertChild for
// fresh links.
uint8_t Utf16Length(const std::string& text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;  // 4-byte forms are pairs
  }
  return static_cast<uint8_t>(units > 255 ? 255 : units);
}

}  // namespace

void CNode::InsertChild(CNode* child) {
  child->Parent = this;
  // The child's old Next is overwritten, so it must be out of any other list by now.
  child->Next = FirstChild;
  FirstChild = child;
}

void CNode::SetName(std::string name, int extraUnits) {
  Name = std::move(name);
  // Summed as an int so that a long name stops at 255: 250 units plus 10 extra would wrap to 4 in
  // a byte.
  int length = Utf16Length(Name) + extraUnits;
  NameLength = static_cast<uint8_t>(length > 255 ? 255 : length);
}

void ReleaseSubtree(CNode* node) {
  if (!node) return;
  // Unlink children onto a work list as we go, so no recursion and no revisits.
  CNode* pending = node;
  // Cuts node off from its later siblings, which would otherwise be deleted as part of the work
  // list. The parent's own link to node is not touched, so unlinking it there is up to the caller.
  node->Next = nullptr;
  while (pending) {
    CNode* current = pending;
    pending = current->Next;
    for (CNode* child = current->FirstChild; child;) {
      // Read before child->Next is reused as the work list's link.
      CNode* next = child->Next;
      child->Next = pending;
      pending = child;
      child = next;
    }
    delete current;
  }
}

const char* ItemEndText(EItemEnd end) {
  switch (end) {
    case EItemEnd::Complete:
      return "complete";
    case EItemEnd::Cut:
      return "cut";
    case EItemEnd::Estimated:
      return "estimated";
    case EItemEnd::Reassembled:
      return "reassembled";
    case EItemEnd::Unknown:
      break;
  }
  return "";
}

EItemEnd ItemEndFromByte(uint8_t value) {
  // Reassembled is the highest mark, so 4 is kept and 5 becomes Unknown.
  return value <= static_cast<uint8_t>(EItemEnd::Reassembled) ? static_cast<EItemEnd>(value)
                                                              : EItemEnd::Unknown;
}

namespace {

CNode* CopyNode(const CNode& from) {
  auto* node = new CNode;
  node->Size = from.Size;
  node->Start = from.Start;
  node->FsId = from.FsId;
  node->ParentFsId = from.ParentFsId;
  node->CreatedDate = from.CreatedDate;
  node->AccessedDate = from.AccessedDate;
  node->Flags = from.Flags;
  node->Checked = from.Checked;
  node->End = from.End;
  node->Name = from.Name;
  // Copied, not recounted from Name, because SetName may have added extra units.
  node->NameLength = from.NameLength;
  node->Reserved2 = from.Reserved2;
  node->Offset = from.Offset;
  node->Pieces = from.Pieces;
  node->CutAt = from.CutAt;
  return node;
}

}  // namespace

CNode* CopyTree(const CNode* root) {
  if (!root) return nullptr;
  CNode* copy = CopyNode(*root);
  // Folders can be deep: an explicit list of (original, copy) pairs still to fill.
  std::vector<std::pair<const CNode*, CNode*>> pending{{root, copy}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    std::vector<const CNode*> children;
    for (const CNode* child = from->FirstChild; child; child = child->Next)
      children.push_back(child);
    // InsertChild puts a child first, so the last one goes in first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      CNode* child = CopyNode(**it);
      to->InsertChild(child);
      pending.emplace_back(*it, child);
    }
  }
  return copy;
}

}  // namespace ornavel
