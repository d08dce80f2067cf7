// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/FatVolume.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

#include "fs/FatLayout.h"
#include "fs/FileSystemTable.h"
#include "fs/VolumeSpace.h"
#include "log/ActivityLog.h"
#include "platform/ByteReader.h"
#include "platform/NameText.h"
#include "storage/BlockReader.h"

namespace ornavel {
namespace {

constexpr uint32_t kEntryBytes = fat::entry::kSize;
constexpr uint32_t kCopyClusters = 16;

uint32_t FirstCluster(const CByteReader& entry, size_t at = 0) {
  return (static_cast<uint32_t>(entry.Get(fat::entry::FirstClusterHigh, at)) << 16) |
         entry.Get(fat::entry::FirstClusterLow, at);
}

// A directory's first cluster starts with the "." and ".." entries.
bool BeginsWithDots(const CByteReader& folder) {
  return folder.Size() >= 2 * kEntryBytes &&
         folder.Matches(fat::entry::Name.Offset, ".          ") &&
         folder.Matches(kEntryBytes + fat::entry::Name.Offset, "..         ");
}

// A short entry's name bytes as file systems write them: no control characters, none of the
// characters names may not hold, no lower-case letters, and no space first.
bool PlausibleShortName(std::span<const uint8_t> name) {
  constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]|";
  for (size_t i = 0; i < name.size(); ++i) {
    const uint8_t byte = name[i];
    if (i == 0 && (byte == fat::entry::kDeleted || byte == fat::entry::kStoredE5)) continue;
    if (byte < 0x20 || (byte >= 'a' && byte <= 'z') || kForbidden.find(byte) != kForbidden.npos ||
        (i == 0 && byte == ' '))
      return false;
  }
  return true;
}

// Whether bytes read as the entries of a directory that are not its first: sound long-name and
// short entries up to the end marker or the end of the bytes, at least one short entry among
// them, and no "." entry first.
bool LooksLikeLaterDirectoryCluster(const CByteReader& bytes, uint32_t highestCluster) {
  using namespace fat::entry;
  bool shortEntry = false;
  for (size_t at = 0; at + kEntryBytes <= bytes.Size(); at += kEntryBytes) {
    const CByteReader entry = bytes.Sub(at, kEntryBytes);
    const uint8_t first = entry.Get(FirstNameByte);
    if (first == kEndOfFolder) break;
    const uint8_t attributes = entry.Get(Attributes);
    if (attributes == kLongNamePart) {
      const uint8_t order = entry.Get(fat::longname::Order);
      const uint8_t place = order & fat::longname::kOrderMask;
      if (entry.Get(fat::longname::Type) != 0 || entry.Get(fat::longname::FirstCluster) != 0 ||
          (order != kDeleted &&
           (place == 0 || place > 20 || (order & ~(fat::longname::kLastPart | place)) != 0)))
        return false;
      continue;
    }
    const uint8_t caseFlags = entry.Get(CaseFlags);
    if (attributes > (kVolumeLabel | kDirectory | kArchive) ||
        (attributes & (kVolumeLabel | kDirectory)) == (kVolumeLabel | kDirectory) ||
        (caseFlags & ~0x18) != 0 || FirstCluster(entry) > highestCluster ||
        !PlausibleShortName(entry.Bytes(Name)) || (at == 0 && first == '.'))
      return false;
    shortEntry = true;
  }
  return shortEntry;
}

// The parts of a long name at the end of a directory cluster, with no short entry after them.
struct SClusterEnd {
  uint8_t Checksum = 0;
  uint8_t Place = 0;  // of the last part, the name's earliest read
  std::u16string Name;
};

// The long-name parts a directory cluster begins with, the rest of a name begun in the folder's
// cluster before: the checksum and the place of the first.
struct SClusterStart {
  uint8_t Checksum = 0;
  uint8_t Place = 0;
};

std::optional<SClusterStart> ContinuedName(const CByteReader& cluster) {
  if (cluster.Size() < kEntryBytes) return std::nullopt;
  const CByteReader entry = cluster.Sub(0, kEntryBytes);
  const uint8_t order = entry.Get(fat::longname::Order);
  if (entry.Get(fat::entry::Attributes) != fat::entry::kLongNamePart ||
      order == fat::entry::kDeleted || (order & fat::longname::kLastPart) != 0)
    return std::nullopt;
  return SClusterStart{entry.Get(fat::longname::Checksum),
                       static_cast<uint8_t>(order & fat::longname::kOrderMask)};
}

// Code page 437, the code page of short names unless the volume says otherwise: the characters of
// bytes 0x80 to 0xFF.
constexpr char16_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// One 13-character piece of a long name, up to its NUL end (0xFFFF pads after it). Spaces are part
// of the name, also at the end of a piece.
std::u16string LongNamePiece(const CByteReader& entry) {
  static constexpr SBytesField kParts[] = {fat::longname::Name1, fat::longname::Name2,
                                           fat::longname::Name3};
  std::u16string piece;
  for (const SBytesField part : kParts) {
    for (size_t at = part.Offset; at < part.Offset + part.Size; at += 2) {
      const char16_t unit = entry.Le16(at);
      if (unit == u'\0' || unit == 0xFFFF) return piece;
      piece += unit;
    }
  }
  return piece;
}

// The long name a full directory cluster ends with, cut off by the cluster's end.
std::optional<SClusterEnd> UnfinishedName(const CByteReader& cluster) {
  size_t at = cluster.Size() / kEntryBytes * kEntryBytes;
  size_t first = at;
  while (first >= kEntryBytes &&
         cluster.Sub(first - kEntryBytes, kEntryBytes).Get(fat::entry::Attributes) ==
             fat::entry::kLongNamePart)
    first -= kEntryBytes;
  if (first == at) return std::nullopt;
  const CByteReader last = cluster.Sub(at - kEntryBytes, kEntryBytes);
  const uint8_t order = last.Get(fat::longname::Order);
  if (order == fat::entry::kDeleted) return std::nullopt;
  SClusterEnd end{last.Get(fat::longname::Checksum),
                  static_cast<uint8_t>(order & fat::longname::kOrderMask),
                  {}};
  for (at = first; at + kEntryBytes <= cluster.Size(); at += kEntryBytes) {
    const CByteReader entry = cluster.Sub(at, kEntryBytes);
    if (entry.Get(fat::entry::FirstNameByte) == fat::entry::kEndOfFolder) return std::nullopt;
    end.Name = LongNamePiece(entry) + end.Name;
  }
  return end;
}

// The 8.3 name as stored, decoded through code page 437; a deleted entry's lost first character
// reads "X".
std::u16string ShortName(const CByteReader& entry) {
  auto widen = [](uint8_t byte) {
    return byte < 0x80 ? static_cast<char16_t>(byte) : kCodePage437High[byte - 0x80];
  };
  auto withoutPadding = [&entry](SBytesField field) {
    auto bytes = entry.Bytes(field);
    while (!bytes.empty() && bytes.back() == ' ')
      bytes = bytes.first(bytes.size() - 1);
    return bytes;
  };
  std::u16string name;
  for (uint8_t byte : withoutPadding(fat::entry::BaseName))
    name += widen(byte);
  const auto extension = withoutPadding(fat::entry::Extension);
  if (!extension.empty()) {
    name += u'.';
    for (uint8_t byte : extension)
      name += widen(byte);
  }
  const uint8_t first = entry.Get(fat::entry::FirstNameByte);
  if (first == fat::entry::kDeleted && !name.empty()) name[0] = u'X';
  // A name that really begins with byte 0xE5 stores 0x05 there.
  if (first == fat::entry::kStoredE5 && !name.empty()) name[0] = widen(0xE5);
  return name;
}

}  // namespace

