// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/NTFS.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "fs/FileSystemTable.h"
#include "fs/Lznt1.h"
#include "log/ActivityLog.h"
#include "storage/BlockReader.h"

namespace ornavel {

using namespace ntfs;

namespace {

constexpr uint64_t kRetrySectors = 63;
constexpr uint32_t kWalkGroupSectors = 128;
constexpr uint32_t kCopyClusters = 16;
// The advanced scan reads this much at a time and looks at every sector of it.
constexpr uint32_t kCarveChunkBytes = 64 * 1024;
// NTFS itself never lets an attribute list grow past 256 KiB.
constexpr uint64_t kLargestAttributeList = 256 * 1024;
// Compression units are 16 clusters on every volume that compresses; refuse absurd ones.
constexpr uint32_t kLargestUnitBytes = 1024 * 1024;

constexpr std::string_view kSystemNames[] = {"$MFT",     "$MFTMirr", "$LogFile", "$Volume",
                                             "$AttrDef", ".",        "$Bitmap",  "$Boot",
                                             "$BadClus", "$Secure",  "$UpCase"};

// Neither 0 nor all ones.
bool Plausible(uint64_t value) {
  return value != 0 && value != ~0ull;
}

bool OneOrEven(uint8_t value) {
  return value != 0 && (value == 1 || value % 2 == 0);
}

bool PassesLayoutChecks(const CByteReader& sector) {
  return sector.Get(boot::JumpOpcode) != 0 && sector.Get(boot::JumpOffset) != 0 &&
         sector.Get(boot::JumpFiller) == 0x90 && sector.Get(boot::LargeSectorCount) == 0 &&
         sector.Get(boot::DriveNumber) == 0x80 && sector.Get(boot::DriveFlags) == 0 &&
         sector.Get(boot::BytesPerSector) % 512 == 0 &&
         OneOrEven(sector.Get(boot::SectorsPerCluster)) &&
         OneOrEven(sector.Get(boot::MftRecordSize)) &&
         OneOrEven(sector.Get(boot::IndexRecordSize)) &&
         Plausible(sector.Get(boot::TotalSectors)) && Plausible(sector.Get(boot::MftCluster)) &&
         Plausible(sector.Get(boot::MftMirrorCluster));
}

// The signature word, and "NTFS" and a space at the start of the OEM name.
bool HasSignature(const CByteReader& sector) {
  return sector.Get(boot::Signature) == boot::kSignature &&
         sector.Matches(boot::OemId.Offset, "NTFS ");
}

// Bytes per MFT or index record from its boot-sector byte: negative n means 2^-n bytes, positive
// n means n clusters.
uint64_t RecordBytes(uint8_t field, uint32_t clusterBytes) {
  const auto n = static_cast<int8_t>(field);
  if (n < 0) return -n < 32 ? 1ull << -n : 0;
  return uint64_t{static_cast<uint8_t>(n)} * clusterBytes;
}

// The first unnamed attribute of a type.
std::optional<CAttribute> FindAttribute(std::span<const uint8_t> record, uint32_t type) {
  for (const CAttribute& attribute : Attributes(record))
    if (attribute.Type() == type && !attribute.IsNamed()) return attribute;
  return std::nullopt;
}

// The attribute of a type with the id an attribute list entry gives.
std::optional<CAttribute> AttributeWithId(std::span<const uint8_t> record, uint32_t type,
                                          uint16_t id) {
  for (const CAttribute& attribute : Attributes(record))
    if (attribute.Type() == type && attribute.Id() == id) return attribute;
  return std::nullopt;
}

bool HasAttributeList(std::span<const uint8_t> record) {
  for (const CAttribute& attribute : Attributes(record)) {
    if (attribute.Type() == kAttributeList) return true;
    if (attribute.Type() > kAttributeList) break;
  }
  return false;
}

bool IsSystemName(const std::string& name) {
  return std::find(std::begin(kSystemNames), std::end(kSystemNames), name) !=
         std::end(kSystemNames);
}

}  // namespace

// --- layout -------------------------------------------------------------------------------------

bool CNTFS::TakeBootSector(const uint8_t* bootSector) {
  const CByteReader sector(bootSector, boot::kSize);
  if (!PassesLayoutChecks(sector) || !HasSignature(sector)) return false;
  // The volume is laid out in its own sector size, whatever the device or image says.
  const uint32_t previousSectorBytes = Media.BytesPerSector;
  if (!AdoptSectorSize(sector.Get(boot::BytesPerSector))) return false;
  SectorsPerCluster = sector.Get(boot::SectorsPerCluster);
  const uint32_t clusterBytes = ClusterBytes();
  const uint64_t mftRecordBytes = RecordBytes(sector.Get(boot::MftRecordSize), clusterBytes);
  const uint64_t indexRecordBytes = RecordBytes(sector.Get(boot::IndexRecordSize), clusterBytes);
  // Records are read as whole sectors, at most 255 of them (the widths these counts are kept in).
  auto sectorsOf = [this](uint64_t bytes) -> uint64_t {
    return bytes % Media.BytesPerSector == 0 ? bytes / Media.BytesPerSector : 0;
  };
  const uint64_t mftSectors = sectorsOf(mftRecordBytes);
  const uint64_t indexSectors = sectorsOf(indexRecordBytes);
  if (mftSectors == 0 || mftSectors > 255 || mftRecordBytes > UINT16_MAX || indexSectors == 0 ||
      indexSectors > 255) {
    AdoptSectorSize(previousSectorBytes);
    return false;
  }
  MftCluster = sector.Get(boot::MftCluster);
  MftMirrorCluster = sector.Get(boot::MftMirrorCluster);
  MftRecordBytes = static_cast<uint16_t>(mftRecordBytes);
  SectorsPerMftRecord = static_cast<uint8_t>(mftSectors);
  IndexRecordBytes = static_cast<uint32_t>(indexRecordBytes);
  SectorsPerIndexRecord = static_cast<uint8_t>(indexSectors);
  HighestCluster = static_cast<uint32_t>(sector.Get(boot::TotalSectors)) / SectorsPerCluster;
  return true;
}

namespace {

// Damaged: the signature and the OEM name say NTFS but the layout fields do not pass.
EBootCheck CheckNtfsBoot(const CByteReader& sector) {
  if (!sector.Matches(boot::OemId.Offset, "NTFS ")) return EBootCheck::No;
  return PassesLayoutChecks(sector) && HasSignature(sector) ? EBootCheck::Yes : EBootCheck::Damaged;
}

}  // namespace

const SFileSystem kNtfsFileSystem = {"NTFS", CheckNtfsBoot, MakeVolumeReader<CNTFS>,
                                     "the last sector"};

int CNTFS::ReadBootSector() {
  if (Media.BytesPerSector < 512 || Media.TotalSectors == 0) return 0;
  uint8_t boot[boot::kSize];
  if (ReadBootBytes(0, boot) && TakeBootSector(boot)) return 1;
  if (AlternateSector != 0)
    return ReadBootBytes(AlternateSector * Media.BytesPerSector, boot) && TakeBootSector(boot) ? 1
                                                                                               : 0;
  // The file system keeps a copy of its boot sector in the volume's last sector, of its own
  // size, which a damaged first boot sector no longer tells: each size is tried.
  const uint64_t totalBytes = Media.TotalSectors * Media.BytesPerSector;
  for (const uint32_t size : {512u, 1024u, 2048u, 4096u}) {
    if (totalBytes < 2ull * size) break;
    const uint64_t last = (totalBytes / size - 1) * size;
    if (ReadBootBytes(last, boot) && CByteReader(boot).Get(boot::BytesPerSector) == size &&
        TakeBootSector(boot)) {
      AlternateSector = last / Media.BytesPerSector;
      return 1;
    }
  }
  return 0;
}

bool CNTFS::ReadCheckedRecord(uint64_t sector, std::vector<uint8_t>& record) {
  record.resize(MftRecordBytes);
  // Read where the record lies or not at all: a read further on would be another record.
  if (sector >= Media.TotalSectors || !Media.ReadSectors(record.data(), MftRecordBytes, sector))
    return false;
  return CheckFileRecord(record, kFixupStride);
}

// Record positions are worked out in bytes: with small clusters a run may end inside a record.
std::optional<uint64_t> CNTFS::RecordSector(uint32_t record) const {
  if (MftRecordBytes == 0 || Media.BytesPerSector == 0) return std::nullopt;
  const uint64_t offset = uint64_t{record} * MftRecordBytes;
  uint64_t before = 0;
  for (const SRun& run : MftRuns) {
    const uint64_t runBytes = uint64_t{run.Length} * ClusterBytes();
    if (offset < before + runBytes) {
      if (run.IsSparse()) return std::nullopt;
      return run.Start * SectorsPerCluster + (offset - before) / Media.BytesPerSector;
    }
    before += runBytes;
  }
  return std::nullopt;
}

bool CNTFS::ReadMftRecordBytes(uint32_t number, std::vector<uint8_t>& record) {
  record.assign(MftRecordBytes, 0);
  const uint64_t offset = uint64_t{number} * MftRecordBytes;
  uint32_t filled = 0;
  uint64_t before = 0;
  for (const SRun& run : MftRuns) {
    if (filled == MftRecordBytes) break;
    const uint64_t end = before + uint64_t{run.Length} * ClusterBytes();
    if (offset + filled < end) {
      if (run.IsSparse()) return false;
      const auto take = static_cast<uint32_t>(
          std::min<uint64_t>(MftRecordBytes - filled, end - (offset + filled)));
      const uint64_t sector =
          run.Start * SectorsPerCluster + (offset + filled - before) / Media.BytesPerSector;
      // Read where the record lies or not at all: a retry further on would be another record.
      if (sector >= Media.TotalSectors || !Media.ReadSectors(record.data() + filled, take, sector))
        return false;
      filled += take;
    }
    before = end;
  }
  return filled == MftRecordBytes;
}

bool CNTFS::ReadMftRecord(uint32_t number, std::vector<uint8_t>& record) {
  return ReadMftRecordBytes(number, record) && CheckFileRecord(record, kFixupStride);
}

std::vector<uint8_t> CNTFS::ReadAttributeList(const CAttribute& list) {
  if (list.IsResident()) {
    const auto value = list.Value();
    return {value.begin(), value.end()};
  }
  const uint64_t size = std::min(list.RealSize(), kLargestAttributeList);
  CRunList runs;
  DecodeRuns(list.Bytes, list.RunsOffset(), runs);
  std::vector<uint8_t> value;
  std::vector<uint8_t> cluster(ClusterBytes());
  for (const SRun& run : runs) {
    for (uint32_t i = 0; i < run.Length && value.size() < size; ++i) {
      std::fill(cluster.begin(), cluster.end(), 0);
      if (!run.IsSparse() &&
          !Media.ReadSectors(cluster.data(), ClusterBytes(), (run.Start + i) * SectorsPerCluster))
        return value;
      const size_t take = std::min<uint64_t>(cluster.size(), size - value.size());
      value.insert(value.end(), cluster.begin(), cluster.begin() + take);
    }
  }
  return value;
}

int CNTFS::LoadMftLayout() {
  MftRuns.clear();
  RefusedMftRuns = {};
  MftRecordCount = 0;
  std::vector<uint8_t> record;
  if (!ReadCheckedRecord(MftCluster * SectorsPerCluster, record) &&
      !ReadCheckedRecord(MftMirrorCluster * SectorsPerCluster, record))
    return 0;
  uint64_t mappedBytes = 0;
  uint64_t dataBytes = 0;  // the MFT's size, from its first extent
  auto takeExtent = [&](const CAttribute& data) {
    DecodeRuns(data.Bytes, data.RunsOffset(), MftRuns);
    if (data.LastVcn() >= data.StartVcn())
      mappedBytes += (data.LastVcn() - data.StartVcn() + 1) * ClusterBytes();
    if (data.StartVcn() == 0) dataBytes = data.RealSize();
  };

  const std::vector<CAttribute> attributes = Attributes(record);
  if (attributes.size() >= 2 && attributes[1].Type() == kAttributeList) {
    std::vector<SListEntry> wanted;
    for (const SListEntry& entry : ListEntries(ReadAttributeList(attributes[1]))) {
      if (entry.Type > kData) break;
      if (entry.Type == kData) wanted.push_back(entry);
    }
    // Extension records are taken to lie in the MFT's first, contiguous stretch.
    std::vector<uint8_t> extension;
    for (const SListEntry& entry : wanted) {
      const uint64_t sector =
          (MftCluster * SectorsPerCluster) + uint64_t{entry.Record} * SectorsPerMftRecord;
      if (!ReadCheckedRecord(sector, extension)) continue;  // unreadable: its runs stay unknown
      for (const CAttribute& data : Attributes(extension)) {
        if (data.Type() == kData && data.Id() == entry.AttributeId && !data.IsResident()) {
          takeExtent(data);
          break;
        }
      }
    }
  } else {
    for (size_t i = 2; i < attributes.size(); ++i) {
      const uint32_t type = attributes[i].Type();
      if (type < kData) continue;
      if (type == kData && !attributes[i].IsResident()) takeExtent(attributes[i]);
      break;
    }
  }
  // Runs that leave the volume or share clusters with an earlier run are not read: records
  // would be listed again and again, or sought past the volume's end.
  RefusedMftRuns =
      RefuseUnsoundRuns(MftRuns, Media.TotalSectors / std::max<uint16_t>(SectorsPerCluster, 1));
  const uint64_t count = (dataBytes != 0 ? std::min(dataBytes, mappedBytes) : mappedBytes) /
                         std::max<uint64_t>(MftRecordBytes, 1);
  MftRecordCount = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
  return MftRuns.empty() ? 0 : 1;
}

// --- records ------------------------------------------------------------------------------------

bool CNTFS::ReadListedRecord(uint32_t base, uint64_t baseSector, uint32_t number,
                             std::span<const uint8_t> baseRecord, std::vector<uint8_t>& record) {
  if (number == base) {
    record.assign(baseRecord.begin(), baseRecord.end());
    return true;
  }
  auto belongs = [&] {
    const auto stored = StoredRecordNumber(record);
    return static_cast<uint32_t>(BaseRecord(record)) == base && (!stored || *stored == number);
  };
  const auto [first, last] = CarvedExtensions.equal_range(number);
  for (auto it = first; it != last; ++it)
    if (it->second.Base == base && ReadCheckedRecord(it->second.Sector, record) && belongs())
      return true;
  if (ReadMftRecord(number, record) && belongs()) return true;
  const auto distance = (static_cast<int64_t>(number) - base) * SectorsPerMftRecord;
  if (distance < 0 && static_cast<uint64_t>(-distance) > baseSector) return false;
  return ReadCheckedRecord(baseSector + distance, record) && belongs();
}

void CNTFS::TakeName(const SFileName& name, CNode& node, bool& named) {
  if (!named) {
    node.SetName(name.Name);
    node.ParentFsId = name.ParentRecord;
    named = true;
    return;
  }
  auto same = [&name](uint32_t parent, const std::string& text) {
    return parent == name.ParentRecord && text == name.Name;
  };
  if (same(node.ParentFsId, node.Name)) return;
  for (const SFileName& other : OtherNames)
    if (same(other.ParentRecord, other.Name)) return;
  OtherNames.push_back(name);
}

int CNTFS::FollowAttributeList(std::span<const uint8_t> record, const CAttribute& list, CNode& node,
                               bool& named) {
  int result = 0;
  std::vector<uint8_t> other;
  uint32_t otherNumber = node.FsId;  // the record other holds; none yet
  // The record in hand when the entry names it, else the named record.
  auto recordFor = [&](uint32_t number) -> std::span<const uint8_t> {
    if (number == node.FsId) return record;
    if (number == otherNumber) return other;
    otherNumber = node.FsId;
    if (!ReadListedRecord(node.FsId, node.Start, number, record, other)) return {};
    otherNumber = number;
    return other;
  };
  for (const SListEntry& entry : ListEntries(ReadAttributeList(list))) {
    if (entry.Type > kData) break;
    if (entry.Type == kFileName) {
      // Every name: a file with hard links has one per folder it is listed in.
      const auto holder = recordFor(entry.Record);
      const auto attribute =
          holder.empty() ? std::nullopt : AttributeWithId(holder, kFileName, entry.AttributeId);
      const auto name = attribute ? ParseFileName(attribute->Value()) : std::nullopt;
      if (!name) {
        if (!named) return 0;
        continue;
      }
      if (name->Namespace == kDosNamespace) continue;
      TakeName(*name, node, named);
      result = 1;
    } else if (entry.Type == kData && entry.StartVcn == 0 && !entry.Named) {
      const auto holder = recordFor(entry.Record);
      if (const auto data = AttributeWithId(holder, kData, entry.AttributeId)) {
        if (data->IsResident() ? data->DataSize() != 0
                               : data->RealSize() != 0 && data->StartVcn() == 0)
          node.Size = data->DataSize();
      }
      break;
    }
  }
  return result;
}

int CNTFS::ParseRecord(std::span<uint8_t> record, CNode& node) {
  const bool directory = (RecordFlags(record) & filerecord::kDirectory) != 0;
  node.Flags = RecordFlags(record) & (filerecord::kInUse | filerecord::kDirectory);
  OtherNames.clear();
  int result = 0;
  bool named = false;
  for (const CAttribute& attribute : Attributes(record)) {
    const uint32_t type = attribute.Type();
    if (type == kStandardInformation) {
      const CByteReader times(attribute.Value());
      // The data's last write stands for the last access.
      node.CreatedDate = DosDate(times.Get(standardinfo::Created));
      node.AccessedDate = DosDate(times.Get(standardinfo::Modified));
    } else if (type == kAttributeList) {
      result = FollowAttributeList(record, attribute, node, named);
      if (result == 0 || !directory) break;
    } else if (type == kFileName) {
      const auto name = ParseFileName(attribute.Value());
      if (!name || name->Namespace == kDosNamespace) continue;
      TakeName(*name, node, named);
      result = 1;
    } else if (type == kData) {
      if (attribute.IsNamed()) continue;
      if (directory) {
        result = 0;
      } else {
        node.Size = attribute.DataSize();
        result = 1;
      }
      break;
    } else if (type == kIndexRoot) {
      if (!directory) {
        result = 0;
      } else {
        const CByteReader root(attribute.Value());
        const uint32_t entriesSize = root.Get(indexheader::EntriesSize, indexroot::kIndexHeader);
        // The folder's own number: the parent named by the key of its first entry, which
        // follows the index header.
        constexpr size_t kFirstKey =
            indexroot::kIndexHeader + indexheader::kSize + indexentry::kKey;
        if (root.Get(indexroot::IndexedType) == kFileName &&
            entriesSize == root.Get(indexheader::EntriesAllocated, indexroot::kIndexHeader) &&
            entriesSize > 40)
          node.FsId = root.Get(filename::ParentRecord, kFirstKey);
      }
      break;
    }
  }
  if (IsSystemName(node.Name) || node.ParentFsId == node.FsId) {
    node.SetName({});
    return 0;
  }
  return result;
}

void CNTFS::ParseIndexEntries(std::span<const uint8_t> indexRecord) {
  for (SIndexFolder& entry : IndexFolders(indexRecord)) {
    if (entry.FsId == entry.ParentFsId || entry.Name == ".") continue;
    auto* node = new CNode;
    node->Flags = kNodeLive | kNodeFolder;
    node->FsId = entry.FsId;
    node->ParentFsId = entry.ParentFsId;
    node->CreatedDate = entry.CreatedDate;
    node->AccessedDate = entry.AccessedDate;
    node->SetName(std::move(entry.Name));
    CNode* folder = FindOrAddFolder(node);
    if (folder != node) delete node;  // the folder known already wins
    if (!folder->Parent && folder->ParentFsId != kUnknownParent) AttachToParent(folder);
  }
}

bool CNTFS::PlaceNode(CNode* node, uint64_t recordSector, bool carving) {
  if (node->Name.empty()) node->SetName(FormatText("#%u", node->FsId));
  if (node->IsFolder()) {
    node->Start = 0;  // only files are read again from their record
    CNode* folder = FindOrAddFolder(node);
    if (folder != node) {  // a placeholder made for an earlier child, or an earlier copy
      folder->AccessedDate = node->AccessedDate;
      folder->CreatedDate = node->CreatedDate;
      folder->Flags = node->Flags;
      folder->Name = std::move(node->Name);
      folder->NameLength = node->NameLength;
      if (node->ParentFsId != 0) folder->ParentFsId = node->ParentFsId;
      delete node;
    }
    // A folder met twice (a stale copy of its record) is attached once.
    if (folder->Parent || (carving && folder->ParentFsId == kUnknownParent)) return false;
    AttachToParent(folder);
    return true;
  }
  if (node->Size == 0) {
    delete node;
    return false;
  }
  // A file with hard links is listed in each folder that holds one of its names.
  // The quick scan leaves out what its filters would drop (most records of a disk are existing
  // files); the carve keeps every file, as its count numbers the orphaned folders.
  bool attached = false;
  for (SFileName& other : OtherNames) {
    if (other.ParentRecord == node->FsId ||
        (!carving && FilteredOut(other.Name, node->Flags, true)))
      continue;
    auto* link = new CNode;
    link->Size = node->Size;
    link->Start = recordSector;
    link->FsId = node->FsId;
    link->ParentFsId = other.ParentRecord;
    link->CreatedDate = node->CreatedDate;
    link->AccessedDate = node->AccessedDate;
    link->Flags = node->Flags;
    link->SetName(std::move(other.Name));
    AttachToParent(link);
    attached = true;
  }
  OtherNames.clear();
  if (!carving && FilteredOut(node->Name, node->Flags, true)) {
    delete node;
    return attached;
  }
  node->Start = recordSector;
  AttachToParent(node);
  return true;
}

bool CNTFS::PlaceRecord(std::span<uint8_t> record, uint64_t sector, uint32_t& number,
                        bool carving) {
  auto* node = new CNode;
  node->FsId = number;
  node->Start = sector;
  if (!ParseRecord(record, *node)) {
    delete node;
    return false;
  }
  if (carving && node->IsFolder()) number = node->FsId;
  return PlaceNode(node, sector, carving);
}

bool CNTFS::TakeRecord(std::span<uint8_t> record, uint64_t sector, uint32_t& number, bool carving,
                       bool& attached) {
  attached = false;
  if (!CheckFileRecord(record, kFixupStride)) return false;
  if (const auto stored = StoredRecordNumber(record)) number = *stored;
  if (const uint64_t base = BaseRecord(record); base != 0) {
    // An extension record: read through its base. A formatted volume's MFT no longer tells
    // where it lies, so the carve notes it.
    if (carving) CarvedExtensions.emplace(number, SExtension{sector, static_cast<uint32_t>(base)});
    return true;
  }
  if (carving && HasAttributeList(record)) {
    // Its names and data may lie in extension records further on.
    Deferred.push_back({{record.begin(), record.end()}, sector, number});
    return true;
  }
  attached = PlaceRecord(record, sector, number, carving);
  return true;
}

// --- scans --------------------------------------------------------------------------------------

void CNTFS::WalkMft(IMessageSink& window) {
  const uint32_t groupRecords = std::max<uint32_t>(1, kWalkGroupSectors / SectorsPerMftRecord);
  std::vector<uint8_t> buffer(uint64_t{groupRecords} * MftRecordBytes);
  std::vector<uint8_t> straddling;
  CScanProgress progress(window, MftRecordCount);
  CRunGate& gate = *Gate;
  // Runs are walked in bytes: with clusters smaller than a record a run can end inside one.
  uint64_t before = 0;  // bytes of the MFT ahead of this run
  for (const SRun& run : MftRuns) {
    const uint64_t end = before + uint64_t{run.Length} * ClusterBytes();
    // The records that begin in this run: [number, whole) end in it too, one more may run on.
    uint64_t number = (before + MftRecordBytes - 1) / MftRecordBytes;
    const uint64_t whole = end / MftRecordBytes;
    // Only the records the MFT's size counts, so progress never passes its total.
    const uint64_t last = std::min<uint64_t>(whole, MftRecordCount);
    while (!run.IsSparse() && number < last && gate.Check()) {
      const uint64_t sector =
          run.Start * SectorsPerCluster + (number * MftRecordBytes - before) / Media.BytesPerSector;
      if (sector >= Media.TotalSectors) break;  // nothing lies past the volume's end
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(groupRecords, last - number));
      progress.Update(number);
      const uint32_t bytes = count * MftRecordBytes;
      std::fill_n(buffer.begin(), bytes, 0);
      if (!Media.ReadSectors(buffer.data(), bytes, sector)) {
        // Move on by the records of 63 sectors, at least one.
        number += std::min<uint64_t>(std::max<uint64_t>(1, kRetrySectors / SectorsPerMftRecord),
                                     last - number);
        continue;
      }
      for (uint32_t i = 0; i < count; ++i) {
        auto record =
            std::span<uint8_t>(buffer).subspan(uint64_t{i} * MftRecordBytes, MftRecordBytes);
        // Positions count every record; only 0x30-style headers carry their own number.
        auto own = static_cast<uint32_t>(number + i);
        bool attached = false;
        TakeRecord(record, sector + uint64_t{i} * SectorsPerMftRecord, own, false, attached);
      }
      number += count;
    }
    // A record that begins here and ends in the next run is read in its pieces.
    if (!run.IsSparse() && whole * MftRecordBytes < end && whole * MftRecordBytes >= before &&
        whole < MftRecordCount && gate.Check()) {
      auto own = static_cast<uint32_t>(whole);
      const auto sector = RecordSector(own);
      bool attached = false;
      if (sector && ReadMftRecordBytes(own, straddling))
        TakeRecord(straddling, *sector, own, false, attached);
    }
    before = end;
  }
}

