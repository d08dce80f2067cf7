// SPDX-License-Identifier: GPL-3.0-or-later
// The allocation of an exFAT volume: its allocation bitmap (one bit per heap cluster, found in
// the root folder) and the clusters of the live files, from their entry sets. The FAT is read in
// pieces as chains need it, and each cluster goes to one file or folder at most.

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "fs/Exfat.h"
#include "fs/ExfatLayout.h"
#include "fs/VolumeSpace.h"
#include "platform/NameText.h"

namespace ornavel {
namespace {

// A folder is at most 256 MiB of entries.
constexpr uint64_t kMostFolderBytes = uint64_t{256} << 20;

// Maps an exFAT volume's space in ordered steps on one reader: the boot sector gives the geometry,
// the bitmap gives the in-use bits, and a walk down from the root folder gives files their
// clusters. Both later steps need TakeBoot to have returned true with Space.Problem empty, since
// only then do Table and Claimed exist. ForEachCluster follows the clusters and ReadClusters reads
// on top of it. With Owners set the walk records paths instead of filling the map, and needs no
// bitmap.
class CExfatSpaceReader {
 public:
  CExfatSpaceReader(const CStorageMedia& source, SVolumeSpace& space, const SMapWork& work)
      : Source(source), Space(space), Work(work) {}

  bool TakeBoot(const uint8_t* bootSector);
  bool ReadBitmap();
  void WalkLiveFiles();
  // With Owners set, the walk hands out no clusters to the map: it notes which live file or
  // folder holds each cluster Owners asks about.
  struct SOwners {
    std::unordered_set<uint32_t> Asked;
    std::unordered_map<uint32_t, std::string> Found;
  };
  SOwners* Owners = nullptr;

 private:
  // The root folder's path is empty, so its clusters are not noted. emplace keeps the first path
  // noted for a cluster.
  void NoteOwner(uint32_t cluster, const std::string& path) {
    if (Owners && !path.empty() && Owners->Asked.contains(cluster))
      Owners->Found.emplace(cluster, path);
  }
  // With 100 clusters, 2 to 101 pass. A free entry (0) or an end mark (0xFFFFFFFF) fails, which is
  // how a chain ends.
  bool IsCluster(uint64_t c) const { return c >= 2 && c - 2 < Clusters; }
  // Walks a file's clusters (contiguous ones when the file keeps no chain, else through the
  // FAT), at most those bytes need, handing each to onCluster until it returns false. With claim
  // the walk takes each cluster and ends at one taken before.
  template <typename OnCluster>
  void ForEachCluster(uint32_t first, uint64_t bytes, bool contiguous, bool claim,
                      OnCluster&& onCluster);
  // Reads the stream's clusters, at most bytes of them, handing each cluster's bytes to onBytes
  // until it returns false; false when a read fails or the run is stopped. With report the
  // share read is the map's progress (the bitmap, the one long read).
  template <typename OnBytes>
  bool ReadClusters(uint32_t first, uint64_t bytes, bool contiguous, bool claim, bool report,
                    OnBytes&& onBytes);

