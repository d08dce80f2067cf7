#include "fs/NTFS.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "fs/Lznt1.h"
#include "log/ActivityLog.h"

namespace ornavel {

using namespace ntfs;

namespace {

constexpr uint64_t kRetrySectors = 63;
constexpr uint64_t kListRetrySectors = 2;
constexpr uint32_t kWalkGroupSectors = 128;
constexpr uint32_t kCopyClusters = 16;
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

std::optional<SFileName> FirstLongName(std::span<const uint8_t> record) {
  for (const CAttribute& attribute : Attributes(record)) {
    if (attribute.Type() != kFileName) continue;
    auto name = ParseFileName(attribute.Value());
    if (name && name->Namespace != kDosNamespace) return name;
  }
  return std::nullopt;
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
  SectorsPerCluster = sector.Get(boot::SectorsPerCluster);
  const uint32_t clusterBytes = ClusterBytes();
  const uint64_t mftRecordBytes = RecordBytes(sector.Get(boot::MftRecordSize), clusterBytes);
  const uint64_t indexRecordBytes = RecordBytes(sector.Get(boot::IndexRecordSize), clusterBytes);
  // Records are read as whole sectors, at most 255 of them (the widths these counts are kept in).
  auto sectorsOf = [this](uint64_t bytes) -> uint64_t {
    return bytes % BytesPerSector == 0 ? bytes / BytesPerSector : 0;
  };
  const uint64_t mftSectors = sectorsOf(mftRecordBytes);
  const uint64_t indexSectors = sectorsOf(indexRecordBytes);
  if (mftSectors == 0 || mftSectors > 255 || mftRecordBytes > UINT16_MAX || indexSectors == 0 ||
      indexSectors > 255)
    return false;
  MftCluster = sector.Get(boot::MftCluster);
  MftMirrorCluster = sector.Get(boot::MftMirrorCluster);
  MftRecordBytes = static_cast<uint16_t>(mftRecordBytes);
  SectorsPerMftRecord = static_cast<uint8_t>(mftSectors);
  IndexRecordBytes = static_cast<uint32_t>(indexRecordBytes);
  SectorsPerIndexRecord = static_cast<uint8_t>(indexSectors);
  HighestCluster = static_cast<uint32_t>(sector.Get(boot::TotalSectors)) / SectorsPerCluster;
  return true;
}

int CNTFS::ReadBootSector() {
  if (BytesPerSector < 512 || TotalSectors == 0) return 0;
  // The file system keeps a copy of its boot sector in the volume's last sector.
  if (AlternateSector == 0) AlternateSector = TotalSectors - 1;
  std::vector<uint8_t> sector(BytesPerSector);
  for (uint64_t at : {uint64_t{0}, AlternateSector}) {
    if (ReadSectors(sector.data(), BytesPerSector, at) && TakeBootSector(sector.data())) return 1;
  }
  return 0;
}

bool CNTFS::ReadCheckedRecord(uint64_t sector, std::vector<uint8_t>& record, uint64_t retryStep) {
  record.resize(MftRecordBytes);
  if (sector >= TotalSectors || !ReadRetrying(record.data(), MftRecordBytes, sector, retryStep))
    return false;
  return CheckFileRecord(record, BytesPerSector);
}

std::optional<uint64_t> CNTFS::RecordSector(uint32_t record) const {
  if (SectorsPerMftRecord == 0) return std::nullopt;
  uint64_t before = 0;
  for (const SRun& run : MftRuns) {
    const uint64_t records = uint64_t{run.Length} * SectorsPerCluster / SectorsPerMftRecord;
    if (record < before + records) {
      if (run.IsSparse()) return std::nullopt;
      return run.Start * SectorsPerCluster + (record - before) * SectorsPerMftRecord;
    }
    before += records;
  }
  return std::nullopt;
}

bool CNTFS::ReadMftRecord(uint32_t number, std::vector<uint8_t>& record) {
  const auto sector = RecordSector(number);
  return sector && ReadCheckedRecord(*sector, record, kRetrySectors);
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
          !ReadSectors(cluster.data(), ClusterBytes(), (run.Start + i) * SectorsPerCluster))
        return value;
      const size_t take = std::min<uint64_t>(cluster.size(), size - value.size());
      value.insert(value.end(), cluster.begin(), cluster.begin() + take);
    }
  }
  return value;
}

