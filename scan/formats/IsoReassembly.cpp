// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/IsoReassembly.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "platform/ByteReader.h"
#include "scan/SearchClusters.h"
#include "scan/formats/FileReader.h"
#include "scan/formats/IsoMediaLayout.h"
#include "scan/formats/IsoSampleCheck.h"

namespace ornavel {
namespace {

namespace box = isomedia::box;

constexpr size_t kMostEnds = 4;                    // piece ends tried before the break
constexpr size_t kMostLooked = 256;                // boundaries looked at for them
constexpr size_t kMostCandidates = 256;            // continuations tried per piece end
constexpr uint64_t kMostGap = uint64_t{64} << 20;  // how far past the break one is sought
constexpr size_t kMostMoovs = 4;                   // displaced moov boxes tried
constexpr uint64_t kTableRead = 8;                 // sectors each window reads at a time

// Bytes no clip's data is made of: one byte over and over (a wipe's zeros) or text only.
bool Filler(std::span<const uint8_t> bytes) {
  const bool oneByte =
      std::all_of(bytes.begin(), bytes.end(), [&](uint8_t byte) { return byte == bytes[0]; });
  return oneByte || std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) {
           return (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r' || byte == '\t';
         });
}

class CSearch {
 public:
  CSearch(const CStorageMedia& source, const SContinuationSearch& search)
      : Source(source),
        Search(search),
        Clusters(source, search),
        SectorSize(source.BytesPerSector),
        Cluster(std::max<uint64_t>(1, search.Layout.ClusterSectors) * source.BytesPerSector),
        Start(search.StartSector * source.BytesPerSector) {}

  std::optional<SReassembled> Run();

 private:
  std::optional<SReassembled> Try(uint64_t pieceEnd, uint64_t second);
  bool FillerAt(uint64_t byte) const;
  std::vector<uint64_t> EndsBefore(uint64_t brk, uint64_t after) const;
  std::vector<uint64_t> MoovsAfter(uint64_t mdatEnd) const;