bool PassesCommonBootChecks(const uint8_t* bootSector) {
  const CByteReader boot(bootSector, fat::boot::kSize);
  const uint8_t sectorsPerCluster = boot.Get(fat::boot::SectorsPerCluster);
  const uint16_t sectorBytes = boot.Get(fat::boot::BytesPerSector);
  return boot.Get(fat::boot::JumpOpcode) != 0 && boot.Get(fat::boot::JumpFiller) == 0x90 &&
         sectorBytes != 0 && sectorBytes % 512 == 0 && boot.Get(fat::boot::FatCount) == 2 &&
         sectorsPerCluster != 0 && (sectorsPerCluster == 1 || sectorsPerCluster % 2 == 0);
}

uint32_t FatBitsOf(const uint8_t* bootSector) {
  const CByteReader boot(bootSector, fat::boot::kSize);
  const uint32_t sectorBytes = boot.Get(fat::boot::BytesPerSector);
  const uint32_t sectorsPerCluster = boot.Get(fat::boot::SectorsPerCluster);
  if (sectorBytes == 0 || sectorsPerCluster == 0) return 0;
  const uint32_t fat16Size = boot.Get(fat::boot::SectorsPerFat16);
  const uint64_t fatSize = fat16Size != 0 ? fat16Size : boot.Get(fat::boot32::SectorsPerFat32);
  const uint16_t small = boot.Get(fat::boot::TotalSectors16);
  const uint64_t total = small != 0 ? small : boot.Get(fat::boot::TotalSectors32);
  const uint64_t rootSectors =
      (uint64_t{boot.Get(fat::boot::RootEntries)} * kEntryBytes + sectorBytes - 1) / sectorBytes;
  const uint64_t before =
      boot.Get(fat::boot::ReservedSectors) + boot.Get(fat::boot::FatCount) * fatSize + rootSectors;
  if (total <= before) return 0;
  const uint64_t clusters = (total - before) / sectorsPerCluster;
  if (clusters == 0) return 0;
  return clusters < fat::table::kFat12Clusters   ? 12
         : clusters < fat::table::kFat16Clusters ? 16
                                                 : 32;
}