void CNTFS::CarveVolume(IMessageSink& window) {
  // A chunk of sectors and, after it, room for a record that begins in its last sector. Every
  // sector is looked at: on a volume with small clusters the old MFT's records need not lie at
  // multiples of their size.
  const uint32_t recordRoom = std::max(IndexRecordBytes, uint32_t{MftRecordBytes});
  const uint64_t chunkSectors = std::max<uint64_t>(1, kCarveChunkBytes / Media.BytesPerSector);
  std::vector<uint8_t> buffer(chunkSectors * Media.BytesPerSector + recordRoom);
  uint32_t number = 1;
  int32_t attached = 2;
  CScanProgress progress(window, Media.TotalSectors);
  CRunGate& gate = *Gate;
  for (uint64_t sector = 0; sector < Media.TotalSectors && gate.Check();) {
    progress.Update(sector);
    std::fill(buffer.begin(), buffer.end(), 0);
    if (!Media.ReadSectors(buffer.data(), static_cast<uint32_t>(buffer.size()), sector)) {
      sector += kRetrySectors;
      continue;
    }
    const uint64_t chunkEnd = std::min(sector + chunkSectors, Media.TotalSectors);
    uint64_t at = sector;
    while (at < chunkEnd && gate.KeepRunning) {
      const auto slot = std::span<uint8_t>(buffer).subspan((at - sector) * Media.BytesPerSector);
      const CByteReader head(slot);
      if (head.Matches(indexrecord::Magic.Offset, "INDX") &&
          CheckIndexRecord(slot.first(IndexRecordBytes), kFixupStride)) {
        ParseIndexEntries(slot.first(IndexRecordBytes));
        number = 0;
        at += SectorsPerIndexRecord;
        continue;
      }
      bool placed = false;
      if (head.Matches(filerecord::Magic.Offset, "FILE") &&
          TakeRecord(slot.first(MftRecordBytes), at, number, true, placed)) {
        attached += placed ? 1 : 0;
        ++number;
        at += SectorsPerMftRecord;
        continue;
      }
      ++at;
    }
    sector = at;
  }
  for (SDeferredRecord& deferred : Deferred) {
    if (!gate.Check()) break;
    attached += PlaceRecord(deferred.Bytes, deferred.Sector, deferred.Number, true) ? 1 : 0;
  }
  Deferred.clear();
  AttachOrphansToLost(attached);
}

