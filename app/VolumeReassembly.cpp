// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/VolumeReassembly.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
#include <vector>

#include "fs/LogicalDisk.h"
#include "fs/SpaceMap.h"
#include "scan/formats/JpegDecode.h"
#include "tree/ItemPieces.h"

namespace ornavel {
namespace {

using CSectorStretches = std::vector<std::pair<uint64_t, uint64_t>>;  // [first, end)

// The JPEG scanner's own bound on a file: larger ones are not read for the check.
constexpr uint64_t kMostBytes = 31'457'280;
constexpr uint32_t kReadBytes = 1 << 20;

bool IsJpegName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension == "JPG" || extension == "JPEG";
}

bool Reassembles(const CLogicalDisk& reader) {
  return reader.FsKind == kFsFat12 || reader.FsKind == kFsFat16 || reader.FsKind == kFsFat32 ||
         reader.FsKind == kFsExfat;
}

// The bytes of pieces in file order; false when a sector of them cannot be read.
bool ReadPieces(const CStorageMedia& volume, const std::vector<SItemPiece>& pieces,
                std::vector<uint8_t>& bytes) {
  const uint32_t ss = volume.BytesPerSector;
  bytes.clear();
  for (const SItemPiece& piece : pieces) {
    for (uint64_t done = 0; done < piece.Bytes;) {
      const uint64_t count = std::min<uint64_t>(kReadBytes, piece.Bytes - done);
      const auto whole = static_cast<uint32_t>((count + ss - 1) / ss * ss);
      const size_t at = bytes.size();
      bytes.resize(at + whole);
      if (!volume.ReadSectors(bytes.data() + at, whole, piece.Sector + done / ss)) return false;
      bytes.resize(at + count);
      done += count;
    }
  }
  return true;
}

void Merge(CSectorStretches& stretches) {
  std::sort(stretches.begin(), stretches.end());
  CSectorStretches merged;
  for (const auto& stretch : stretches) {
    if (!merged.empty() && stretch.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, stretch.second);
    else
      merged.push_back(stretch);
  }
  stretches = std::move(merged);
}

// A file found on the volume and where its reader's copy reads it.
struct SFound {
  CNode* Node = nullptr;
  std::vector<SItemPiece> Pieces;
  bool Candidate = false;  // a deleted JPEG
  uint64_t OwnBytes = 0;   // its bytes that are its own: to its break when its check found one
};

// The sectors the volume's allocation gives to live files and its own structures.
CSectorStretches AllocatedSectors(const CStorageMedia& volume, CRunGate& gate) {
  CSpaceMap map;
  CSectorStretches allocated;
  if (!map.Read(volume, volume.TotalSectors, &gate)) return allocated;
  uint64_t at = 0;
  for (const SSectorExtent& free : map.FreeSectors().List()) {
    if (free.First > at) allocated.emplace_back(at, free.First);
    at = std::max(at, free.End());
  }
  if (at < volume.TotalSectors) allocated.emplace_back(at, volume.TotalSectors);
  return allocated;
}

void ReassembleOn(CLogicalDisk& reader, std::vector<SFound>& files, CRunGate& gate) {
  const CStorageMedia& volume = reader.Volume();
  const uint64_t ss = volume.BytesPerSector;
  if (ss == 0 || reader.SectorsPerCluster == 0) return;
  std::vector<uint64_t> starts;  // of every file's copy, sorted
  for (SFound& file : files) {
    file.Pieces = reader.ClustersOf(*file.Node);
    if (!file.Pieces.empty()) starts.push_back(file.Pieces.front().Sector);
  }
  std::sort(starts.begin(), starts.end());
  // Whether the copy reads the first cluster of another file found: the two were written one
  // around the other. A photo whose copy holds none is read as its clusters hold it, unchecked:
  // reading every deleted photo whole would cost the scan as much as their save.
  const auto holdsAnotherStart = [&](const SFound& file) {
    const uint64_t own = file.Pieces.front().Sector;
    return std::any_of(file.Pieces.begin(), file.Pieces.end(), [&](const SItemPiece& piece) {
      auto at = std::lower_bound(starts.begin(), starts.end(), piece.Sector);
      const uint64_t end = piece.Sector + (piece.Bytes + ss - 1) / ss;
      for (; at != starts.end() && *at < end; ++at)
        if (*at != own) return true;
      return false;
    });
  };
  // The check of each such deleted JPEG as its copy reads it.
  std::vector<std::pair<SFound*, SItemCheck>> cut;
  std::vector<uint8_t> bytes;
  for (SFound& file : files) {
    file.OwnBytes = file.Node->Size;
    if (!file.Candidate || file.Pieces.empty() || file.Node->Size > kMostBytes) continue;
    if (!gate.Check()) return;
    if (!holdsAnotherStart(file) || !ReadPieces(volume, file.Pieces, bytes)) continue;
    const SItemCheck check = JpegCheckBytes(bytes);
    if (check.End != EItemEnd::Cut || check.CutAt == 0) continue;
    file.OwnBytes = check.CutAt;
    // The search goes on from a break inside the first stretch; one after it broke where the
    // copy passed over clusters in use, which the search does not start from.
    if (check.Continue && check.CutAt < file.Pieces.front().Bytes) cut.emplace_back(&file, check);
  }
  if (cut.empty() || !gate.Check()) return;
  const CSectorStretches allocated = AllocatedSectors(volume, gate);
  // Claimed by a file put together earlier: no other's.
  CSectorStretches claimed;
  for (auto& [file, check] : cut) {
    if (!gate.Check()) return;
    CSectorStretches taken = allocated;
    for (const SFound& other : files) {
      if (&other == file) continue;
      uint64_t left = other.OwnBytes;
      for (const SItemPiece& piece : other.Pieces) {
        if (left == 0) break;
        const uint64_t bytes = std::min(left, piece.Bytes);
        taken.emplace_back(piece.Sector, piece.Sector + (bytes + ss - 1) / ss);
        left -= bytes;
      }
    }
    taken.insert(taken.end(), claimed.begin(), claimed.end());
    Merge(taken);
    const SItemPiece first = file->Pieces.front();
    SContinuationSearch search;
    search.StartSector = first.Sector;
    search.Size = file->Node->Size;
    search.CutAt = check.CutAt;
    search.Layout = {reader.SectorsPerCluster, first.Sector};
    search.Taken = &taken;
    const std::optional<SReassembled> found = check.Continue(volume, search);
    // The entry's size is the file's: pieces that add up to another are not its own.
    if (!found || found->Size != file->Node->Size || found->Pieces.size() < 2) continue;
    for (const SItemPiece& piece : found->Pieces)
      claimed.emplace_back(piece.Sector, piece.Sector + (piece.Bytes + ss - 1) / ss);
    CNode& node = *file->Node;
    node.Pieces = found->Pieces;
    node.Start = found->Pieces.front().Sector;
    node.End = EItemEnd::Reassembled;
    node.CutAt = 0;
  }
}

}  // namespace

void ReassembleDeletedJpegs(CRecovery& recovery, CRunGate& gate) {
  std::map<CLogicalDisk*, std::vector<SFound>> byReader;
  ForEachBelow(recovery.Tree.Root(), [&](CNode* node) {
    if (node->IsFolder() || node->Size == 0) return;
    CLogicalDisk* reader = recovery.ReaderOf(*node);
    if (!reader || !Reassembles(*reader)) return;
    SFound file;
    file.Node = node;
    file.Candidate = !(node->Flags & (kNodeLive | kNodeOverwritten)) && IsJpegName(node->Name);
    byReader[reader].push_back(std::move(file));
  });
  for (auto& [reader, files] : byReader)
    if (std::any_of(files.begin(), files.end(), [](const SFound& f) { return f.Candidate; }))
      ReassembleOn(*reader, files, gate);
}

}  // namespace ornavel
