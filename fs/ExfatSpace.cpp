// The allocation of an exFAT volume: its allocation bitmap (one bit per heap cluster, found in
// the root folder) and the clusters of the live files, from their entry sets.

#include <algorithm>
#include <unordered_set>

#include "fs/ExfatLayout.h"
#include "fs/VolumeSpace.h"
#include "platform/NameText.h"

namespace ornavel {
namespace {

// A folder is at most 256 MiB of entries.
constexpr uint64_t kMostFolderBytes = uint64_t{256} << 20;

class CExfatSpaceReader {
 public:
  CExfatSpaceReader(const CStorageMedia& source, SVolumeSpace& space)
      : Source(source), Space(space) {}

  bool TakeBoot(const uint8_t* bootSector);
  bool ReadTable();
  bool ReadBitmap();
  void WalkLiveFiles();

 private:
  bool IsCluster(uint64_t c) const { return c >= 2 && c - 2 < Clusters; }
  // A file's clusters: contiguous ones when the file keeps no chain, else through the FAT.
  std::vector<uint32_t> ClustersOf(uint32_t first, uint64_t bytes, bool contiguous) const;
  bool ReadClusters(const std::vector<uint32_t>& clusters, uint64_t bytes,
                    std::vector<uint8_t>& out) const;

  const CStorageMedia& Source;
  SVolumeSpace& Space;
  uint32_t SectorBytes = 0;
  uint64_t FatSector = 0;
  uint32_t Clusters = 0;
  uint32_t RootCluster = 0;
  std::vector<uint32_t> Table;
};

bool CExfatSpaceReader::TakeBoot(const uint8_t* bootSector) {
  using namespace exfat;
  const CByteReader boot(bootSector, boot::kSize);
  if (!boot.Matches(boot::FileSystemName.Offset, boot::kName) ||
      boot.Get(boot::BootSignature) != boot::kSignature)
    return false;
  const uint8_t sectorShift = boot.Get(boot::BytesPerSectorShift);
  const uint8_t clusterShift = boot.Get(boot::SectorsPerClusterShift);
  if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25) return false;
  SectorBytes = 1u << sectorShift;
  Space.FileSystem = "exFAT";
  Space.ClusterBytes = uint64_t{SectorBytes} << clusterShift;
  Space.ClusterArea = Space.FirstByte + uint64_t{boot.Get(boot::ClusterHeapOffset)} * SectorBytes;
  Space.FirstCluster = table::kFirstCluster;
  Space.Bytes = std::min(Space.Bytes, boot.Get(boot::VolumeLength) * SectorBytes);
  FatSector = boot.Get(boot::FatOffset);
  Clusters = boot.Get(boot::ClusterCount);
  RootCluster = boot.Get(boot::FirstClusterOfRootDirectory);
  if (Clusters == 0 || uint64_t{boot.Get(boot::FatLength)} * SectorBytes <
                           (uint64_t{Clusters} + 2) * table::kEntryBytes) {
    Space.Problem = "its boot sector gives no usable FAT";
  }
  return true;
}

bool CExfatSpaceReader::ReadTable() {
  std::vector<uint8_t> bytes;
  const size_t size = (size_t{Clusters} + 2) * exfat::table::kEntryBytes;
  if (!ReadSourceBytes(Source, Space.FirstByte + FatSector * SectorBytes, size, bytes)) {
    Space.Problem = "its FAT cannot be read";
    return false;
  }
  const CByteReader fatBytes(bytes);
  Table.resize(size_t{Clusters} + 2);
  for (size_t c = 0; c < Table.size(); ++c)
    Table[c] = fatBytes.Le32(c * 4);
  return true;
}

std::vector<uint32_t> CExfatSpaceReader::ClustersOf(uint32_t first, uint64_t bytes,
                                                    bool contiguous) const {
  const uint64_t wanted =
      std::min<uint64_t>((bytes + Space.ClusterBytes - 1) / Space.ClusterBytes, Clusters);
  std::vector<uint32_t> clusters;
  for (uint64_t c = first; IsCluster(c) && clusters.size() < wanted;) {
    clusters.push_back(static_cast<uint32_t>(c));
    c = contiguous ? c + 1 : Table[c];
  }
  return clusters;
}

bool CExfatSpaceReader::ReadClusters(const std::vector<uint32_t>& clusters, uint64_t bytes,
                                     std::vector<uint8_t>& out) const {
  out.clear();
  std::vector<uint8_t> piece;
  for (uint32_t c : clusters) {
    if (out.size() >= bytes) break;
    if (!ReadSourceBytes(Source, Space.ClusterArea + (c - 2) * Space.ClusterBytes,
                         Space.ClusterBytes, piece))
      return false;
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out.size() >= bytes;
}

bool CExfatSpaceReader::ReadBitmap() {
  using namespace exfat;
  std::vector<uint8_t> root;
  ReadClusters(ClustersOf(RootCluster, Space.ClusterBytes, false), Space.ClusterBytes, root);
  for (size_t at = 0; at + entry::kSize <= root.size(); at += entry::kSize) {
    const CByteReader e{std::span(root).subspan(at, entry::kSize)};
    if (e.Get(entry::EntryType) == entry::kEndOfFolder) break;
    if (e.Get(entry::EntryType) != entry::kAllocationBitmap || (e.Get(bitmap::BitmapFlags) & 1))
      continue;
    const uint64_t length = e.Get(bitmap::DataLength);
    std::vector<uint8_t> bits;
    if (length < (Clusters + 7) / 8 ||
        !ReadClusters(ClustersOf(e.Get(bitmap::FirstCluster), length, false), length, bits)) {
      Space.Problem = "its allocation bitmap cannot be read";
      return false;
    }
    Space.InUse.assign(Clusters, false);
    for (uint64_t c = 0; c < Clusters; ++c)
      Space.InUse[c] = (bits[c / 8] >> (c % 8)) & 1;
    return true;
  }
  Space.Problem = "its root folder names no allocation bitmap";
  return false;
}

void CExfatSpaceReader::WalkLiveFiles() {
  using namespace exfat;
  struct SFolder {
    std::vector<uint32_t> Clusters;
    uint64_t Bytes;
    std::string Path;
  };
  std::vector<SFolder> pending{
      {ClustersOf(RootCluster, kMostFolderBytes, false), kMostFolderBytes, ""}};
  std::unordered_set<uint32_t> seen{RootCluster};
  std::vector<uint8_t> bytes;
  while (!pending.empty()) {
    SFolder folder = std::move(pending.back());
    pending.pop_back();
    ReadClusters(folder.Clusters, folder.Bytes, bytes);  // a short folder is read as far as it goes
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
      name.resize(std::min<size_t>(name.size(), stream.Get(stream::NameLength)));
      const std::string full =
          folder.Path.empty() ? Utf16ToUtf8(name) : folder.Path + "/" + Utf16ToUtf8(name);
      const uint32_t first = stream.Get(stream::FirstCluster);
      const uint64_t length = stream.Get(stream::DataLength);
      const bool contiguous = stream.Get(stream::GeneralSecondaryFlags) & stream::kNoFatChain;
      i += secondaries;
      if (!IsCluster(first) || length == 0) continue;
      std::vector<uint32_t> clusters = ClustersOf(first, length, contiguous);
      if (primary.Get(file::FileAttributes) & file::kDirectory) {
        if (seen.insert(first).second)
          pending.push_back({std::move(clusters), std::min(length, kMostFolderBytes), full});
        continue;
      }
      const auto index = static_cast<uint32_t>(Space.FilePaths.size());
      Space.FilePaths.push_back(full);
      for (uint32_t c : clusters)
        Space.AddFileClusters(index, c, 1);
    }
  }
}

}  // namespace

bool ReadExfatSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space) {
  CExfatSpaceReader reader(source, space);
  if (!reader.TakeBoot(boot)) return false;
  if (space.Problem.empty() && reader.ReadTable() && reader.ReadBitmap()) reader.WalkLiveFiles();
  return true;
}

}  // namespace ornavel