int CNTFS::QuickScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) {
  const SOperation operation(*this, gate);
  NewVolumeRoot(tree, kNtfsRootRecord);
  CarvedExtensions.clear();
  try {
    WalkMft(window);
    AttachOrphansToLost(0);
  } catch (const std::exception& failure) {
    EndScanOn(failure);
  }
  ClearFolderMap();
  return gate.KeepRunning;
}

int CNTFS::AdvancedScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) {
  const SOperation operation(*this, gate);
  NewVolumeRoot(tree, kNtfsRootRecord);
  CarvedExtensions.clear();
  Deferred.clear();
  try {
    CarveVolume(window);
  } catch (const std::exception& failure) {
    EndScanOn(failure);
  }
  ClearFolderMap();
  return gate.KeepRunning;
}

// --- copying ------------------------------------------------------------------------------------

bool CNTFS::CollectDataExtents(const CNode& node, std::span<const uint8_t> base,
                               std::vector<std::vector<uint8_t>>& held,
                               std::vector<CAttribute>& extents) {
  std::optional<CAttribute> list;
  for (const CAttribute& attribute : Attributes(base)) {
    if (attribute.Type() > kAttributeList) break;
    if (attribute.Type() == kAttributeList) list = attribute;
  }
  if (!list) {
    if (const auto data = FindAttribute(base, kData)) extents.push_back(*data);
    return !extents.empty();
  }
  // Only the unnamed stream's extents: a named stream's entry would copy another stream's bytes.
  for (const SListEntry& entry : ListEntries(ReadAttributeList(*list))) {
    if (entry.Type != kData || entry.Named) continue;
    std::vector<uint8_t> record;
    if (!ReadListedRecord(node.FsId, node.Start, entry.Record, base, record)) return false;
    held.push_back(std::move(record));
    for (const CAttribute& data : Attributes(held.back())) {
      if (data.Type() == kData && !data.IsNamed() && data.Id() == entry.AttributeId) {
        extents.push_back(data);
        break;
      }
    }
  }
  return !extents.empty();
}

