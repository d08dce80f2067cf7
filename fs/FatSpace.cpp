// The allocation of a FAT16 or FAT32 volume: its first sound FAT (a zero entry is a free
// cluster) and the clusters of the live files, found by walking the folders from the root.

#include <unordered_set>

#include "fs/FatLayout.h"
#include "fs/FatVolume.h"
#include "fs/VolumeSpace.h"
#include "platform/NameText.h"

namespace ornavel {
namespace {

// A folder may hold at most 65,536 entries.
constexpr uint64_t kMostFolderBytes = 65536 * fat::entry::kSize;

class CFatSpaceReader {
 public:
  CFatSpaceReader(const CStorageMedia& source, SVolumeSpace& space)
      : Source(source), Space(space) {}

  // The boot sector's layout; false when it is not a FAT16 or FAT32 one.
  bool TakeBoot(const uint8_t* bootSector);
  // The first FAT copy that reads and starts as a FAT does; false with Problem set when none.
  bool ReadTable();
  void WalkLiveFiles();

 private:
  uint64_t Byte(uint64_t sector) const { return Space.FirstByte + sector * SectorBytes; }
  bool IsCluster(uint32_t c) const {
    return c >= fat::table::kFirstCluster && c - fat::table::kFirstCluster < Clusters;
  }
  std::vector<uint32_t> Chain(uint32_t first) const;
  // A folder's entries: the fixed FAT16 root when cluster is 0.
  bool ReadFolder(uint32_t cluster, std::vector<uint8_t>& bytes) const;

