#include "tree/Regroup.h"

#include <strings.h>

#include <unordered_set>

namespace ornavel {

CNode* RegroupByType(CNode* volumeRoot, const std::vector<std::string>& typeExtensions) {
  auto* root = new CNode;
  root->SetName("Root");
  root->Flags = kNodeLive | kNodeFolder;
  std::vector<CNode*> folders;
  for (auto it = typeExtensions.rbegin(); it != typeExtensions.rend(); ++it) {
    auto* folder = new CNode;
    folder->SetName(*it);
    folder->Flags = kNodeLive | kNodeFolder;
    folder->Checked = 0;
    root->InsertChild(folder);  // inserted backwards, so the list keeps the given order
  }
  for (CNode* folder = root->FirstChild; folder; folder = folder->Next)
    folders.push_back(folder);

  // Collect the leaves first: moving them while walking would break the walk.
  std::vector<std::pair<CNode*, CNode*>> moves;  // leaf, type folder
  ForEachBelow(volumeRoot, [&](CNode* node) {
    if (node->FirstChild) return;
    const size_t dot = node->Name.rfind('.');
    if (dot == std::string::npos) return;
    const char* extension = node->Name.c_str() + dot + 1;
    for (CNode* folder : folders) {
      if (strcasecmp(folder->Name.c_str(), extension) == 0) {
        moves.emplace_back(node, folder);
        return;
      }
    }
  });
  // Unlink the moved leaves from their old folders, one pass over each folder's list. A moved
  // leaf is told apart by its Parent, already set to its type folder: no set of leaves is kept,
  // so a volume of many files costs no more than its nodes.
  std::unordered_set<CNode*> parents;
  for (auto& [leaf, folder] : moves) {
    parents.insert(leaf->Parent);
    leaf->Parent = folder;
  }
  for (CNode* parent : parents) {
    CNode** link = &parent->FirstChild;
    while (CNode* child = *link) {
      if (child->Parent != parent)
        *link = child->Next;
      else
        link = &child->Next;
    }
  }
  for (auto& [leaf, folder] : moves) {
    folder->InsertChild(leaf);
    ++folder->Size;
  }
  ReleaseSubtree(volumeRoot);

  CNode** link = &root->FirstChild;
  while (CNode* folder = *link) {
    if (folder->Size == 0) {
      *link = folder->Next;
      delete folder;
      continue;
    }
    folder->SetName(folder->Name + " [" + std::to_string(folder->Size) + "]");
    link = &folder->Next;
  }
  return root;
}

}  // namespace ornavel
