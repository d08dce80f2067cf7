// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/LogicalDisk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "log/ActivityLog.h"
#include "platform/DriveEnumeration.h"
#include "storage/BlockReader.h"

namespace ornavel {

namespace {

// The text after the last ".", empty when there is none.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

bool CLogicalDisk::HasUnselectedExtension(const std::string& name) const {
  std::string extension = ExtensionOf(name);
  if (extension.empty()) return !KeepOthers;
  // Without regard to case ("c.Jpg" is a JPG): the chosen extensions are held in both cases.
  if (SelectedExtensions.contains(extension)) return false;
  for (char& c : extension)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (SelectedExtensions.contains(extension)) return false;
  if (KeepOthers && !OtherThan.contains(extension)) return false;
  for (char& c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !SelectedExtensions.contains(extension);
}

template <typename Drop>
void CLogicalDisk::DropFiles(CNode* top, Drop drop) {
  // Iterative: a hostile volume can nest folders far deeper than the stack allows.
  std::vector<CNode*> pending{top};
  while (!pending.empty()) {
    CNode* folder = pending.back();
    pending.pop_back();
    CNode** link = &folder->FirstChild;
    while (CNode* child = *link) {
      if (!child->IsFolder() && drop(*child)) {
        *link = child->Next;
        child->Next = nullptr;
        ReleaseSubtree(child);
        continue;
      }
      if (child->IsFolder()) pending.push_back(child);
      link = &child->Next;
    }
  }
}

void CLogicalDisk::DropPresentAndUnselected(CNode* folder) {
  DropFiles(folder, [this](const CNode& file) {
    return (file.Flags & kNodeLive) != 0 || HasUnselectedExtension(file);
  });
}

void CLogicalDisk::DropUnselected(CNode* folder) {
  DropFiles(folder, [this](const CNode& file) { return HasUnselectedExtension(file); });
}

void CLogicalDisk::PruneEmptyFolders(CNode* top) {
  std::vector<CNode*> folders;  // pre-order: every folder before the folders below it
  std::vector<CNode*> pending{top};
  while (!pending.empty()) {
    CNode* folder = pending.back();
    pending.pop_back();
    folders.push_back(folder);
    for (CNode* child = folder->FirstChild; child; child = child->Next)
      if (child->IsFolder()) pending.push_back(child);
  }
  // Backwards, so each folder's subfolders have been pruned when its own list is looked at.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    CNode** link = &(*it)->FirstChild;
    while (CNode* child = *link) {
      if (child->IsFolder() && !child->FirstChild) {
        *link = child->Next;
        delete child;
        continue;
      }
      link = &child->Next;
    }
  }
}

void CLogicalDisk::FreeTree(CNode* folder) {
  for (CNode* child = folder->FirstChild; child;) {
    CNode* next = child->Next;
    child->Next = nullptr;
    ReleaseSubtree(child);
    child = next;
  }
  folder->FirstChild = nullptr;
}

CNode* CLogicalDisk::FindOrAddFolder(CNode* node) {
  auto [it, added] = FolderMap.emplace(node->FsId, node);
  return it->second;
}

void CLogicalDisk::AttachToParent(CNode* node) {
  auto found = FolderMap.find(node->ParentFsId);
  if (found != FolderMap.end()) {
    CNode* parent = found->second;
    // A ".." that leads back to the node itself or below it would make a loop: keep it apart,
    // and it ends under "Lost". Only a node that holds something can be above its new parent.
    if (parent == node || (node->FirstChild && TopOf(parent) == node)) {
      node->ParentFsId = kUnknownParent;
      return;
    }
    CNode* last = node;
    for (CNode* n = node; n; n = n->Next) {
      n->Parent = parent;
      last = n;
    }
    last->Next = parent->FirstChild;
    parent->FirstChild = node;
    return;
  }
  auto* placeholder = new CNode;
  placeholder->FsId = node->ParentFsId;
  placeholder->ParentFsId = kUnknownParent;
  placeholder->Flags = kNodeFolder;
  placeholder->SetName(FormatText("#%u", node->ParentFsId));
  placeholder->FirstChild = node;
  for (CNode* n = node; n; n = n->Next)
    n->Parent = placeholder;
  FolderMap.emplace(placeholder->FsId, placeholder);
}

CNode* CLogicalDisk::TopOf(CNode* node) {
  // During a scan a node, once attached, keeps its parent: trees only join. So a hint, once set,
  // stays above its node, and following hints and parents reaches the top.
  CNode* top = node;
  while (top->Parent) {
    const auto hint = TopHints.find(top);
    top = hint != TopHints.end() ? hint->second : top->Parent;
  }
  // Every node passed points at the top from now on, so later walks are short.
  for (CNode* at = node; at != top;) {
    auto [hint, added] = TopHints.try_emplace(at, top);
    CNode* next = added ? at->Parent : hint->second;
    hint->second = top;
    at = next;
  }
  return top;
}

void CLogicalDisk::AttachOrphansToLost(int32_t firstIndex) {
  if (!Root || !Root->FirstChild) return;
  CNode* lost = Root->FirstChild;
  while (lost->Next)
    lost = lost->Next;
  int32_t index = firstIndex;
  for (auto& [id, node] : FolderMap) {
    if (node->ParentFsId != kUnknownParent || node->Parent) continue;
    node->Offset = index++;
    lost->InsertChild(node);
    node->ParentFsId = lost->FsId;
  }
}

CNode* CLogicalDisk::NewVolumeRoot(CFoundTree& tree, uint32_t rootId) {
  ScanProblem_.clear();
  tree.Reset();
  ClearFolderMap();
  auto* root = new CNode;
  root->SetName(".");
  root->Flags = kNodeLive | kNodeFolder;
  root->FsId = root->ParentFsId = rootId;
  auto* lost = new CNode;
  lost->SetName("Lost");
  lost->Flags = kNodeFolder;
  root->InsertChild(lost);
  FolderMap.emplace(rootId, root);
  FolderMap.emplace(0, lost);
  tree.Reset(root);
  Root = root;
  return root;
}

bool CLogicalDisk::ReadBootBytes(uint64_t offset, uint8_t (&boot)[512]) {
  const uint32_t sectorBytes = Media.BytesPerSector;
  if (sectorBytes < sizeof boot || offset % sectorBytes != 0) return false;
  std::vector<uint8_t> buffer(sectorBytes);
  if (!Media.ReadSectors(buffer.data(), sectorBytes, offset / sectorBytes)) return false;
  std::memcpy(boot, buffer.data(), sizeof boot);
  return true;
}

bool CLogicalDisk::AdoptSectorSize(uint32_t bytes) {
  if (bytes < 512 || bytes > 4096 || (bytes & (bytes - 1)) != 0) return false;
  if (bytes == Media.BytesPerSector) return true;
  const uint64_t totalBytes = Media.TotalSectors * Media.BytesPerSector;
  if (DeviceSectorBytes == 0) DeviceSectorBytes = Media.BytesPerSector;
  Media.BytesPerSector = bytes;
  Media.TotalSectors = totalBytes / bytes;
  if (DeviceSectorBytes == bytes) DeviceSectorBytes = 0;
  return true;
}

bool CLogicalDisk::CopySectors(uint8_t* buffer, uint32_t byteCount, uint64_t sector, uint64_t count,
                               uint64_t written, IByteSink& sink) {
  std::vector<uint32_t> unread;
  const uint32_t sectorBytes = Media.BytesPerSector;
  if (!ReadSplittingFailures(Media, buffer, sector, byteCount / sectorBytes, ECache::Use, &unread,
                             Gate))
    return false;
  count = std::min<uint64_t>(count, byteCount);
  for (const uint32_t at : unread) {
    const uint64_t first = uint64_t{at} * sectorBytes;
    if (first >= count) break;
    sink.Unread.Add(written + first, std::min<uint64_t>(sectorBytes, count - first));
  }
  sink.Placed(Media.VolumeFirst() + sector * sectorBytes);
  sink.Write(buffer, count);
  return true;
}

}  // namespace ornavel
