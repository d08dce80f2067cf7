// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/JpegReassembly.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "scan/SearchClusters.h"
#include "scan/formats/FileReader.h"
#include "scan/formats/JpegDecode.h"
#include "scan/formats/JpegScanWalk.h"

namespace ornavel {
namespace {

constexpr uint64_t kSizeLimit = 31'457'280;  // the scanner's own bound on a JPEG
constexpr size_t kMostPieces = 8;
constexpr size_t kMostEnds = 4;                    // piece ends tried before each break
constexpr size_t kMostCandidates = 1024;           // continuations tried per break
constexpr uint64_t kMostGap = uint64_t{64} << 20;  // how far past a piece's end one is sought
// How far before the file's start, and how many clusters there, a piece stored out of order is
// sought once those after give out.
constexpr uint64_t kMostBefore = uint64_t{4} << 20;
constexpr size_t kMostBeforeCandidates = 256;
// The bytes of a candidate walked: noise often passes for scan data over a few KiB, rarely over
// this many.
constexpr uint64_t kCheckBytes = uint64_t{64} << 10;
// Read of each candidate first: most noise breaks the walk within them.
constexpr uint64_t kHeadBytes = 8192;
constexpr uint64_t kReadChunk = uint64_t{1} << 20;
// A break is noticed a little after the bytes that are not this file's: a marker's fill bytes,
// a code already begun.
constexpr uint64_t kBreakSlack = 64;

// Reads bytes from the source's byte at; false when it cannot be read or lies past the end.
bool ReadAt(const CStorageMedia& source, uint64_t at, uint64_t count, std::vector<uint8_t>& out) {
  const uint32_t ss = source.BytesPerSector;
  if (ss == 0 || at % ss || count == 0) return false;
  const CFileReader file(source, at / ss);
  const uint64_t sectors = (count + ss - 1) / ss;
  if (sectors > file.SectorsLeft() || sectors > UINT32_MAX / ss) return false;
  out.assign(sectors * ss, 0);
  if (file.Read(0, static_cast<uint32_t>(sectors), out.data()) != EWindowRead::Ok) return false;
  out.resize(count);
  return true;
}

// One byte over and over: zeros left by a format or a wipe, which the coding of the standard
// tables would take for blocks of tiny values.
bool AllOneByte(std::span<const uint8_t> bytes) {
  return !bytes.empty() &&
         std::all_of(bytes.begin(), bytes.end(), [&](uint8_t byte) { return byte == bytes[0]; });
}

class CSearch {
 public:
  CSearch(const CStorageMedia& source, const SContinuationSearch& search)
      : Source(source),
        Search(search),
        Clusters(source, search),
        SectorSize(source.BytesPerSector),
        Cluster(std::max<uint64_t>(1, search.Layout.ClusterSectors) * source.BytesPerSector),
        HeadBytes(std::min(std::max(Cluster, kHeadBytes), kCheckBytes)) {}

  std::optional<SReassembled> Run();

 private:
  struct SPiece {
    uint64_t Logical;  // where its bytes begin in the file
    uint64_t Byte;     // and on the source
  };
  // Walks on from `from` through the last piece, reading more of it as it goes, to a break or
  // the image's end; marks gets the boundaries passed.
  SWalkResult WalkOn(SWalkState from, SWalkMarks& marks);
  std::vector<uint64_t> Candidates(uint64_t end) const;
  bool Own(uint64_t at, uint64_t lastEnd) const;
  bool ReadHead(uint64_t candidate, std::vector<uint8_t>& head);
  uint64_t Reach(const SWalkState& from, uint64_t end, uint64_t candidate,
                 const std::vector<uint8_t>& head);