  const CStorageMedia& Source;
  const SContinuationSearch& Search;
  const CSearchClusters Clusters;
  const uint64_t SectorSize;
  const uint64_t Cluster;
  const uint64_t Start;
};

// The file's cluster boundaries at or before the break and after `after`, nearest first, where
// its first piece may end: not where another item holds the cluster before (samples with nothing
// to check, PCM, may pass over the start of a file in the gap).
std::vector<uint64_t> CSearch::EndsBefore(uint64_t brk, uint64_t after) const {
  std::vector<uint64_t> ends;
  uint64_t at = Clusters.Up(Start + brk + 1);
  for (size_t looked = 0; ends.size() < kMostEnds && looked < kMostLooked && at >= Cluster;
       ++looked) {
    at -= Cluster;
    if (at <= Start + after) break;
    if (uint64_t freeFrom; Clusters.TakenAt(at - Cluster, freeFrom)) continue;
    ends.push_back(at - Start);
  }
  return ends;
}

// Where on the source a moov box lies whose bytes are those of the file's byte mdatEnd, moved on by
// whole clusters: its place in its cluster is the one it has in the file.
std::vector<uint64_t> CSearch::MoovsAfter(uint64_t mdatEnd) const {
  std::vector<uint64_t> found;
  const CFileReader reader(Source, 0);
  const uint64_t sourceEnd = reader.SectorsLeft() * SectorSize;
  std::vector<uint8_t> bytes(2 * SectorSize);  // a box header may cross a sector's end
  for (uint64_t at = Start + mdatEnd + Cluster;
       at < Start + mdatEnd + kMostGap && found.size() < kMostMoovs; at += Cluster) {
    const uint64_t sector = at / SectorSize;
    if (at + box::kHeader > sourceEnd || (sector + 2) * SectorSize > sourceEnd) break;
    if (reader.Read(sector, 2, bytes.data()) != EWindowRead::Ok) continue;
    const CByteReader head(std::span<const uint8_t>(bytes).subspan(at % SectorSize, box::kHeader));
    if (head.Get(box::Type) == FourCC("moov") && head.Get(box::Size) >= box::kHeader)
      found.push_back(at);
  }
  return found;
}

// Whether the cluster at the source's byte holds filler; unreadable ones do not count.
bool CSearch::FillerAt(uint64_t byte) const {
  std::vector<uint8_t> bytes(Cluster);
  if (byte % SectorSize || Cluster > UINT32_MAX ||
      CFileReader(Source, byte / SectorSize)
              .Read(0, static_cast<uint32_t>(Cluster / SectorSize), bytes.data()) !=
          EWindowRead::Ok)
    return false;
  return Filler(bytes);
}

// The file in two pieces, the first ending at its byte pieceEnd, the second at the source's byte
// second: an item when its boxes reach moov and its samples check.
std::optional<SReassembled> CSearch::Try(uint64_t pieceEnd, uint64_t second) {
  // Samples with nothing to check (PCM, AAC) may run across the break: the pieces must not end or
  // begin in filler, which would be the gap's.
  if (pieceEnd < Cluster || FillerAt(Start + pieceEnd - Cluster) || FillerAt(second))
    return std::nullopt;
  const std::array<SIsoPiece, 2> pieces{SIsoPiece{0, Start}, SIsoPiece{pieceEnd, second}};
  CPiecedWindow window(Source, pieces, static_cast<uint32_t>(kTableRead));
  if (!window.Usable()) return std::nullopt;
  bool gone = false;
  const std::vector<SIsoTopBox> boxes = IsoTopLevelBoxes(window, window.Limit(), gone);
  if (gone || boxes.empty() || boxes.back().End <= pieceEnd) return std::nullopt;
  if (std::none_of(boxes.begin(), boxes.end(),
                   [](const SIsoTopBox& b) { return b.Type == FourCC("moov"); }))
    return std::nullopt;
  const uint64_t size = boxes.back().End;
  if (!CheckIsoSamples(Source, pieces, size).Whole) return std::nullopt;
  SReassembled found;
  found.Size = size;
  found.Pieces = {{Search.StartSector, pieceEnd}, {second / SectorSize, size - pieceEnd}};
  return found;
}

std::optional<SReassembled> CSearch::Run() {
  const SIsoPiece whole{0, Start};
  CPiecedWindow window(Source, std::span(&whole, 1), static_cast<uint32_t>(kTableRead));
  if (!window.Usable()) return std::nullopt;
  bool gone = false;
  const std::vector<SIsoTopBox> boxes = IsoTopLevelBoxes(window, window.Limit(), gone);
  const auto mdat = std::find_if(boxes.begin(), boxes.end(),
                                 [](const SIsoTopBox& b) { return b.Type == FourCC("mdat"); });
  if (gone || mdat == boxes.end()) return std::nullopt;
  const bool moovFirst = std::any_of(boxes.begin(), mdat,
                                     [](const SIsoTopBox& b) { return b.Type == FourCC("moov"); });
  const uint64_t firstData = mdat->Start + box::kHeader;
  if (moovFirst) {
    // The tables are whole: the first sample that does not check is the break.
    const uint64_t brk = Search.CutAt
                             ? Search.CutAt
                             : CheckIsoSamples(Source, Search.StartSector, mdat->End).FirstBad;
    if (brk <= firstData) return std::nullopt;
    for (const uint64_t end : EndsBefore(brk, firstData)) {
      const uint64_t after = Clusters.AfterItems(Start + end, kMostGap);
      if (after != Start + end)
        if (auto found = Try(end, after)) return found;
      size_t tried = 0;
      for (uint64_t at = Start + end + Cluster;
           at < Start + end + kMostGap && tried < kMostCandidates;) {
        if (uint64_t freeFrom; Clusters.TakenAt(at, freeFrom)) {
          at = Clusters.Up(std::max(freeFrom, at + 1));
          continue;
        }
        ++tried;
        if (at != after)
          if (auto found = Try(end, at)) return found;
        at += Cluster;
      }
    }
    return std::nullopt;
  }
  // moov came after mdat and is not where mdat ends: the gap moved it.
  for (const uint64_t moov : MoovsAfter(mdat->End)) {
    const uint64_t shift = moov - (Start + mdat->End);
    // Read with the whole of mdat in the first piece, the samples first fail at the break.
    const std::array<SIsoPiece, 2> pieces{SIsoPiece{0, Start}, SIsoPiece{mdat->End, moov}};
    CPiecedWindow moved(Source, pieces, static_cast<uint32_t>(kTableRead));
    bool lost = false;
    const std::vector<SIsoTopBox> tail = IsoTopLevelBoxes(moved, moved.Limit(), lost);
    if (lost || tail.empty() || tail.back().End <= mdat->End) continue;
    const SDataCheck check = CheckIsoSamples(Source, pieces, tail.back().End);
    const uint64_t brk = check.Whole ? mdat->End : check.FirstBad;
    if (brk <= firstData) continue;
    for (const uint64_t end : EndsBefore(brk, firstData))
      if (auto found = Try(end, Start + end + shift)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SReassembled> SearchIsoContinuation(const CStorageMedia& source,
                                                  const SContinuationSearch& search) {
  if (UsableSectorSize(source) == 0) return std::nullopt;
  return CSearch(source, search).Run();
}

}  // namespace ornavel