bool CNTFS::ReadItemRecord(const CNode& node, std::vector<uint8_t>& record) {
  // Read through the MFT when the item was found there: its record may span two runs.
  const auto mapped = RecordSector(node.FsId);
  const bool read = mapped && *mapped == node.Start ? ReadMftRecord(node.FsId, record)
                                                    : ReadCheckedRecord(node.Start, record);
  if (!read || BaseRecord(record) != 0) return false;
  // A record that names another number has been reused since the scan.
  const auto stored = StoredRecordNumber(record);
  return !stored || *stored == node.FsId;
}

bool CNTFS::CopyData(const CNode& node, IByteSink& sink, CRunGate& gate) {
  const SOperation operation(*this, gate);
  sink.Unread.Clear();
  std::vector<uint8_t> base;
  if (!ReadItemRecord(node, base)) return false;
  std::vector<std::vector<uint8_t>> held;
  held.reserve(64);
  std::vector<CAttribute> extents;
  if (!CollectDataExtents(node, base, held, extents)) return false;
  const CAttribute& first = extents.front();
  if (first.IsResident()) {
    const auto value = first.Value();
    const uint64_t length = std::min<uint64_t>(value.size(), node.Size);
    if (length != 0) sink.Write(value.data(), length);
    return length == node.Size;
  }
  CRunList runs;
  for (const CAttribute& extent : extents)
    if (!extent.IsResident()) DecodeRuns(extent.Bytes, extent.RunsOffset(), runs);
  if (!first.IsCompressed()) return CopyRuns(runs, node.Size, sink);
  const uint16_t shift = first.CompressionUnitShift();
  if (shift == 0 || shift > 16 || (uint64_t{ClusterBytes()} << shift) > kLargestUnitBytes)
    return false;
  return CopyCompressed(runs, 1u << shift, node.Size, sink);
}