  const CStorageMedia& Source;
  SVolumeSpace& Space;
  const SMapWork& Work;
  uint32_t SectorBytes = 0;
  uint64_t FatSector = 0;
  uint32_t Clusters = 0;  // those the boot sector claims that lie in the source
  uint32_t RootCluster = 0;
  std::unique_ptr<CTableEntries> Table;
  std::unique_ptr<CClaimedClusters> Claimed;
};

// False means the sector is not exFAT. True with Space.Problem set means exFAT that cannot be
// mapped, and then Table and Claimed stay null, so callers test both.
bool CExfatSpaceReader::TakeBoot(const uint8_t* bootSector) {
  using namespace exfat;
  const CByteReader boot(bootSector, boot::kSize);
  if (!boot.Matches(boot::FileSystemName.Offset, boot::kName) ||
      boot.Get(boot::BootSignature) != boot::kSignature)
    return false;
  const uint8_t sectorShift = boot.Get(boot::BytesPerSectorShift);
  const uint8_t clusterShift = boot.Get(boot::SectorsPerClusterShift);
  // The sum is the cluster size's power of two: 9 + 16 = 25 is 32 MiB and passes, 12 + 14 = 26
  // does not.
  if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25) return false;
  SectorBytes = 1u << sectorShift;
  Space.FileSystem = "exFAT";
  Space.ClusterBytes = uint64_t{SectorBytes} << clusterShift;
  Space.ClusterArea = Space.FirstByte + uint64_t{boot.Get(boot::ClusterHeapOffset)} * SectorBytes;
  Space.FirstCluster = table::kFirstCluster;
  Space.Bytes = std::min(Space.Bytes, boot.Get(boot::VolumeLength) * SectorBytes);
  FatSector = boot.Get(boot::FatOffset);
  const uint32_t claimed = boot.Get(boot::ClusterCount);
  RootCluster = boot.Get(boot::FirstClusterOfRootDirectory);
  // The FAT also has entries for the reserved numbers 0 and 1: 1000 clusters need 1002 * 4 = 4008
  // bytes, so 8 sectors of 512. The sums are in 64 bits so that large counts do not wrap.
  if (claimed == 0 || uint64_t{boot.Get(boot::FatLength)} * SectorBytes <
                          (uint64_t{claimed} + 2) * table::kEntryBytes) {
    Space.Problem = "its boot sector gives no usable FAT";
    return true;
  }
  Clusters = static_cast<uint32_t>(Space.HeldClusters(claimed));
  if (Clusters == 0) {
    Space.Problem = "its clusters lie past the source's end";
    return true;
  }
  // Entries are looked up by cluster number, hence the 2 on top of the count.
  Table = std::make_unique<CTableEntries>(Source, Space.FirstByte + FatSector * SectorBytes,
                                          table::kEntryBytes * 8, uint64_t{Clusters} + 2);
  Claimed = std::make_unique<CClaimedClusters>(Clusters);
  return true;
}

template <typename OnCluster>
void CExfatSpaceReader::ForEachCluster(uint32_t first, uint64_t bytes, bool contiguous, bool claim,
                                       OnCluster&& onCluster) {
  // Rounded up: 10000 bytes in 4096-byte clusters want 3. The cap at Clusters ends a looping chain
  // even when the walk claims nothing.
  const uint64_t wanted =
      std::min<uint64_t>((bytes + Space.ClusterBytes - 1) / Space.ClusterBytes, Clusters);
  uint64_t c = first;
  for (uint64_t n = 0; n < wanted && IsCluster(c); ++n) {
    // Claimed counts from 0, cluster numbers from 2. Taking comes before the callback, so a chain
    // that loops or runs into another file's clusters ends without handing those out again.
    if (claim && !Claimed->Take(c - 2)) return;
    if (!onCluster(static_cast<uint32_t>(c))) return;
    if (contiguous) {
      ++c;
    } else {
      const std::optional<uint32_t> next = Table->Get(c);
      if (!next) return;
      c = *next;
    }
  }
}

template <typename OnBytes>
bool CExfatSpaceReader::ReadClusters(uint32_t first, uint64_t bytes, bool contiguous, bool claim,
                                     bool report, OnBytes&& onBytes) {
  std::vector<uint8_t> piece;
  uint64_t done = 0;
  bool whole = true;
  ForEachCluster(first, bytes, contiguous, claim, [&](uint32_t c) {
    // Cluster 5 begins three clusters into the cluster area. A stop request and a failed read both
    // end the walk through whole.
    if (!Work.GoOn() || !ReadSourceBytes(Source, Space.ClusterArea + (c - 2) * Space.ClusterBytes,
                                         Space.ClusterBytes, piece)) {
      whole = false;
      return false;
    }
    // The last cluster is cut to the stream's length: 10000 bytes arrive as 4096, 4096 and 1808.
    const auto take = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes - done));
    done += take;
    if (report) Work.Report(done, bytes);
    return onBytes(std::span<const uint8_t>(piece).first(take)) && done < bytes;
  });
  // The count catches a chain that ended early although no read failed.
  return whole && done >= bytes;
}