  const CStorageMedia& Source;
  const SContinuationSearch& Search;
  const CSearchClusters Clusters;
  const uint64_t SectorSize;
  const uint64_t Cluster;
  const uint64_t HeadBytes;
  CScanWalker Walker;
  std::vector<uint8_t> File;  // the file's bytes as put together so far
  std::vector<SPiece> Pieces;
  uint64_t ReadTo = 0;  // the last piece's bytes are read to this byte of the source
  bool SourceEnded = false;
  std::vector<std::pair<uint64_t, uint64_t>> Unread;  // source bytes whose read failed
};

// The cluster starts to try after a piece that ends at the source's byte end, in order: the free
// ones after it, then those before the file's start.
std::vector<uint64_t> CSearch::Candidates(uint64_t end) const {
  std::vector<uint64_t> list;
  for (uint64_t at = end + Cluster; at < end + kMostGap && list.size() < kMostCandidates;) {
    if (uint64_t freeFrom; Clusters.TakenAt(at, freeFrom)) {
      at = Clusters.Up(std::max(freeFrom, at + 1));
      continue;
    }
    if (!Own(at, end)) list.push_back(at);
    at += Cluster;
  }
  const uint64_t start = Pieces.front().Byte;
  size_t before = 0;
  for (uint64_t at = start;
       at >= Cluster && at + kMostBefore > start && before < kMostBeforeCandidates;) {
    at -= Cluster;
    if (uint64_t freeFrom; Clusters.TakenAt(at, freeFrom) || Own(at, end)) continue;
    list.push_back(at);
    ++before;
  }
  return list;
}

// Whether the cluster at the source's byte at holds a piece of this file already, the last one
// ending at lastEnd.
bool CSearch::Own(uint64_t at, uint64_t lastEnd) const {
  for (size_t i = 0; i < Pieces.size(); ++i) {
    const uint64_t end = i + 1 < Pieces.size()
                             ? Pieces[i].Byte + (Pieces[i + 1].Logical - Pieces[i].Logical)
                             : lastEnd;
    if (at < end && Pieces[i].Byte < at + Cluster) return true;
  }
  return false;
}

// A candidate's first bytes, read once for every piece end it is tried after; false when they
// cannot be read or are one byte over and over.
bool CSearch::ReadHead(uint64_t candidate, std::vector<uint8_t>& head) {
  // A stretch that did not read is not asked for again.
  if (std::any_of(Unread.begin(), Unread.end(), [&](const auto& stretch) {
        return candidate < stretch.second && stretch.first < candidate + HeadBytes;
      }))
    return false;
  if (!ReadAt(Source, candidate, HeadBytes, head)) {
    Unread.emplace_back(candidate, candidate + HeadBytes);
    return false;
  }
  return !AllOneByte(std::span(head).first(std::min<size_t>(head.size(), Cluster)));
}

// How far the bytes at the source's byte candidate, whose first are head, carry the walk from
// `from` after the file's bytes up to end: kCheckBytes when through them all or to the image's
// end. The rest of the check bytes is read only for a candidate that carries it through its head.
uint64_t CSearch::Reach(const SWalkState& from, uint64_t end, uint64_t candidate,
                        const std::vector<uint8_t>& head) {
  if (from.Byte > end || end > File.size()) return 0;
  std::vector<uint8_t> joined(File.begin() + static_cast<std::ptrdiff_t>(from.Byte),
                              File.begin() + static_cast<std::ptrdiff_t>(end));
  joined.insert(joined.end(), head.begin(), head.end());
  SWalkResult walked = Walker.Walk(joined, from, true);
  if (walked.End == EWalkEnd::RanOut && head.size() < kCheckBytes) {
    std::vector<uint8_t> rest;
    if (!ReadAt(Source, candidate + head.size(), kCheckBytes - head.size(), rest))
      return head.size();
    joined.insert(joined.end(), rest.begin(), rest.end());
    walked = Walker.Walk(joined, from, true);
  }
  if (walked.End != EWalkEnd::Broke) return kCheckBytes;
  return walked.At > end ? walked.At - end : 0;
}

SWalkResult CSearch::WalkOn(SWalkState from, SWalkMarks& marks) {
  for (;;) {
    const bool more = !SourceEnded && File.size() < kSizeLimit;
    const SWalkResult walked = Walker.Walk(std::span(File).subspan(from.Byte), from, more, &marks);
    if (walked.End != EWalkEnd::RanOut) return walked;
    // More of the last piece.
    std::vector<uint8_t> chunk;
    // Up to the source's end, the scanner's bound on a JPEG's size or a chunk, in sectors.
    const uint64_t left = CFileReader(Source, ReadTo / SectorSize).SectorsLeft() * SectorSize;
    const uint64_t count =
        std::min({kReadChunk, left, (kSizeLimit - File.size()) / SectorSize * SectorSize});
    if (count == 0 || !ReadAt(Source, ReadTo, count, chunk)) {
      SourceEnded = true;
    } else {
      File.insert(File.end(), chunk.begin(), chunk.end());
      ReadTo += count;
    }
    from = walked.Last;
  }
}

std::optional<SReassembled> CSearch::Run() {
  const uint64_t start = Search.StartSector * SectorSize;
  if (Search.CutAt == 0 || Search.CutAt > kSizeLimit) return std::nullopt;
  // The first piece as the check saw it, and a cluster more (its end lies before the break), as
  // far as the source goes.
  const uint64_t first =
      std::min({Search.CutAt + Cluster, kSizeLimit,
                CFileReader(Source, Search.StartSector).SectorsLeft() * SectorSize}) /
      SectorSize * SectorSize;
  if (!ReadAt(Source, start, first, File)) return std::nullopt;
  const std::optional<SBaselineScan> shape = ReadBaselineScan(File);
  if (!shape || !Walker.Prepare(shape->Scan)) return std::nullopt;
  Pieces.push_back({0, start});
  ReadTo = start + first;
  SWalkState from = Walker.Begin(shape->DataStart);
  for (;;) {
    const SPiece last = Pieces.back();
    const uint64_t layoutStart = Search.Layout.FirstSector * SectorSize;
    SWalkMarks marks;
    marks.Stride = Cluster;
    // A logical byte o is a cluster boundary when last.Byte + (o - last.Logical) is one.
    marks.Phase = (last.Logical + layoutStart % Cluster + Cluster - last.Byte % Cluster) % Cluster;
    const SWalkResult walked = WalkOn(from, marks);
    if (walked.End == EWalkEnd::Whole) {
      File.resize(walked.At);
      if (!JpegBytesDecodeWhole(File) || Pieces.size() < 2) return std::nullopt;
      SReassembled found;
      found.Size = walked.At;
      for (size_t i = 0; i < Pieces.size(); ++i) {
        const uint64_t endAt = i + 1 < Pieces.size() ? Pieces[i + 1].Logical : walked.At;
        found.Pieces.push_back({Pieces[i].Byte / SectorSize, endAt - Pieces[i].Logical});
      }
      return found;
    }
    if (Pieces.size() >= kMostPieces) return std::nullopt;
    // The piece ends at one of the boundaries just before the break, or where one byte
    // repeated begins (the walk takes zeros for blocks).
    std::vector<size_t> ends;
    for (size_t i = marks.At.size(); i-- > 0 && ends.size() < kMostEnds;)
      if (marks.At[i].first <= walked.At + kBreakSlack && marks.At[i].first > last.Logical &&
          marks.At[i].first <= File.size())
        ends.push_back(i);
    for (size_t i = 0; i < marks.At.size(); ++i) {
      const uint64_t at = marks.At[i].first;
      if (at > last.Logical && at + Cluster <= File.size() &&
          AllOneByte(std::span(File).subspan(at, Cluster))) {
        if (std::find(ends.begin(), ends.end(), i) == ends.end())
          ends.insert(ends.begin() + std::min<size_t>(1, ends.size()), i);
        break;
      }
    }
    // The first candidate that carries the walk through its check bytes wins (those right after
    // items that fill the gap first, each tried after every piece end); else the one that carries
    // it furthest, past its first cluster at least (the next piece may end there).
    bool found = false;
    uint64_t bestReach = Cluster - 1, bestEnd = 0, bestCandidate = 0;
    size_t bestMark = 0;
    const auto endByteOf = [&](size_t mark) {
      return last.Byte + (marks.At[mark].first - last.Logical);
    };
    const auto tryAfter = [&](size_t mark, uint64_t candidate, const std::vector<uint8_t>& head) {
      const uint64_t reach = Reach(marks.At[mark].second, marks.At[mark].first, candidate, head);
      if (reach > bestReach) {
        bestReach = reach;
        bestEnd = marks.At[mark].first;
        bestCandidate = candidate;
        bestMark = mark;
        found = true;
      }
      return reach >= kCheckBytes;
    };
    std::vector<uint8_t> head;
    bool done = false;
    for (size_t e = 0; e < ends.size() && !done; ++e) {
      const uint64_t after = Clusters.AfterItems(endByteOf(ends[e]), kMostGap);
      if (after != endByteOf(ends[e]) && !Own(after, endByteOf(ends[e])) && ReadHead(after, head))
        done = tryAfter(ends[e], after, head);
    }
    if (!done && !ends.empty()) {
      uint64_t earliest = UINT64_MAX;
      for (const size_t mark : ends)
        earliest = std::min(earliest, endByteOf(mark));
      for (const uint64_t candidate : Candidates(earliest)) {
        if (!ReadHead(candidate, head)) continue;
        for (size_t e = 0; e < ends.size() && !done; ++e) {
          const uint64_t endByte = endByteOf(ends[e]);
          if ((candidate > endByte || candidate < Pieces.front().Byte) && !Own(candidate, endByte))
            done = tryAfter(ends[e], candidate, head);
        }
        if (done) break;
      }
    }
    if (found) {
      File.resize(bestEnd);
      Pieces.push_back({bestEnd, bestCandidate});
      ReadTo = bestCandidate;
      SourceEnded = false;
      from = marks.At[bestMark].second;
    }
    if (!found) return std::nullopt;
  }
}

}  // namespace

std::optional<SReassembled> SearchJpegContinuation(const CStorageMedia& source,
                                                   const SContinuationSearch& search) {
  if (source.BytesPerSector == 0) return std::nullopt;
  return CSearch(source, search).Run();
}

}  // namespace ornavel
