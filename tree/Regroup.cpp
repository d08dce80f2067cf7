// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/Regroup.h"

#include <strings.h>

#include <cctype>
#include <map>
#include <unordered_set>

namespace ornavel {
namespace {

CNode* NewTypeFolder(const std::string& name) {
  auto* folder = new CNode;
  folder->SetName(name);
  folder->Flags = kNodeLive | kNodeFolder;
  folder->Checked = 0;
  return folder;
}

std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

CNode* RegroupByType(CNode* volumeRoot, const std::vector<std::string>& typeExtensions) {
  auto* root = new CNode;
  root->SetName("Root");
  root->Flags = kNodeLive | kNodeFolder;
  std::vector<CNode*> folders;
  bool anyExtension = false;
  for (const std::string& extension : typeExtensions) {
    if (extension == kAnyExtension)
      anyExtension = true;
    else
      folders.push_back(NewTypeFolder(extension));
  }
  // "Other files": a folder per further extension, in name order after the chosen types, and
  // the files without an extension last.
  std::map<std::string, CNode*> otherFolders;
  CNode* noExtension = nullptr;

  // Collect the leaves first: moving them while walking would break the walk.
  std::vector<std::pair<CNode*, CNode*>> moves;  // leaf, type folder
  ForEachBelow(volumeRoot, [&](CNode* node) {
    if (node->FirstChild) return;
    const size_t dot = node->Name.rfind('.');
    const std::string extension =
        dot == std::string::npos ? std::string() : node->Name.substr(dot + 1);
    if (!extension.empty()) {
      for (CNode* folder : folders) {
        if (strcasecmp(folder->Name.c_str(), extension.c_str()) == 0) {
          moves.emplace_back(node, folder);
          return;
        }
      }
    }
    if (!anyExtension || node->IsFolder()) return;
    CNode*& other = extension.empty() ? noExtension : otherFolders[Upper(extension)];
    if (!other) other = NewTypeFolder(extension.empty() ? kNoExtensionFolder : Upper(extension));
    moves.emplace_back(node, other);
  });
  for (auto& [extension, folder] : otherFolders)
    folders.push_back(folder);
  if (noExtension) folders.push_back(noExtension);
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    root->InsertChild(*folder);  // inserted backwards, so the list keeps the order above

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

CNode* ArrangeVolumeTree(CNode* volumeRoot, ETreeView view,
                         const std::vector<std::string>& typeExtensions) {
  return view == ETreeView::ByFolder ? volumeRoot : RegroupByType(volumeRoot, typeExtensions);
}

}  // namespace ornavel