// On success Space.InUse has one bit per held cluster, bit 0 for cluster 2. On failure
// Space.Problem says why and InUse is left alone.
bool CExfatSpaceReader::ReadBitmap() {
  using namespace exfat;
  std::vector<uint8_t> root;
  // One cluster's worth of bytes limits the search to the root folder's first cluster. It must not
  // be claimed here, or WalkLiveFiles would find it taken and read an empty root.
  ReadClusters(RootCluster, Space.ClusterBytes, false, false, false,
               [&](std::span<const uint8_t> b) {
                 root.assign(b.begin(), b.end());
                 return false;
               });
  for (size_t at = 0; at + entry::kSize <= root.size(); at += entry::kSize) {
    const CByteReader e{std::span(root).subspan(at, entry::kSize)};
    if (e.Get(entry::EntryType) == entry::kEndOfFolder) break;
    if (e.Get(entry::EntryType) != entry::kAllocationBitmap || (e.Get(bitmap::BitmapFlags) & 1))
      continue;
    const uint64_t length = e.Get(bitmap::DataLength);
    const uint64_t needed = (uint64_t{Clusters} + 7) / 8;
    std::vector<bool> inUse;
    // A bitmap too short for the held clusters leaves inUse empty, which is reported below as
    // unreadable.
    if (length >= needed) {
      inUse.reserve(Clusters);
      // Only the bits of the clusters the source holds.
      ReadClusters(e.Get(bitmap::FirstCluster), needed, false, false, true,
                   [&](std::span<const uint8_t> bits) {
                     // The lowest bit comes first: a first byte of 0x05 marks clusters 2 and 4.
                     // The size test drops the spare bits of the last byte.
                     for (const uint8_t byte : bits)
                       for (int bit = 0; bit < 8 && inUse.size() < Clusters; ++bit)
                         inUse.push_back((byte >> bit) & 1);
                     return true;
                   });
    }
    // Tested before the size, because a stopped run also leaves inUse short and would be reported
    // as an unreadable bitmap.
    if (!Work.GoOn()) {
      Space.Problem = "the run was stopped";
      return false;
    }
    if (inUse.size() < Clusters) {
      Space.Problem = "its allocation bitmap cannot be read";
      return false;
    }
    Space.InUse = std::move(inUse);
    return true;
  }
  Space.Problem = "its root folder names no allocation bitmap";
  return false;
}