bool CNTFS::CopyRuns(const CRunList& runs, uint64_t size, IByteSink& sink) {
  const uint64_t clusterBytes = ClusterBytes();
  std::vector<uint8_t> buffer(kCopyClusters * clusterBytes);
  CRunGate& gate = *Gate;
  uint64_t written = 0;
  for (const SRun& run : runs) {
    for (uint32_t done = 0; done < run.Length && written < size; done += kCopyClusters) {
      if (!gate.Check()) return false;
      const uint32_t clusters = std::min(kCopyClusters, run.Length - done);
      const auto bytes = static_cast<uint32_t>(clusters * clusterBytes);
      const uint64_t count = std::min<uint64_t>(bytes, size - written);
      if (run.IsSparse()) {
        // A hole reads as zeros: written out, so the data after it keeps its offset.
        std::fill_n(buffer.begin(), bytes, 0);
        sink.Write(buffer.data(), count);
      } else {
        const uint64_t sector = (run.Start + done) * SectorsPerCluster;
        if (sector >= Media.TotalSectors) return false;  // nothing lies past the volume's end
        if (!CopySectors(buffer.data(), bytes, sector, count, written, sink)) return false;
      }
      written += count;
    }
  }
  return written == size && sink.Unread.Empty();
}

bool CNTFS::CopyCompressed(const CRunList& runs, uint32_t unitClusters, uint64_t size,
                           IByteSink& sink) {
  const uint64_t clusterBytes = ClusterBytes();
  const uint64_t unitBytes = unitClusters * clusterBytes;
  std::vector<uint8_t> stored(unitBytes);
  std::vector<uint8_t> expanded(unitBytes);
  uint64_t written = 0;
  uint32_t filled = 0;  // clusters of the current unit passed
  uint32_t real = 0;    // of which stored on disk
  // The sectors of the unit's stored bytes that could not be read, counted from its start.
  std::vector<uint32_t> unread;
  std::vector<uint32_t> unreadInRead;
  // A full unit was stored as it is, a partial one is LZNT1, an empty one is zeros.
  auto flushUnit = [&]() {
    const uint64_t remaining = size - written;
    uint64_t length = 0;
    const uint8_t* bytes = stored.data();
    if (real == unitClusters) {
      length = std::min(unitBytes, remaining);
      for (const uint32_t at : unread) {
        const uint64_t first = uint64_t{at} * Media.BytesPerSector;
        if (first >= length) break;
        sink.Unread.Add(written + first, std::min<uint64_t>(Media.BytesPerSector, length - first));
      }
    } else if (!unread.empty()) {
      // Compressed data with a hole in it does not expand to the file's bytes: the whole unit
      // is zeros.
      std::fill(expanded.begin(), expanded.end(), 0);
      bytes = expanded.data();
      length = std::min(unitBytes, remaining);
      sink.Unread.Add(written, length);
    } else if (real == 0) {
      std::fill(expanded.begin(), expanded.end(), 0);
      bytes = expanded.data();
      length = unitBytes;
    } else {
      std::fill(expanded.begin(), expanded.end(), 0);
      const size_t produced =
          Lznt1Decompress(std::span<const uint8_t>(stored).first(real * clusterBytes), expanded);
      bytes = expanded.data();
      // Only the file's last unit may be short.
      length = remaining > unitBytes ? unitBytes : produced;
    }
    length = std::min(length, remaining);
    sink.Write(bytes, length);
    written += length;
    filled = real = 0;
    unread.clear();
  };
  CRunGate& gate = *Gate;
  for (const SRun& run : runs) {
    for (uint32_t done = 0; done < run.Length;) {
      if (written >= size) return sink.Unread.Empty();
      if (!gate.Check()) return false;
      const uint32_t take = std::min(run.Length - done, unitClusters - filled);
      if (!run.IsSparse()) {
        const uint64_t sector = (run.Start + done) * SectorsPerCluster;
        if (sector >= Media.TotalSectors) return false;
        unreadInRead.clear();
        if (!ReadSplittingFailures(Media, stored.data() + real * clusterBytes, sector,
                                   take * SectorsPerCluster, ECache::Use, &unreadInRead, Gate))
          return false;
        for (const uint32_t at : unreadInRead)
          unread.push_back(real * SectorsPerCluster + at);
        real += take;
      }
      filled += take;
      done += take;
      if (filled == unitClusters) flushUnit();
    }
  }
  if (filled > 0 && written < size) flushUnit();
  // Units past the last run are holes: zeros up to the file's size.
  std::fill(expanded.begin(), expanded.end(), 0);
  while (written < size) {
    if (!gate.Check()) return false;
    const uint64_t length = std::min<uint64_t>(unitBytes, size - written);
    sink.Write(expanded.data(), length);
    written += length;
  }
  return sink.Unread.Empty();
}

}  // namespace ornavel