bool PassesFixedRootChecks(const uint8_t* bootSector, uint32_t bits) {
  if (!PassesCommonBootChecks(bootSector)) return false;
  const CByteReader boot(bootSector, fat::boot::kSize);
  // A FAT12 or FAT16 boot sector names its type: bytes 3 to 6 of the label ("12  ") are not all
  // zero.
  const auto typeMiddle = boot.Bytes(fat::boot16::FileSystemType).subspan(3, 4);
  return std::any_of(typeMiddle.begin(), typeMiddle.end(),
                     [](uint8_t byte) { return byte != 0; }) &&
         boot.Get(fat::boot::RootEntries) != 0 && boot.Get(fat::boot::SectorsPerFat16) != 0 &&
         boot.Get(fat::boot::ReservedSectors) != 0 && FatBitsOf(bootSector) == bits;
}

EBootCheck CheckFixedRootBoot(const uint8_t* bootSector, uint32_t bits, const char* label) {
  if (PassesFixedRootChecks(bootSector, bits)) return EBootCheck::Yes;
  const CByteReader boot(bootSector, fat::boot::kSize);
  return boot.Matches(fat::boot16::FileSystemType.Offset, label) &&
                 !PassesCommonBootChecks(bootSector)
             ? EBootCheck::Damaged
             : EBootCheck::No;
}

int CFatVolume::ReadFixedRootBoot(bool (*passes)(const uint8_t* boot)) {
  uint8_t bootSector[fat::boot::kSize];
  if (!ReadBoot(bootSector, passes)) return 0;
  const CByteReader boot(bootSector);
  const uint32_t large = boot.Get(fat::boot::TotalSectors32);
  const uint32_t small = boot.Get(fat::boot::TotalSectors16);
  return TakeLayout(bootSector, small != 0 ? small : large, boot.Get(fat::boot::SectorsPerFat16))
             ? 1
             : 0;
}

bool CFatVolume::ReadBoot(uint8_t (&boot)[512], bool (*passes)(const uint8_t* boot)) {
  const uint32_t deviceBytes = Media.BytesPerSector;
  bool found = ReadBootBytes(0, boot) && passes(boot);
  for (const uint32_t size : {512u, 1024u, 2048u, 4096u}) {
    if (found || AlternateSector == 0) break;
    found = ReadBootBytes(AlternateSector * size, boot) && passes(boot) &&
            CByteReader(boot, 512).Get(fat::boot::BytesPerSector) == size;
  }
  if (found && AdoptSectorSize(CByteReader(boot, 512).Get(fat::boot::BytesPerSector))) {
    std::memcpy(BootSector, boot, sizeof BootSector);
    Overwritten.Clear();
    return true;
  }
  AdoptSectorSize(deviceBytes);
  return false;
}

bool CFatVolume::TakeLayout(const uint8_t* bootSector, uint64_t totalSectors, uint32_t fatSize) {
  const CByteReader boot(bootSector, fat::boot::kSize);
  SectorsPerCluster = boot.Get(fat::boot::SectorsPerCluster);
  ReservedSectors = boot.Get(fat::boot::ReservedSectors);
  FatSize = fatSize;
  FirstFatSector = ReservedSectors;
  SecondFatSector = FirstFatSector + FatSize;
  AreaStart = ReservedSectors + 2ull * FatSize;
  RootSectors = FixedRoot()
                    ? (boot.Get(fat::boot::RootEntries) * kEntryBytes + Media.BytesPerSector - 1) /
                          Media.BytesPerSector
                    : 0;
  const uint64_t dataStart = AreaStart + RootSectors;
  if (totalSectors <= dataStart) return false;
  // Cluster numbers are at most what the entries can name below their reserved values, whatever
  // the sector counts claim.
  const uint32_t mostClusters = FsKind == kFsFat12   ? fat::table::kFat12Reserved - 1
                                : FsKind == kFsFat16 ? fat::table::kFat16Reserved - 1
                                                     : 0x0FFFFFF6;
  HighestCluster = static_cast<uint32_t>(
      std::min<uint64_t>((totalSectors - dataStart) / SectorsPerCluster + 1, mostClusters));
  FatBufferSector = UINT64_MAX;
  return true;
}