// Goes through the folders with a stack of its own instead of recursion. Reading a folder claims
// its clusters, so one that points back to a folder already read yields no entries and the walk
// ends.
void CExfatSpaceReader::WalkLiveFiles() {
  using namespace exfat;
  struct SFolder {
    uint32_t First;
    uint64_t Bytes;
    bool Contiguous;
    std::string Path;
  };
  // No entry gives the root's length, so the folder limit stands in for it and the FAT chain ends
  // the read.
  std::vector<SFolder> pending{{RootCluster, kMostFolderBytes, false, ""}};
  std::vector<uint8_t> bytes;
  while (!pending.empty() && Work.GoOn()) {
    SFolder folder = std::move(pending.back());
    pending.pop_back();
    // A short folder is read as far as it goes.
    bytes.clear();
    // A pass of its own, since ReadClusters hands out bytes and not cluster numbers. It claims
    // nothing, or the read that follows would find every cluster taken.
    if (Owners)
      ForEachCluster(folder.First, folder.Bytes, folder.Contiguous, false, [&](uint32_t c) {
        NoteOwner(c, folder.Path);
        return true;
      });
    ReadClusters(folder.First, folder.Bytes, folder.Contiguous, true, false,
                 [&bytes](std::span<const uint8_t> piece) {
                   bytes.insert(bytes.end(), piece.begin(), piece.end());
                   return true;
                 });
    const size_t entries = std::min<uint64_t>(bytes.size(), folder.Bytes) / entry::kSize;
    for (size_t i = 0; i < entries; ++i) {
      const auto entryAt = [&bytes](size_t k) {
        return CByteReader(std::span(bytes).subspan(k * entry::kSize, entry::kSize));
      };
      const CByteReader primary = entryAt(i);
      const uint8_t type = primary.Get(entry::EntryType);
      if (type == entry::kEndOfFolder) break;
      if (type != entry::kFile) continue;
      const uint8_t secondaries = primary.Get(file::SecondaryCount);
      // The whole set must lie in the folder: of 10 entries, a primary at 7 may have 2 secondaries
      // (8 and 9) but not 3. A rejected primary is passed by one entry only, so the search resumes
      // right after it.
      if (secondaries < file::kMinSecondaries || i + secondaries >= entries) continue;
      const CByteReader stream = entryAt(i + 1);
      if (stream.Get(entry::EntryType) != entry::kStreamExtension) continue;
      std::u16string name;
      for (size_t k = i + 2; k <= i + secondaries; ++k) {
        const CByteReader part = entryAt(k);
        if (part.Get(entry::EntryType) != entry::kFileName) break;
        for (size_t u = 0; u < name::kUnitsPerEntry; ++u)
          name += static_cast<char16_t>(part.Le16(name::FileName.Offset + 2 * u));
      }
      // A name of 20 units fills two entries, 30 units, and is cut back to 20. The minimum keeps
      // resize from padding a name whose entries are too few.
      name.resize(std::min<size_t>(name.size(), stream.Get(stream::NameLength)));
      const std::string full =
          folder.Path.empty() ? Utf16ToUtf8(name) : folder.Path + "/" + Utf16ToUtf8(name);
      const uint32_t first = stream.Get(stream::FirstCluster);
      const uint64_t length = stream.Get(stream::DataLength);
      const bool contiguous = stream.Get(stream::GeneralSecondaryFlags) & stream::kNoFatChain;
      // Done before the tests below so that empty files have their secondaries skipped too; the
      // loop's own step passes the primary.
      i += secondaries;
      if (!IsCluster(first) || length == 0) continue;
      if (primary.Get(file::FileAttributes) & file::kDirectory) {
        pending.push_back({first, std::min(length, kMostFolderBytes), contiguous, full});
        continue;
      }
      // Files still claim their clusters in this mode, so a later file sharing a chain stops where
      // the earlier one was.
      if (Owners) {
        ForEachCluster(first, length, contiguous, true, [&](uint32_t c) {
          NoteOwner(c, full);
          return true;
        });
        continue;
      }
      // Taken before the push, so it is the place the path is about to get.
      const auto index = static_cast<uint32_t>(Space.FilePaths.size());
      Space.FilePaths.push_back(full);
      ForEachCluster(first, length, contiguous, true, [&](uint32_t c) {
        Space.AddFileClusters(index, c, 1);
        return true;
      });
    }
  }
}

}  // namespace

// Works on a scratch map that is dropped at the end. Clusters no walked file or folder holds are
// absent from the result, which is empty for an unusable boot sector and partial after a stop.
std::unordered_map<uint32_t, std::string> ExfatClusterOwners(const CStorageMedia& volume,
                                                             const uint8_t* boot,
                                                             const std::vector<uint32_t>& clusters,
                                                             const SMapWork& work) {
  SVolumeSpace space;
  space.Bytes = volume.TotalSectors * volume.BytesPerSector;
  CExfatSpaceReader reader(volume, space, work);
  CExfatSpaceReader::SOwners owners;
  owners.Asked.insert(clusters.begin(), clusters.end());
  reader.Owners = &owners;
  if (!clusters.empty() && reader.TakeBoot(boot) && space.Problem.empty()) reader.WalkLiveFiles();
  return std::move(owners.Found);
}

// False only when the boot sector is not exFAT. A volume that cannot be mapped returns true with
// the reason in space.Problem, and without a bitmap the files are not walked.
bool ReadExfatSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space,
                    const SMapWork& work) {
  CExfatSpaceReader reader(source, space, work);
  if (!reader.TakeBoot(boot)) return false;
  if (space.Problem.empty() && reader.ReadBitmap()) reader.WalkLiveFiles();
  return true;
}

}  // namespace ornavel