int CNTFS::LoadMftLayout() {
  MftRuns.clear();
  MftRecordCount = 0;
  std::vector<uint8_t> record;
  if (!ReadCheckedRecord(MftCluster * SectorsPerCluster, record, 0) &&
      !ReadCheckedRecord(MftMirrorCluster * SectorsPerCluster, record, 0))
    return 0;
  const uint64_t recordsPerCluster =
      SectorsPerCluster == 1 ? 1 : SectorsPerCluster / SectorsPerMftRecord;
  uint64_t count = 0;
  auto takeExtent = [&](const CAttribute& data) {
    DecodeRuns(data.Bytes, data.RunsOffset(), MftRuns);
    if (data.LastVcn() >= data.StartVcn())
      count += (data.LastVcn() - data.StartVcn() + 1) * recordsPerCluster;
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
      if (!ReadCheckedRecord(sector, extension, kListRetrySectors)) continue;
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
  MftRecordCount = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
  return MftRuns.empty() ? 0 : 1;
}

// --- records ------------------------------------------------------------------------------------

int CNTFS::FollowAttributeList(std::span<const uint8_t> record, const CAttribute& list, CNode& node,
                               bool& named) {
  int result = 0;
  std::vector<uint8_t> other;
  // The record in hand when the entry names it, else the named record read through the MFT.
  auto recordFor = [&](uint32_t number) -> std::span<const uint8_t> {
    if (number == node.FsId) return record;
    if (!ReadMftRecord(number, other)) return {};
    return other;
  };
  for (const SListEntry& entry : ListEntries(ReadAttributeList(list))) {
    if (entry.Type > kData) break;
    if (entry.Type == kFileName && !named) {
      const auto holder = recordFor(entry.Record);
      const auto name = holder.empty() ? std::nullopt : FirstLongName(holder);
      if (!name) return 0;
      node.SetName(name->Name);
      node.ParentFsId = name->ParentRecord;
      named = true;
      result = 1;
    } else if (entry.Type == kData && entry.StartVcn == 0 && !entry.Named) {
      const auto holder = recordFor(entry.Record);
      if (const auto data = FindAttribute(holder, kData)) {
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
    } else if (type == kFileName && !named) {
      const auto name = ParseFileName(attribute.Value());
      if (!name || name->Namespace == kDosNamespace) continue;
      node.SetName(name->Name);
      node.ParentFsId = name->ParentRecord;
      named = true;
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
  // The quick scan leaves out what its filters would drop (most records of a disk are existing
  // files); the carve keeps every file, as its count numbers the orphaned folders.
  if (node->Size == 0 || (!carving && FilteredOut(node->Name, node->Flags, true))) {
    delete node;
    return false;
  }
  node->Start = recordSector;
  AttachToParent(node);
  return true;
}

uint32_t CNTFS::TakeRecords(std::span<uint8_t> records, uint64_t firstSector, uint32_t& number,
                            bool carving) {
  uint32_t attached = 0;
  for (size_t at = 0; at + MftRecordBytes <= records.size(); at += MftRecordBytes, ++number) {
    auto record = records.subspan(at, MftRecordBytes);
    if (BaseRecord(record) != 0 || !CheckFileRecord(record, BytesPerSector)) continue;
    if (const auto stored = StoredRecordNumber(record)) number = *stored;
    auto* node = new CNode;
    node->FsId = number;
    if (!ParseRecord(record, *node)) {
      delete node;
      continue;
    }
    if (carving && node->IsFolder()) number = node->FsId;
    const uint64_t sector = firstSector + at / BytesPerSector;
    if (PlaceNode(node, sector, carving)) ++attached;
  }
  return attached;
}

// --- scans --------------------------------------------------------------------------------------

void CNTFS::WalkMft(IMessageSink& window) {
  const uint32_t groupRecords = std::max<uint32_t>(1, kWalkGroupSectors / SectorsPerMftRecord);
  std::vector<uint8_t> buffer(uint64_t{groupRecords} * MftRecordBytes);
  uint32_t counter = 0;
  CRunGate& gate = *Gate;
  for (const SRun& run : MftRuns) {
    const uint64_t runRecords = uint64_t{run.Length} * SectorsPerCluster / SectorsPerMftRecord;
    if (run.IsSparse()) {
      counter += static_cast<uint32_t>(runRecords);
      continue;
    }
    const uint64_t runSector = run.Start * SectorsPerCluster;
    for (uint64_t done = 0; done < runRecords && gate.Check();) {
      const uint64_t sector = runSector + done * SectorsPerMftRecord;
      if (sector >= TotalSectors) break;  // nothing lies past the volume's end
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(groupRecords, runRecords - done));
      const uint32_t bytes = count * MftRecordBytes;
      window.Send(SScanProgress{counter, MftRecordCount});
      std::fill_n(buffer.begin(), bytes, 0);
      if (!ReadSectors(buffer.data(), bytes, sector)) {
        // Move on by the records of 63 sectors, at least one.
        const uint64_t skip = std::max<uint64_t>(1, kRetrySectors / SectorsPerMftRecord);
        const uint64_t skipped = std::min(skip, runRecords - done);
        done += skipped;
        counter += static_cast<uint32_t>(skipped);
        continue;
      }
      uint32_t number = counter;
      for (uint32_t i = 0; i < count; ++i, ++number) {
        auto record =
            std::span<uint8_t>(buffer).subspan(uint64_t{i} * MftRecordBytes, MftRecordBytes);
        // Positions count every record; only 0x30-style headers carry their own number.
        uint32_t own = number;
        TakeRecords(record, sector + uint64_t{i} * SectorsPerMftRecord, own, false);
      }
      counter += count;
      done += count;
    }
  }
}

void CNTFS::CarveVolume(IMessageSink& window) {
  const uint32_t stepSectors = SectorsPerIndexRecord;
  std::vector<uint8_t> buffer(std::max<uint32_t>(IndexRecordBytes, MftRecordBytes));
  const auto slots = std::span<uint8_t>(buffer).first(IndexRecordBytes);
  uint32_t number = 1;
  int32_t attached = 2;
  CRunGate& gate = *Gate;
  for (uint64_t sector = 0; sector < TotalSectors && gate.Check();) {
    window.Send(SScanProgress{sector, static_cast<uint32_t>(TotalSectors)});
    std::fill(buffer.begin(), buffer.end(), 0);
    if (!ReadSectors(buffer.data(), static_cast<uint32_t>(buffer.size()), sector)) {
      sector += kRetrySectors;
      continue;
    }
    if (CByteReader(buffer).Matches(indexrecord::Magic.Offset, "INDX") &&
        CheckIndexRecord(slots, BytesPerSector)) {
      ParseIndexEntries(slots);
      number = 0;
    } else {
      // An index record smaller than an MFT record still gets its one record slot examined.
      auto records = IndexRecordBytes >= MftRecordBytes
                         ? slots
                         : std::span<uint8_t>(buffer).first(MftRecordBytes);
      attached += static_cast<int32_t>(TakeRecords(records, sector, number, true));
    }
    sector += stepSectors;
  }
  AttachOrphansToLost(attached);
}

int CNTFS::QuickScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) {
  const SOperation operation(*this, gate);
  NewVolumeRoot(tree, kNtfsRootRecord);
  try {
    WalkMft(window);
    AttachOrphansToLost(0);
  } catch (const std::exception&) {
    // A failure ends the scan with what has been built.
  }
  ClearFolderMap();
  return gate.KeepRunning;
}

int CNTFS::AdvancedScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) {
  const SOperation operation(*this, gate);
  NewVolumeRoot(tree, kNtfsRootRecord);
  try {
    CarveVolume(window);
  } catch (const std::exception&) {
    // A failure ends the scan with what has been built.
  }
  ClearFolderMap();
  return gate.KeepRunning;
}

// --- copying ------------------------------------------------------------------------------------

bool CNTFS::CollectDataExtents(std::span<const uint8_t> base,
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
    if (!ReadMftRecord(entry.Record, record)) return false;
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

void CNTFS::CopyData(const CNode& node, IByteSink& sink, CRunGate& gate) {
  const SOperation operation(*this, gate);
  std::vector<uint8_t> base;
  if (!ReadCheckedRecord(node.Start, base, kRetrySectors)) return;
  std::vector<std::vector<uint8_t>> held;
  held.reserve(64);
  std::vector<CAttribute> extents;
  if (!CollectDataExtents(base, held, extents)) return;
  const CAttribute& first = extents.front();
  if (first.IsResident()) {
    const auto value = first.Value();
    if (!value.empty()) sink.Write(value.data(), std::min<uint64_t>(value.size(), node.Size));
    return;
  }
  CRunList runs;
  for (const CAttribute& extent : extents)
    if (!extent.IsResident()) DecodeRuns(extent.Bytes, extent.RunsOffset(), runs);
  if (!first.IsCompressed()) {
    CopyRuns(runs, node.Size, sink);
    return;
  }
  const uint16_t shift = first.CompressionUnitShift();
  if (shift == 0 || shift > 16 || (uint64_t{ClusterBytes()} << shift) > kLargestUnitBytes) return;
  CopyCompressed(runs, 1u << shift, node.Size, sink);
}

void CNTFS::CopyRuns(const CRunList& runs, uint64_t size, IByteSink& sink) {
  const uint64_t clusterBytes = ClusterBytes();
  std::vector<uint8_t> buffer(kCopyClusters * clusterBytes);
  CRunGate& gate = *Gate;
  uint64_t vcn = 0;  // the file position, in clusters, of the run being copied
  for (const SRun& run : runs) {
    // Sparse runs are left out: nothing is written for them.
    for (uint32_t done = 0; !run.IsSparse() && done < run.Length; done += kCopyClusters) {
      const uint64_t position = (vcn + done) * clusterBytes;
      if (position >= size || !gate.Check()) return;
      const uint64_t sector = (run.Start + done) * SectorsPerCluster;
      if (sector >= TotalSectors) return;  // nothing lies past the volume's end
      const uint32_t clusters = std::min(kCopyClusters, run.Length - done);
      const auto bytes = static_cast<uint32_t>(clusters * clusterBytes);
      if (!ReadRetrying(buffer.data(), bytes, sector, kRetrySectors)) return;
      sink.Write(buffer.data(), std::min<uint64_t>(bytes, size - position));
    }
    vcn += run.Length;
  }
}

void CNTFS::CopyCompressed(const CRunList& runs, uint32_t unitClusters, uint64_t size,
                           IByteSink& sink) {
  const uint64_t clusterBytes = ClusterBytes();
  const uint64_t unitBytes = unitClusters * clusterBytes;
  std::vector<uint8_t> stored(unitBytes);
  std::vector<uint8_t> expanded(unitBytes);
  // Past the last real cluster there is nothing but holes: the copy ends there.
  uint64_t realEnd = 0;
  uint64_t vcn = 0;
  for (const SRun& run : runs) {
    vcn += run.Length;
    if (!run.IsSparse()) realEnd = vcn;
  }
  uint64_t written = 0;
  uint32_t filled = 0;  // clusters of the current unit passed
  uint32_t real = 0;    // of which stored on disk
  // A full unit was stored as it is, a partial one is LZNT1, an empty one is zeros.
  auto flushUnit = [&]() {
    const uint64_t remaining = size - written;
    uint64_t length = 0;
    const uint8_t* bytes = stored.data();
    if (real == unitClusters) {
      length = unitBytes;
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
  };
  CRunGate& gate = *Gate;
  vcn = 0;
  for (const SRun& run : runs) {
    for (uint32_t done = 0; done < run.Length;) {
      if (written >= size || (filled == 0 && vcn >= realEnd) || !gate.Check()) return;
      const uint32_t take = std::min(run.Length - done, unitClusters - filled);
      if (!run.IsSparse()) {
        const uint64_t sector = (run.Start + done) * SectorsPerCluster;
        if (sector >= TotalSectors) return;
        if (!ReadRetrying(stored.data() + real * clusterBytes,
                          static_cast<uint32_t>(take * clusterBytes), sector, kRetrySectors))
          return;
        real += take;
      }
      filled += take;
      done += take;
      vcn += take;
      if (filled == unitClusters) flushUnit();
    }
  }
  if (filled > 0 && written < size) flushUnit();
}

}  // namespace ornavel
