// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A found item or folder, and the tree of them that a recovery owns.

#include <cstdint>
#include <string>
#include <vector>

namespace ornavel {

inline constexpr uint16_t kNodeLive = 1;    // present in the file system, not deleted
inline constexpr uint16_t kNodeFolder = 2;  // a folder
// Volume files whose clusters are read one after another from the first, not through the FAT:
// stored so by the file system (exFAT), or the best guess once the chain no longer holds.
inline constexpr uint16_t kNodeContiguous = 4;
// With kNodeContiguous: the chain was gone, so the clusters are guessed; a deleted file's guess
// passes over the clusters that other files now use.
inline constexpr uint16_t kNodeGuessedLayout = 8;
// A deleted file whose clusters now hold a live file's data: what it would give back is not its
// own. Not checked for saving unless the user asks for it.
inline constexpr uint16_t kNodeOverwritten = 16;

// How a carved item's end was decided. Stored in the byte beside Checked in session files, which
// older writers leave 0 (read back as Unknown).
enum class EItemEnd : uint8_t {
  Unknown = 0,      // not measured by a scan: file-system items, older sessions
  Complete = 1,     // the structure ended where the format says
  Cut = 2,          // the source's end or the next file ended it
  Estimated = 3,    // a cap or a fixed size decided it
  Reassembled = 4,  // checked to its end across pieces found apart (CNode::Pieces)
};

// A stretch of an item's bytes on the source.
struct SItemPiece {
  uint64_t Sector = 0;  // where the stretch begins
  uint64_t Bytes = 0;
  bool operator==(const SItemPiece&) const = default;
};

// "complete", "cut", "estimated", "reassembled", or "" for Unknown.
const char* ItemEndText(EItemEnd end);
// The stored byte as a mark; values no writer uses read as Unknown.
EItemEnd ItemEndFromByte(uint8_t value);

class CNode {
 public:
  CNode() = default;
  CNode(const CNode&) = delete;
  CNode& operator=(const CNode&) = delete;
  virtual ~CNode() = default;

  bool IsFolder() const { return (Flags & kNodeFolder) != 0; }
  // New children go first, so a list runs from the newest child to the oldest.
  void InsertChild(CNode* child);
  // Replaces the name; NameLength follows it (in UTF-16 units, as session files store it).
  void SetName(std::string name, int extraUnits = 0);

  uint64_t Size = 0;   // files: bytes; scan-made folders: items counted into them
  uint64_t Start = 0;  // carved items: the sector where the bytes begin
  CNode* Parent = nullptr;
  CNode* Next = nullptr;
  CNode* FirstChild = nullptr;
  uint32_t FsId = 0;
  uint32_t ParentFsId = 0;
  uint16_t CreatedDate = 0;
  uint16_t AccessedDate = 0;
  uint16_t Flags = 0;
  uint8_t Checked = 1;
  EItemEnd End = EItemEnd::Unknown;  // carved items: how their size was decided
  std::string Name;
  uint8_t NameLength = 0;
  uint8_t Reserved2 = 0;  // stored beside NameLength in session files; kept as read
  int32_t Offset = 0;     // the first byte's offset inside the Start sector (previews)
  // Items put together from pieces found apart: the stretches in file order, the first at Start,
  // their bytes adding up to Size. Empty for an item stored in one piece.
  std::vector<SItemPiece> Pieces;
  // Cut items: the byte at which a check found the data stop being this file; 0 = not known.
  uint64_t CutAt = 0;
};

// Deletes node and everything below it, without recursion (volume folders can be deep and wide).
void ReleaseSubtree(CNode* node);
// A copy of the tree below and including root, children in the same order, every value field
// copied (a field added to CNode is copied here); the caller owns it.
CNode* CopyTree(const CNode* root);

// Calls visit(node) for every node below root, depth first in list order.
template <typename Visit>
void ForEachBelow(CNode* root, Visit&& visit) {
  CNode* node = root ? root->FirstChild : nullptr;
  while (node) {
    visit(node);
    if (node->FirstChild) {
      node = node->FirstChild;
      continue;
    }
    while (node && node != root && !node->Next)
      node = node->Parent;
    node = (node && node != root) ? node->Next : nullptr;
  }
}

// Owns the root of a found-item tree (or nothing) and releases it with the tree below.
class CFoundTree {
 public:
  CFoundTree() = default;
  explicit CFoundTree(CNode* root) : Root_(root) {}
  CFoundTree(const CFoundTree&) = delete;
  CFoundTree& operator=(const CFoundTree&) = delete;
  ~CFoundTree() { ReleaseSubtree(Root_); }

  CNode* Root() const { return Root_; }
  // Releases the tree held so far and takes root.
  void Reset(CNode* root = nullptr) {
    if (root != Root_) ReleaseSubtree(Root_);
    Root_ = root;
  }
  // Hands the root over to the caller, who releases it.
  CNode* Release() {
    CNode* root = Root_;
    Root_ = nullptr;
    return root;
  }

 private:
  CNode* Root_ = nullptr;
};

}  // namespace ornavel