uint64_t CFatVolume::ClusterSector(uint32_t cluster) const {
  const uint64_t index = cluster >= 2 ? cluster - 2 : 0;
  return AreaStart + RootSectors + index * SectorsPerCluster;
}

bool CFatVolume::EndsChain(uint32_t entry, uint32_t cluster) const {
  if (entry == cluster || entry <= 1 || entry > HighestCluster) return true;
  const uint32_t reserved = FsKind == kFsFat12   ? fat::table::kFat12Reserved
                            : FsKind == kFsFat16 ? fat::table::kFat16Reserved
                                                 : fat::table::kFat32Reserved;
  return entry >= reserved;
}

std::optional<uint32_t> CFatVolume::FatEntry(uint32_t cluster) {
  const uint32_t sectorBytes = Media.BytesPerSector;
  const uint32_t bits = EntryBits();
  const uint64_t at = fat::table::EntryByte(bits, cluster);
  uint8_t bytes[4] = {};
  const uint32_t width = fat::table::EntryReadBytes(bits);
  // A FAT12 entry may begin in one sector and end in the next.
  for (uint32_t i = 0; i < width; ++i) {
    const uint64_t sector = FirstFatSector + (at + i) / sectorBytes;
    if (sector != FatBufferSector) {
      FatBufferSector = UINT64_MAX;
      FatBuffer.resize(sectorBytes);
      if (!Media.ReadSectors(FatBuffer.data(), sectorBytes, sector)) return std::nullopt;
      FatBufferSector = sector;
    }
    bytes[i] = FatBuffer[(at + i) % sectorBytes];
  }
  return fat::table::EntryValue(bits, cluster, CByteReader(bytes, width), 0);
}

std::vector<uint32_t> CFatVolume::BuildChain(uint32_t cluster) {
  std::vector<uint32_t> chain;
  if (cluster < 2 || cluster > HighestCluster || Media.BytesPerSector == 0) return chain;
  chain.push_back(cluster);
  std::unordered_set<uint32_t> seen{cluster};
  for (uint32_t k = cluster; chain.size() < HighestCluster;) {
    // An unreadable FAT sector ends the chain: the next sector's entries belong to others.
    const std::optional<uint32_t> entry = FatEntry(k);
    if (!entry || EndsChain(*entry, k)) break;
    if (!seen.insert(*entry).second) break;  // back to a cluster already in the chain
    chain.push_back(*entry);
    k = *entry;
  }
  return chain;
}

void CFatVolume::AddEntry(const uint8_t* entryBytes, const std::u16string& longName, CNode* folder,
                          ERecoveryMode mode) {
  const CByteReader entry(entryBytes, kEntryBytes);
  const bool isFolder = (entry.Get(fat::entry::Attributes) & fat::entry::kDirectory) != 0;
  const bool deleted = entry.Get(fat::entry::FirstNameByte) == fat::entry::kDeleted;
  uint16_t flags = static_cast<uint16_t>((deleted ? 0 : kNodeLive) | (isFolder ? kNodeFolder : 0));
  if (folder->Flags == kNodeFolder) flags &= ~kNodeLive;  // inside a deleted folder
  std::u16string name = longName.empty() ? ShortName(entry) : longName;
  if (name.size() > 255) name.resize(255);
  std::string utf8Name = Utf16ToUtf8(name);
  if (!isFolder && FilteredOut(utf8Name, flags, mode == ERecoveryMode::Deleted)) return;

  auto node = std::make_unique<CNode>();
  node->FsId = FirstCluster(entry);
  node->ParentFsId = folder->FsId;
  node->Size = isFolder ? 0 : entry.Get(fat::entry::FileSize);
  node->CreatedDate = entry.Get(fat::entry::CreatedDate);
  node->AccessedDate = entry.Get(fat::entry::AccessedDate);
  node->Flags = flags;
  node->SetName(std::move(utf8Name));

  if (mode == ERecoveryMode::Deleted || !isFolder) {
    folder->InsertChild(node.release());
    return;
  }
  // Advanced: the folders are there already, found by their clusters; the entry names them.
  for (CNode* child = folder->FirstChild; child; child = child->Next) {
    if (child->IsFolder() && child->FsId == node->FsId && child->CreatedDate == node->CreatedDate) {
      child->Flags = node->Flags;
      child->Name = std::move(node->Name);
      child->NameLength = node->NameLength;
      child->AccessedDate = node->AccessedDate;
      child->ParentFsId = node->ParentFsId;
      return;
    }
  }
}

