// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/CarvedTree.h"

namespace ornavel {
namespace {

// A null folder counts as having no children, so the result is then null; otherwise siblings are
// scanned in list order and the first exact name match wins.
CNode* FindChild(CNode* folder, const std::string& name) {
  for (CNode* child = folder ? folder->FirstChild : nullptr; child; child = child->Next)
    if (child->Name == name) return child;
  return nullptr;
}

CNode* NewFolder(CNode* parent, std::string name) {
  auto* folder = new CNode;
  folder->Flags = kNodeLive | kNodeFolder;
  folder->SetName(std::move(name));
  parent->InsertChild(folder);
  return folder;
}

std::string Bracketed(const std::string& extension, const std::string& inside) {
  return extension + "[" + inside + "]";
}

}  // namespace

CNode* NewCarvedRoot() {
  auto* root = new CNode;
  root->Flags = kNodeLive | kNodeFolder;
  root->SetName("Root");
  return root;
}

CNode* FindTypeFolder(CNode* root, const std::string& name) {
  return FindChild(root, name);
}

CNode* AddTypeFolder(CNode* root, std::string name) {
  return NewFolder(root, std::move(name));
}

CNode* FindChildFolder(CNode* folder, const std::string& name) {
  return FindChild(folder, name);
}
CNode* AddChildFolder(CNode* folder, std::string name) {
  return NewFolder(folder, std::move(name));
}

// Leaves the folder's count alone: a caller that wants the item numbered or counted must call
// CountItem itself, as AddCarvedItem does.
CNode* AddItem(CNode* folder, const std::string& name, uint64_t startSector, uint64_t size,
               int32_t offset) {
  auto* item = new CNode;
  item->SetName(name, 2);  // session files store the name's zero and one more zero unit
  item->Start = startSector;
  item->Size = size;
  item->Offset = offset;
  item->Checked = 0;
  folder->InsertChild(item);
  return item;
}

// A folder's Size holds its number of counted items, not bytes.
uint64_t FolderCount(const CNode* folder) {
  return folder->Size;
}
void CountItem(CNode* folder) {
  ++folder->Size;
}

// The type's count is read before it is raised, so it both picks the group and gives the 1-based
// file number. The type and group folders are created on first use.
CNode* AddCarvedItem(CNode* root, const std::string& extension, uint64_t startSector, uint64_t size,
                     uint64_t& number, EItemEnd end) {
  CNode* type = FindTypeFolder(root, extension);
  if (!type) type = AddTypeFolder(root, extension);
  const uint64_t count = FolderCount(type);
  const std::string groupName = GroupFolderName(extension, count);
  CNode* group = FindChildFolder(type, groupName);
  if (!group) group = AddChildFolder(type, groupName);
  number = count + 1;
  AddItem(group, "file#" + std::to_string(number) + "." + extension, startSector, size, 0)->End =
      end;
  CountItem(type);
  CountItem(group);
  return group;
}

// Takes the count before the new item is added. With a group size of 100, counts 200 to 299 all
// give 201-300.
std::string GroupFolderName(const std::string& extension, uint64_t count) {
  const uint64_t first = kGroupSize * (count / kGroupSize) + 1;
  return Bracketed(extension, std::to_string(first) + "-" + std::to_string(first + kGroupSize - 1));
}

// Call once, after the last item: types lose their bare extension names here, so AddCarvedItem
// would no longer find them.
void FinishCarvedTree(CNode* root) {
  if (!root) return;
  for (CNode* type = root->FirstChild; type; type = type->Next) {
    const uint64_t m = type->Size;
    const std::string extension = type->Name;
    if (m > kGroupSize) {
      // An exact multiple needs its own case: with groups of 100, 250 items give 201-250, but 200
      // must give 101-200, not 201-200.
      const uint64_t s = m % kGroupSize == 0 ? kGroupSize * (m / kGroupSize - 1) + 1
                                             : kGroupSize * (m / kGroupSize) + 1;
      // The label is the last range, so this relies on the newest group being the first child.
      type->FirstChild->SetName(Bracketed(extension, std::to_string(s) + "-" + std::to_string(m)));
    } else if (CNode* group = type->FirstChild) {
      // A lone group is dropped and its items move up to the type folder.
      type->FirstChild = group->FirstChild;
      for (CNode* item = type->FirstChild; item; item = item->Next)
        item->Parent = type;
      // Detach the items before the delete, as they now belong to the type.
      group->FirstChild = nullptr;
      delete group;
    }
    type->SetName(Bracketed(extension, std::to_string(m)));
  }
}

}  // namespace ornavel