  const CStorageMedia& Source;
  SVolumeSpace& Space;
  uint32_t SectorBytes = 0;
  uint32_t ClusterSectors = 0;
  uint32_t Reserved = 0;
  uint32_t FatCount = 0;
  uint32_t FatSectors = 0;
  uint32_t RootSectors = 0;
  uint32_t Clusters = 0;
  uint32_t RootCluster = 0;
  uint8_t Media = 0;
  bool Fat32 = false;
  std::vector<uint32_t> Table;  // entries 0 to Clusters + 1
};

bool CFatSpaceReader::TakeBoot(const uint8_t* bootSector) {
  using namespace fat;
  if (!PassesCommonBootChecks(bootSector)) return false;
  const CByteReader boot(bootSector, boot::kSize);
  SectorBytes = boot.Get(boot::BytesPerSector);
  ClusterSectors = boot.Get(boot::SectorsPerCluster);
  Reserved = boot.Get(boot::ReservedSectors);
  FatCount = boot.Get(boot::FatCount);
  Media = boot.Get(boot::Media);
  const uint32_t fat16Size = boot.Get(boot::SectorsPerFat16);
  FatSectors = fat16Size ? fat16Size : boot.Get(boot32::SectorsPerFat32);
  const uint16_t small = boot.Get(boot::TotalSectors16);
  const uint64_t total = small ? small : boot.Get(boot::TotalSectors32);
  RootSectors =
      (uint32_t{boot.Get(boot::RootEntries)} * entry::kSize + SectorBytes - 1) / SectorBytes;
  const uint64_t data = uint64_t{Reserved} + uint64_t{FatCount} * FatSectors + RootSectors;
  if (SectorBytes < 512 || Reserved == 0 || FatSectors == 0 || total <= data) return false;
  const uint64_t clusters = (total - data) / ClusterSectors;
  if (clusters < table::kFat12Clusters || clusters > table::kFat32Mask) return false;
  Fat32 = clusters >= table::kFat16Clusters;
  Clusters = static_cast<uint32_t>(clusters);
  RootCluster = Fat32 ? boot.Get(boot32::RootCluster) : 0;
  Space.FileSystem = Fat32 ? "FAT32" : "FAT16";
  Space.Bytes = std::min(Space.Bytes, total * SectorBytes);
  Space.ClusterBytes = uint64_t{ClusterSectors} * SectorBytes;
  Space.ClusterArea = Byte(data);
  Space.FirstCluster = table::kFirstCluster;
  return true;
}

bool CFatSpaceReader::ReadTable() {
  using namespace fat;
  const uint32_t width = Fat32 ? 4 : 2;
  const size_t needed = (size_t{Clusters} + table::kFirstCluster) * width;
  if (needed > uint64_t{FatSectors} * SectorBytes) {
    Space.Problem = "the FAT is too small for the volume's clusters";
    return false;
  }
  std::vector<uint8_t> bytes;
  for (uint32_t copy = 0; copy < FatCount; ++copy) {
    if (!ReadSourceBytes(Source, Byte(Reserved + uint64_t{copy} * FatSectors), needed, bytes)) {
      Space.Problem = "its FAT cannot be read";
      continue;
    }
    const CByteReader fatBytes(bytes);
    Table.resize(Clusters + table::kFirstCluster);
    for (size_t c = 0; c < Table.size(); ++c)
      Table[c] = Fat32 ? fatBytes.Le32(c * 4) & table::kFat32Mask : fatBytes.Le16(c * 2);
    const uint32_t high = Fat32 ? table::kFat32Entry0High : table::kFat16Entry0High;
    if ((Table[0] & high) != high || (Table[0] & 0xFF) != Media) {
      Space.Problem = "its FAT is damaged: entry 0 does not repeat the media descriptor";
      Table.clear();
      continue;
    }
    Space.Problem.clear();
    Space.InUse.assign(Clusters, false);
    for (uint32_t c = 0; c < Clusters; ++c)
      Space.InUse[c] = Table[c + table::kFirstCluster] != table::kFree;
    return true;
  }
  return false;
}

std::vector<uint32_t> CFatSpaceReader::Chain(uint32_t first) const {
  const uint32_t bad = Fat32 ? fat::table::kFat32Bad : fat::table::kFat16Bad;
  std::vector<uint32_t> chain;
  for (uint32_t c = first; IsCluster(c) && chain.size() < Clusters; c = Table[c]) {
    chain.push_back(c);
    if (Table[c] >= bad || Table[c] == fat::table::kFree) break;
  }
  return chain;
}

bool CFatSpaceReader::ReadFolder(uint32_t cluster, std::vector<uint8_t>& bytes) const {
  bytes.clear();
  if (cluster == 0)
    return ReadSourceBytes(Source, Byte(Reserved + uint64_t{FatCount} * FatSectors),
                           size_t{RootSectors} * SectorBytes, bytes);
  std::vector<uint8_t> piece;
  for (uint32_t c : Chain(cluster)) {
    if (bytes.size() >= kMostFolderBytes) break;
    if (!ReadSourceBytes(Source, Space.ClusterArea + (c - 2) * Space.ClusterBytes,
                         Space.ClusterBytes, piece))
      break;
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return !bytes.empty();
}

// The UTF-16 units of one long-name entry, up to the name's end.
std::u16string LongNamePiece(const CByteReader& entry) {
  std::u16string piece;
  for (const SBytesField field : {fat::longname::Name1, fat::longname::Name2, fat::longname::Name3})
    for (size_t at = field.Offset; at < field.Offset + field.Size; at += 2) {
      const uint16_t unit = entry.Le16(at);
      if (unit == 0 || unit == 0xFFFF) return piece;
      piece += static_cast<char16_t>(unit);
    }
  return piece;
}

std::string ShortName(const CByteReader& entry) {
  using namespace fat::entry;
  auto part = [&entry](SBytesField field, bool lower) {
    std::string text;
    for (uint8_t b : entry.Bytes(field))
      text += static_cast<char>(lower && b >= 'A' && b <= 'Z' ? b + 32 : b);
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    return text;
  };
  const uint8_t flags = entry.Get(CaseFlags);
  std::string name = part(BaseName, flags & 0x08);
  if (!name.empty() && static_cast<uint8_t>(name[0]) == kStoredE5)
    name[0] = static_cast<char>(0xE5);
  const std::string extension = part(Extension, flags & 0x10);
  return extension.empty() ? name : name + "." + extension;
}

void CFatSpaceReader::WalkLiveFiles() {
  using namespace fat::entry;
  std::vector<std::pair<uint32_t, std::string>> pending{{RootCluster, ""}};
  std::unordered_set<uint32_t> seen{RootCluster};
  std::vector<uint8_t> bytes;
  while (!pending.empty()) {
    const auto [cluster, path] = pending.back();
    pending.pop_back();
    if (!ReadFolder(cluster, bytes)) continue;
    std::u16string longName;
    for (size_t at = 0; at + kSize <= bytes.size(); at += kSize) {
      const CByteReader entry{std::span(bytes).subspan(at, kSize)};
      const uint8_t first = entry.Get(FirstNameByte);
      if (first == kEndOfFolder) break;
      const uint8_t attributes = entry.Get(Attributes);
      if (first == kDeleted) {
        longName.clear();
        continue;
      }
      if (attributes == kLongNamePart) {
        if (first & 0x40) longName.clear();  // the name's last piece comes first
        longName = LongNamePiece(entry) + longName;
        continue;
      }
      std::string name = longName.empty() ? ShortName(entry) : Utf16ToUtf8(longName);
      longName.clear();
      if ((attributes & kVolumeLabel) || name == "." || name == "..") continue;
      const uint32_t start =
          (Fat32 ? uint32_t{entry.Get(FirstClusterHigh)} << 16 : 0) | entry.Get(FirstClusterLow);
      const std::string full = path.empty() ? name : path + "/" + name;
      if (attributes & kDirectory) {
        if (IsCluster(start) && seen.insert(start).second) pending.emplace_back(start, full);
        continue;
      }
      if (!IsCluster(start) || entry.Get(FileSize) == 0) continue;
      const auto file = static_cast<uint32_t>(Space.FilePaths.size());
      Space.FilePaths.push_back(full);
      for (uint32_t c : Chain(start))
        Space.AddFileClusters(file, c, 1);
    }
  }
}

}  // namespace

bool ReadFatSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space) {
  CFatSpaceReader reader(source, space);
  if (!reader.TakeBoot(boot)) return false;
  if (reader.ReadTable()) reader.WalkLiveFiles();
  return true;
}

}  // namespace ornavel