int CFatVolume::ParseEntries(const uint8_t* buffer, uint32_t length, CNode* folder,
                             ERecoveryMode mode) {
  const CByteReader entries(buffer, length);
  // A volume label entry first is passed over.
  uint32_t offset =
      length >= kEntryBytes && entries.Get(fat::entry::Attributes) == fat::entry::kVolumeLabel
          ? kEntryBytes
          : 0;
  if (BeginsWithDots(entries)) {
    if (mode == ERecoveryMode::Deleted) {
      uint32_t parent = FirstCluster(entries, kEntryBytes);
      if (parent == 0) parent = RootId();
      if (FirstCluster(entries) != folder->FsId || parent != folder->ParentFsId ||
          entries.Get(fat::entry::CreatedDate) != folder->CreatedDate)
        return 1;  // the clusters no longer hold this folder
      // A folder listed twice is read once, so a crafted volume cannot multiply the work.
      if (FindOrAddFolder(folder) != folder) return 1;
    }
    offset += 2 * kEntryBytes;
  }
  std::u16string& longName = LongNameSoFar;
  using namespace fat::entry;
  constexpr uint8_t kLabelFolder = kVolumeLabel | kDirectory;  // a combination never valid
  while (offset + kEntryBytes <= length) {
    CByteReader entry = entries.Sub(offset, kEntryBytes);
    if (entry.Get(FirstNameByte) == kEndOfFolder) return 1;
    const uint8_t attributes = entry.Get(Attributes);
    if (attributes > (kDirectory | kArchive) || attributes == kLabelFolder) return 1;
    if (attributes == kLongNamePart && entry.Get(fat::longname::Type) == 0) {
      do {
        longName = LongNamePiece(entry) + longName;
        offset += kEntryBytes;
        if (offset + kEntryBytes > length) return 0;  // the rest is in the next cluster
        entry = entries.Sub(offset, kEntryBytes);
      } while (entry.Get(fat::longname::Attributes) == kLongNamePart);
      continue;
    }
    const uint32_t cluster = FirstCluster(entry);
    const uint8_t caseFlags = entry.Get(CaseFlags);
    const bool listed =
        cluster > RootId() && cluster <= HighestCluster && cluster != folder->FsId &&
        attributes <= (kVolumeLabel | kDirectory | kArchive) && attributes != kLabelFolder &&
        (caseFlags == 0x00 || caseFlags == 0x08 || caseFlags == 0x10 || caseFlags == 0x18);
    if (listed) AddEntry(buffer + offset, longName, folder, mode);
    longName.clear();
    offset += kEntryBytes;
  }
  return 0;
}

void CFatVolume::ReadDirectory(CNode* folder, ERecoveryMode mode) {
  LongNameSoFar.clear();
  if (folder->FsId == 0 || Media.BytesPerSector == 0) return;  // "Lost"
  if (FixedRoot() && folder->FsId == RootId()) {
    if (RootSectors == 0) return;
    // The fixed root is read sector by sector where it fails: an unreadable sector costs only its
    // own entries, and the listing goes on after it.
    std::vector<uint8_t> buffer(size_t{RootSectors} * Media.BytesPerSector);
    std::vector<uint32_t> unread;
    if (!ReadSplittingFailures(Media, buffer.data(), AreaStart, RootSectors, ECache::Use, &unread,
                               Gate))
      return;
    unread.push_back(RootSectors);  // the root's end closes the last stretch
    uint32_t from = 0;
    for (const uint32_t bad : unread) {
      if (bad > from && ParseEntries(buffer.data() + size_t{from} * Media.BytesPerSector,
                                     (bad - from) * Media.BytesPerSector, folder, mode) == 1)
        return;
      LongNameSoFar.clear();  // a long name cut by the bad sector is lost with it
      from = bad + 1;
    }
    return;
  }
  const std::vector<uint32_t> chain = BuildChain(folder->FsId);
  const uint32_t length = ClusterBytes();
  std::vector<uint8_t> buffer(length);
  for (size_t i = 0; i < chain.size() && Gate->Check(); ++i) {
    if (!Media.ReadSectors(buffer.data(), length, ClusterSector(chain[i]))) {
      // Without its first cluster the folder cannot be told from other data; an unreadable later
      // cluster is passed over, and a long name it cut is dropped.
      if (i == 0 || Media.DeviceLost()) return;
      LongNameSoFar.clear();
      continue;
    }
    if (mode == ERecoveryMode::Formatted) {
      ClustersRead.insert(chain[i]);
      NoteNameTail(buffer.data(), length, folder);
    }
    if (i == 0 && folder->FsId != RootId() && !BeginsWithDots(CByteReader(buffer))) return;
    if (ParseEntries(buffer.data(), length, folder, mode) == 1) return;
  }
}

void CFatVolume::ScanTree(CNode* top, ERecoveryMode mode) {
  // Depth first without recursion: crafted volumes can nest folders very deep.
  std::vector<CNode*> pending{top};
  std::vector<CNode*> children;
  while (!pending.empty() && Gate->Check()) {
    CNode* folder = pending.back();
    pending.pop_back();
    ReadDirectory(folder, mode);
    children.clear();
    for (CNode* child = folder->FirstChild; child; child = child->Next)
      if (child->IsFolder()) children.push_back(child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void CFatVolume::FindDirectories(IMessageSink& window) {
  if (Media.BytesPerSector < 2 * kEntryBytes) return;
  std::vector<uint8_t> sector(Media.BytesPerSector);
  CScanProgress progress(window, HighestCluster);
  for (uint32_t k = FixedRoot() ? 2 : 3; k < HighestCluster && Gate->Check(); ++k) {
    progress.Update(k);
    if (ClusterSector(k) >= Media.TotalSectors)
      break;  // a boot sector may claim more than there is
    if (!Media.ReadSectors(sector.data(), Media.BytesPerSector, ClusterSector(k))) {
      if (Media.DeviceLost()) break;
      continue;  // this cluster cannot be looked at; the next one can
    }
    const CByteReader dots(sector);
    if (!BeginsWithDots(dots)) {
      if (FsKind == kFsFat32 && LooksLikeLaterDirectoryCluster(dots, HighestCluster))
        LaterClusters.push_back(k);
      continue;
    }
    if (FirstCluster(dots) != k) continue;
    auto* node = new CNode;
    node->Flags = kNodeFolder;
    node->FsId = k;
    node->CreatedDate = dots.Get(fat::entry::CreatedDate);
    node->ParentFsId = FirstCluster(dots, kEntryBytes);
    if (node->ParentFsId == 0) node->ParentFsId = RootId();
    node->SetName(FormatText("#%u", k));
    CNode* folder = FindOrAddFolder(node);
    if (folder != node) {  // a placeholder made for one of its subfolders
      folder->CreatedDate = node->CreatedDate;
      folder->ParentFsId = node->ParentFsId;
      delete node;
    }
    AttachToParent(folder);
  }
}

void CFatVolume::NoteNameTail(const uint8_t* cluster, uint32_t length, CNode* folder) {
  if (auto end = UnfinishedName(CByteReader(cluster, length)))
    NameTails.push_back({end->Checksum, end->Place, std::move(end->Name), folder});
}

void CFatVolume::ReadLaterClusters(CNode* root) {
  const uint32_t length = ClusterBytes();
  std::vector<uint8_t> buffer(length);
  struct SLater {
    uint32_t Cluster = 0;
    CNode* Folder = nullptr;
    std::optional<SClusterStart> Start;
    size_t Tail = SIZE_MAX;  // its entry in NameTails
  };
  std::vector<SLater> later;
  // First the folder each cluster belongs to, where the ".." entries of the subfolders it lists
  // tell it (by majority), and the names cut off at its end.
  for (const uint32_t k : LaterClusters) {
    if (!Gate->Check()) return;
    if (ClustersRead.contains(k)) continue;
    if (!Media.ReadSectors(buffer.data(), length, ClusterSector(k))) continue;
    const CByteReader entries(buffer);
    if (!LooksLikeLaterDirectoryCluster(entries, HighestCluster)) continue;
    std::map<uint32_t, int> votes;
    for (size_t at = 0; at + kEntryBytes <= length; at += kEntryBytes) {
      const CByteReader entry = entries.Sub(at, kEntryBytes);
      if (entry.Get(fat::entry::FirstNameByte) == fat::entry::kEndOfFolder) break;
      if (entry.Get(fat::entry::Attributes) == fat::entry::kLongNamePart ||
          (entry.Get(fat::entry::Attributes) & fat::entry::kDirectory) == 0)
        continue;
      const auto found = Folders().find(FirstCluster(entry));
      if (found != Folders().end() && found->second->FsId != 0) ++votes[found->second->ParentFsId];
    }
    SLater cluster{k, nullptr, ContinuedName(entries), SIZE_MAX};
    int most = 0;
    for (const auto& [parent, count] : votes) {
      const auto owner = Folders().find(parent);
      if (count > most && owner != Folders().end() && owner->second->FsId != 0) {
        cluster.Folder = owner->second;
        most = count;
      }
    }
    const size_t tails = NameTails.size();
    NoteNameTail(buffer.data(), length, cluster.Folder);
    if (NameTails.size() > tails) cluster.Tail = tails;
    later.push_back(std::move(cluster));
  }
  // The name a cluster's first entries finish: the only tail that ends with their parts, or of
  // several, the one whose cluster went to the folder given. An 8-bit checksum can match by
  // chance: where that leaves a choice, the name keeps only the parts in its short entry's cluster.
  auto tailFor = [this](const SLater& cluster, const CNode* folder) -> const SNameTail* {
    if (!cluster.Start) return nullptr;
    const SNameTail* only = nullptr;
    size_t matches = 0;
    for (const SNameTail& tail : NameTails) {
      if (tail.Checksum != cluster.Start->Checksum || tail.Place != cluster.Start->Place + 1)
        continue;
      if (folder && tail.Folder == folder) return &tail;
      only = &tail;
      ++matches;
    }
    return matches == 1 ? only : nullptr;
  };
  // A cluster without subfolders continues the folder whose cluster its first name began in.
  for (bool changed = true; changed;) {
    changed = false;
    for (SLater& cluster : later) {
      const SNameTail* tail = cluster.Folder ? nullptr : tailFor(cluster, nullptr);
      if (!tail || !tail->Folder) continue;
      cluster.Folder = tail->Folder;
      if (cluster.Tail != SIZE_MAX) NameTails[cluster.Tail].Folder = cluster.Folder;
      changed = true;
    }
  }
  // The rest belonged to the root, whose first cluster the format emptied.
  for (SLater& cluster : later) {
    if (!Gate->Check()) break;
    if (!Media.ReadSectors(buffer.data(), length, ClusterSector(cluster.Cluster))) continue;
    const SNameTail* tail = tailFor(cluster, cluster.Folder);
    LongNameSoFar = tail ? tail->Name : std::u16string();
    ParseEntries(buffer.data(), length, cluster.Folder ? cluster.Folder : root,
                 ERecoveryMode::Formatted);
  }
  LongNameSoFar.clear();
}

int CFatVolume::ScanGuarded(CFoundTree& tree, IMessageSink& window, ERecoveryMode mode) {
  LaterClusters.clear();
  ClustersRead.clear();
  NameTails.clear();
  CNode* root = NewVolumeRoot(tree, RootId());
  try {
    if (mode == ERecoveryMode::Formatted) {
      FindDirectories(window);
      AttachOrphansToLost(0);
      ScanTree(root, ERecoveryMode::Formatted);
      ReadLaterClusters(root);
      LaterClusters.clear();
      ClustersRead.clear();
      NameTails.clear();
    } else {
      ScanTree(root, ERecoveryMode::Deleted);
      AttachOrphansToLost(0);
    }
    Overwritten.Mark(
        root,
        [this](uint32_t cluster) {
          return cluster >= 2 && cluster <= HighestCluster &&
                 FatEntry(cluster).value_or(fat::table::kFree) != fat::table::kFree;
        },
        [this](const std::vector<uint32_t>& clusters) { return ClusterOwners(clusters, Gate); });
  } catch (const std::exception& failure) {
    EndScanOn(failure);
  }
  ClearFolderMap();
  return Gate->KeepRunning;
}

int CFatVolume::QuickScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) {
  const SOperation operation(*this, gate);
  return ScanGuarded(tree, window, ERecoveryMode::Deleted);
}

int CFatVolume::AdvancedScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) {
  const SOperation operation(*this, gate);
  return ScanGuarded(tree, window, ERecoveryMode::Formatted);
}

std::unordered_map<uint32_t, std::string> CFatVolume::ClusterOwners(
    const std::vector<uint32_t>& clusters, CRunGate* gate) const {
  SMapWork work;
  work.Gate = gate;
  return FatClusterOwners(Media, BootSector, clusters, work);
}

std::string CFatVolume::OverwrittenBy(const CNode& node) {
  return Overwritten.OwnerOf(node, [this](const std::vector<uint32_t>& clusters) {
    return ClusterOwners(clusters, nullptr);
  });
}

bool CFatVolume::Holds(uint64_t sector, uint64_t bytes) const {
  const uint32_t sectorBytes = Media.BytesPerSector;
  return sectorBytes != 0 && sector < Media.TotalSectors &&
         (bytes + sectorBytes - 1) / sectorBytes <= Media.TotalSectors - sector;
}

std::vector<CFatVolume::SRun> CFatVolume::FreeClustersFrom(uint32_t first, uint64_t count) {
  std::vector<SRun> runs;
  for (uint64_t cluster = first; count > 0 && cluster <= HighestCluster; ++cluster) {
    // A full volume can hold long stretches of live clusters: a stop reaches the walk.
    if ((cluster - first) % 65536 == 65535 && Gate && !Gate->Check()) break;
    const auto k = static_cast<uint32_t>(cluster);
    // A FAT sector that cannot be read says nothing against its clusters.
    if (k != first && FatEntry(k).value_or(fat::table::kFree) != fat::table::kFree) continue;
    if (!runs.empty() && runs.back().First + runs.back().Count == k)
      ++runs.back().Count;
    else
      runs.push_back({k, 1});
    --count;
  }
  return runs;
}

std::vector<CFatVolume::SRun> CFatVolume::CopyRuns(const CNode& node) {
  const std::vector<uint32_t> chain = BuildChain(node.FsId);
  if (chain.empty()) return {};
  const uint64_t clusterBytes = ClusterBytes();
  const uint64_t chainBytes = chain.size() * clusterBytes;
  const uint64_t need = (node.Size + clusterBytes - 1) / clusterBytes;
  std::vector<SRun> runs;
  if (chainBytes - clusterBytes <= node.Size && node.Size <= chainBytes) {
    // The chain has just the clusters the file needs: follow it.
    for (const uint32_t cluster : chain) {
      if (!runs.empty() && runs.back().First + runs.back().Count == cluster)
        ++runs.back().Count;
      else
        runs.push_back({cluster, 1});
    }
  } else if (FatEntry(node.FsId) == fat::table::kFree) {
    // The chain went with the file (deleted, or a format emptied the FAT): the file lay in the
    // clusters the FAT marks free from its first on, those of live files passed over.
    runs = FreeClustersFrom(node.FsId, need);
  } else {
    // A damaged chain: the clusters that follow on disk.
    runs.push_back({node.FsId, std::min<uint64_t>(need, uint64_t{HighestCluster} - node.FsId + 1)});
  }
  return runs;
}

std::vector<SItemPiece> CFatVolume::ClustersOf(const CNode& node) {
  std::vector<SItemPiece> pieces;
  uint64_t remaining = node.Size;
  for (const SRun& run : CopyRuns(node)) {
    if (remaining == 0) break;
    const uint64_t sector = ClusterSector(run.First);
    const uint64_t bytes = std::min<uint64_t>(remaining, run.Count * ClusterBytes());
    if (!Holds(sector, bytes)) return {};
    pieces.push_back({sector, bytes});
    remaining -= bytes;
  }
  if (remaining != 0) return {};
  return pieces;
}

bool CFatVolume::CopyData(const CNode& node, IByteSink& sink, CRunGate& gate) {
  const SOperation operation(*this, gate);
  sink.Unread.Clear();
  if (node.Size == 0) return true;
  const std::vector<SRun> runs = CopyRuns(node);
  if (runs.empty()) return false;
  const uint64_t clusterBytes = ClusterBytes();

  std::vector<uint8_t> buffer(kCopyClusters * clusterBytes);
  uint64_t remaining = node.Size;
  for (const SRun& run : runs) {
    for (uint64_t done = 0; done < run.Count && remaining > 0; done += kCopyClusters) {
      if (!gate.Check()) return false;
      const uint64_t clusters = std::min<uint64_t>(kCopyClusters, run.Count - done);
      const auto bytes = static_cast<uint32_t>(clusters * clusterBytes);
      const uint64_t count = std::min<uint64_t>(remaining, bytes);
      const uint64_t sector = ClusterSector(static_cast<uint32_t>(run.First + done));
      // A boot sector may claim clusters past the volume's end: those hold none of the file.
      if (!Holds(sector, count)) return false;
      if (!CopySectors(buffer.data(), bytes, sector, count, node.Size - remaining, sink))
        return false;
      remaining -= count;
    }
  }
  return remaining == 0 && sink.Unread.Empty();
}

}  // namespace ornavel
