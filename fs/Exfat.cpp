// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/Exfat.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_set>

#include "fs/ExfatLayout.h"
#include "fs/FileSystemTable.h"
#include "fs/VolumeSpace.h"
#include "platform/NameText.h"

namespace ornavel {
namespace {

// Reads exFAT volumes and turns their folder entries into a tree of found files that can then be
// copied out. ReadBootSector must succeed first, since it sets the cluster geometry that the rest
// computes with; LoadVolumeLayout then loads the allocation bitmap if it can. A scan feeds
// clusters to CExfatEntryParser, makes a node from each checked entry set and hangs it in the
// tree, either by walking folders from the root or by reading the whole heap. While making nodes
// it compares FAT chains with the size and bitmap, and records the outcome in the node's flags.
// CopyRuns later reads those flags to choose the clusters for CopyData and ClustersOf. The bitmap,
// the FAT sector buffer and the chain memo are shared state, valid only for the layout they were
// read under.
constexpr uint32_t kEntryBytes = exfat::entry::kSize;
// A folder holds at most 256 MiB of entries; a larger claim is not believed.
constexpr uint64_t kMaxFolderBytes = 256ull << 20;
// Copies read up to this much at once.
constexpr uint64_t kReadBytes = 4ull << 20;
// Caps one read together with kReadBytes, whichever is smaller: 128 KiB clusters give 16 clusters
// or 2 MiB, 512 KiB clusters give 8 clusters or 4 MiB.
constexpr uint32_t kCopyClusters = 16;

// Divides before rounding up, so a claimed size near the 64-bit limit cannot overflow. 100000
// bytes in 32768-byte clusters is 3 with a remainder, so 4; zero bytes give 0, which callers
// needing a cluster raise to 1.
uint64_t ClustersFor(uint64_t bytes, uint64_t clusterBytes) {
  return bytes / clusterBytes + (bytes % clusterBytes != 0 ? 1 : 0);
}

// The boot region's checksum: every byte of sectors 0 to 10 but the flags and the use figure.
uint32_t BootChecksum(const CByteReader& region, uint32_t sectorBytes) {
  const auto bytes = region.Bytes(0, exfat::region::kChecksummedSectors * sectorBytes);
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // These bytes may change while a volume is in use without the checksum being rewritten, so
    // counting them would reject good regions.
    if (i == exfat::boot::VolumeFlags.Offset || i == exfat::boot::VolumeFlags.Offset + 1 ||
        i == exfat::boot::PercentInUse.Offset)
      continue;
    // Rotates the sum right by one bit, then adds the byte, wrapping at 32 bits: a sum of 1
    // becomes 0x80000000 before the addition.
    sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + bytes[i];
  }
  return sum;
}

// An entry set's checksum, its own checksum field left out. Deleting a set clears the in-use bit
// of each entry type but leaves the checksum, so the bit is counted as set.
uint16_t SetChecksum(std::span<const uint8_t> set) {
  uint16_t sum = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    if (i == exfat::file::SetChecksum.Offset || i == exfat::file::SetChecksum.Offset + 1) continue;
    // Only the first byte of each 32-byte entry is its type; the other bytes count as stored.
    const uint8_t byte = i % kEntryBytes == 0 ? set[i] | exfat::entry::kInUse : set[i];
    sum = static_cast<uint16_t>(((sum & 1) ? 0x8000u : 0u) + (sum >> 1) + byte);
  }
  return sum;
}

// Matches an entry type whether in use or deleted: a deleted File entry, 0x05, matches 0x85.
// inUseType must carry the in-use bit or nothing matches.
bool IsType(uint8_t type, uint8_t inUseType) {
  return (type | exfat::entry::kInUse) == inUseType;
}

SExfatTime TimeAt(const CByteReader& file, SLe32 stamp, uint8_t hundredths, SU8 offset) {
  return {file.Get(stamp), hundredths, file.Get(offset)};
}

}  // namespace

// The low 16 bits hold hours, minutes and two-second steps. 0x6C3D is 13 hours, 33 minutes and 29
// steps, so 46800 + 1980 + 58 = 48838; Hundredths of 150 adds one more second.
uint32_t SExfatTime::SecondOfDay() const {
  const uint32_t hours = (Stamp >> 11) & 0x1F;
  const uint32_t minutes = (Stamp >> 5) & 0x3F;
  const uint32_t doubleSeconds = Stamp & 0x1F;
  return hours * 3600 + minutes * 60 + doubleSeconds * 2 + Hundredths / 100;
}

std::optional<int> SExfatTime::OffsetMinutes() const {
  if (!(UtcOffset & exfat::timestamp::kOffsetValid)) return std::nullopt;
  int steps = UtcOffset & 0x7F;
  // Bit 6 is the sign: 0x78 is 120, which becomes -8 steps, or two hours west at exFAT's quarter
  // hour a step.
  if (steps & 0x40) steps -= 0x80;  // seven-bit two's complement
  return steps * static_cast<int>(exfat::timestamp::kMinutesPerOffsetStep);
}

// --- entry sets
// -----------------------------------------------------------------------------------

bool CExfatEntryParser::Take(const CByteReader& entry) {
  using namespace exfat::entry;
  const uint8_t type = entry.Get(EntryType);
  // The end marker also drops a half-gathered set, so entries after a Restart cannot complete it.
  if (type == kEndOfFolder) {
    Pending.clear();
    Ended_ = true;
    return false;
  }
  if (Pending.empty()) {
    // With no set open, only a File entry can begin one; bitmap, label and stray secondary entries
    // are passed over.
    if (!IsType(type, kFile)) return false;
    // The count comes from disk and decides how much is gathered, so it is bounded before Expected
    // is set from it.
    const uint8_t secondaries = entry.Get(exfat::file::SecondaryCount);
    if (secondaries < exfat::file::kMinSecondaries || secondaries > exfat::file::kMaxSecondaries)
      return false;
    const auto bytes = entry.Bytes(0, kEntryBytes);
    Pending.assign(bytes.begin(), bytes.end());
    Expected = size_t{secondaries} + 1;
    // Feed has already counted this entry, so its number from zero is Fed - 1. SearchEntrySets
    // turns that number back into a cluster.
    PendingFirst = Fed - 1;
    return false;
  }
  // A secondary entry in the same state as the File entry continues the set; anything else
  // breaks it off and may begin a set of its own.
  const bool secondary = (type & 0x40) != 0;
  // Pending is emptied before the second call, so that call takes the branch for an empty set and
  // the recursion goes one level deep at most. Without it, a File entry that interrupts a broken
  // set would be lost.
  if (!secondary || (type & kInUse) != (Pending[0] & kInUse)) {
    Pending.clear();
    return Take(entry);
  }
  const auto bytes = entry.Bytes(0, kEntryBytes);
  Pending.insert(Pending.end(), bytes.begin(), bytes.end());
  return Pending.size() == Expected * kEntryBytes && Finish();
}

// Checks a full set in order: stream entry, name entries, checksum. Set is written only once they
// all pass, so a rejected set leaves the previous contents alone. BadChecksums counts just those
// sets whose structure was right.
bool CExfatEntryParser::Finish() {
  std::vector<uint8_t> bytes;
  bytes.swap(Pending);  // the next set starts empty, whatever becomes of this one
  const CByteReader entries(bytes);
  const CByteReader stream = entries.Sub(kEntryBytes, kEntryBytes);
  if (!IsType(stream.Get(exfat::entry::EntryType), exfat::entry::kStreamExtension)) return false;
  const uint8_t nameLength = stream.Get(exfat::stream::NameLength);
  const uint32_t nameEntries =
      (nameLength + exfat::name::kUnitsPerEntry - 1) / exfat::name::kUnitsPerEntry;
  // The 2 stands for the File and Stream Extension entries. With 15 units an entry, a 20-unit name
  // needs 2 entries, so 4 in all. Further secondaries are allowed and still enter the checksum;
  // too few would put the name reads below past the set.
  if (nameLength == 0 || 2 + nameEntries > Expected) return false;
  std::u16string name;
  for (uint32_t i = 0; i < nameEntries; ++i) {
    const CByteReader part = entries.Sub((2 + i) * kEntryBytes, kEntryBytes);
    if (!IsType(part.Get(exfat::entry::EntryType), exfat::entry::kFileName)) return false;
    const auto units = part.Bytes(exfat::name::FileName);
    for (size_t at = 0; at + 1 < units.size(); at += 2)
      name += static_cast<char16_t>(units[at] | (units[at + 1] << 8));
  }
  const CByteReader file = entries.Sub(0, kEntryBytes);
  if (SetChecksum(entries.Span()) != file.Get(exfat::file::SetChecksum)) {
    ++BadChecksums;
    return false;
  }
  // Name entries are read whole, so the padding after the last unit is cut here: a 20-unit name
  // was gathered as 30.
  name.resize(nameLength);
  using namespace exfat::file;
  // The File entry speaks for the whole set, because Take refuses secondaries in another state.
  Set.InUse = (file.Get(exfat::entry::EntryType) & exfat::entry::kInUse) != 0;
  Set.IsFolder = (file.Get(FileAttributes) & kDirectory) != 0;
  Set.NoFatChain =
      (stream.Get(exfat::stream::GeneralSecondaryFlags) & exfat::stream::kNoFatChain) != 0;
  Set.FirstCluster = stream.Get(exfat::stream::FirstCluster);
  Set.DataLength = stream.Get(exfat::stream::DataLength);
  Set.Created = TimeAt(file, CreateTimestamp, file.Get(Create10msIncrement), CreateUtcOffset);
  Set.Modified = TimeAt(file, LastModifiedTimestamp, file.Get(LastModified10msIncrement),
                        LastModifiedUtcOffset);
  // The access time has no hundredths field on disk, hence the 0.
  Set.Accessed = TimeAt(file, LastAccessedTimestamp, 0, LastAccessedUtcOffset);
  Set.Name = std::move(name);
  Set.FirstEntry = PendingFirst;
  return true;
}

// --- boot region
// ----------------------------------------------------------------------------------

std::optional<SExfatBoot> CheckExfatBootRegion(const CByteReader& region) {
  using namespace exfat::boot;
  const uint32_t shift = region.Get(BytesPerSectorShift);
  // Limits sectors to 512 to 4096 bytes, and must come before the shift is used to compute sizes.
  if (shift < 9 || shift > 12) return std::nullopt;
  const uint32_t sectorBytes = 1u << shift;
  // The whole region up to its checksum sector has to be present before the fields and the sum are
  // read from it.
  if (!region.Has(0, (exfat::region::kChecksumSector + 1) * sectorBytes)) return std::nullopt;
  static constexpr uint8_t kJump[] = {0xEB, 0x76, 0x90};
  const auto jump = region.Bytes(JumpBoot);
  const auto zero = region.Bytes(MustBeZero);
  if (!std::equal(jump.begin(), jump.end(), std::begin(kJump), std::end(kJump)) ||
      !region.Matches(FileSystemName.Offset, kName) ||
      std::any_of(zero.begin(), zero.end(), [](uint8_t byte) { return byte != 0; }) ||
      region.Get(BootSignature) != kSignature)
    return std::nullopt;

  SExfatBoot boot;
  boot.SectorShift = shift;
  boot.ClusterShift = region.Get(SectorsPerClusterShift);
  boot.VolumeLength = region.Get(VolumeLength);
  boot.FatOffset = region.Get(FatOffset);
  boot.FatLength = region.Get(FatLength);
  boot.ClusterHeapOffset = region.Get(ClusterHeapOffset);
  boot.ClusterCount = region.Get(ClusterCount);
  boot.RootCluster = region.Get(FirstClusterOfRootDirectory);
  const uint8_t fats = region.Get(NumberOfFats);
  // Widened to 64 bits first, since the FAT length in sectors times the sector size can exceed 32
  // bits.
  const uint64_t fatEntries = uint64_t{boot.FatLength} * sectorBytes / exfat::table::kEntryBytes;
  // Clusters are numbered from 2, so 1000 clusters run from 2 to 1001 and need 1002 FAT entries.
  // The FAT must start behind both 12-sector boot regions, the heap behind the last FAT, and a
  // cluster may be at most 2^25 bytes. Later cluster arithmetic relies on these limits.
  const bool sound =
      boot.ClusterShift <= 25 - shift && (fats == 1 || fats == 2) &&
      boot.FatOffset >= 2 * (exfat::region::kChecksumSector + 1) && boot.FatLength > 0 &&
      boot.ClusterHeapOffset >= uint64_t{boot.FatOffset} + uint64_t{boot.FatLength} * fats &&
      boot.ClusterCount > 0 && boot.ClusterCount <= exfat::table::kBad - 2 &&
      fatEntries >= uint64_t{boot.ClusterCount} + 2 && boot.RootCluster >= 2 &&
      boot.RootCluster <= uint64_t{boot.ClusterCount} + 1 &&
      boot.VolumeLength > boot.ClusterHeapOffset;
  if (!sound) return std::nullopt;

  // The checksum sector repeats the sum in every one of its 32-bit words.
  const uint32_t sum = BootChecksum(region, sectorBytes);
  const size_t sumAt = exfat::region::kChecksumSector * sectorBytes;
  for (size_t at = 0; at < sectorBytes; at += 4)
    if (region.Le32(sumAt + at) != sum) return std::nullopt;
  return boot;
}

// Tries one place and one sector size. On success it also replaces BootSector, which ClusterOwners
// hands on later, so that copy matches the region the layout came from, main or backup.
std::optional<SExfatBoot> CExfat::ReadBootRegion(uint64_t byteOffset, uint32_t sectorBytes) {
  // The trial size must be a whole multiple of the device's sector, or the byte offset would not
  // fall on a sector the device can read.
  if (sectorBytes < Media.BytesPerSector || sectorBytes % Media.BytesPerSector != 0)
    return std::nullopt;
  std::vector<uint8_t> region((exfat::region::kChecksumSector + 1) * sectorBytes);
  if (!Media.ReadSectors(region.data(), static_cast<uint32_t>(region.size()),
                         byteOffset / Media.BytesPerSector))
    return std::nullopt;
  auto boot = CheckExfatBootRegion(CByteReader(region));
  // The check takes the sector size from the region itself, so a region found at a trial offset
  // counts only if it states the size that led there.
  if (boot && (1u << boot->SectorShift) != sectorBytes) return std::nullopt;
  if (boot) {
    std::memcpy(BootSector, region.data(), sizeof BootSector);
    Overwritten.Clear();
  }
  return boot;
}

namespace {

// The first sector alone: the jump, the name, the zeroed FAT fields, the signature and a sector
// size in range; the reader checks the whole region and its checksum. Damaged: the name is there
// but the rest is not.
EBootCheck CheckExfatBoot(const CByteReader& sector) {
  using namespace exfat::boot;
  if (!sector.Matches(FileSystemName.Offset, kName)) return EBootCheck::No;
  static constexpr uint8_t kJump[] = {0xEB, 0x76, 0x90};
  const auto jump = sector.Bytes(JumpBoot);
  const auto zero = sector.Bytes(MustBeZero);
  const uint32_t shift = sector.Get(BytesPerSectorShift);
  const bool sound =
      std::equal(jump.begin(), jump.end(), std::begin(kJump), std::end(kJump)) &&
      std::all_of(zero.begin(), zero.end(), [](uint8_t byte) { return byte == 0; }) &&
      sector.Get(BootSignature) == kSignature && shift >= 9 && shift <= 12;
  // A sector that bears the name but fails another test is reported as Damaged and not as No,
  // which tells such a volume apart from one that is not exFAT.
  return sound ? EBootCheck::Yes : EBootCheck::Damaged;
}

}  // namespace

const SFileSystem kExfatFileSystem = {"exFAT", CheckExfatBoot, MakeVolumeReader<CExfat>,
                                      "sector 12"};

// Returns 1 once a region is accepted and the root cluster lies within the device, else 0. The
// caches are emptied last, so nothing read under an earlier layout is used with the new one.
int CExfat::ReadBootSector() {
  if (Media.BytesPerSector < 512 || Media.BytesPerSector > 4096) return 0;
  std::vector<uint8_t> first(Media.BytesPerSector);
  if (!Media.ReadSectors(first.data(), Media.BytesPerSector, 0)) return 0;
  std::optional<SExfatBoot> boot;
  const uint32_t shift = CByteReader(first).Get(exfat::boot::BytesPerSectorShift);
  // The main region is read only in the size its own first sector states. The backup has no such
  // hint, so its loop tries 512 to 4096: byte offsets 6144, 12288, 24576 and 49152.
  if (shift >= 9 && shift <= 12) boot = ReadBootRegion(0, 1u << shift);
  // The backup region starts at sector 12, in sectors of a size the damaged copy cannot tell.
  for (uint32_t backup = 9; !boot && backup <= 12; ++backup)
    boot = ReadBootRegion(uint64_t{exfat::region::kBackupSector} << backup, 1u << backup);
  // From here on the volume is read in its own sectors.
  if (!boot || !AdoptSectorSize(1u << boot->SectorShift)) return 0;

  Boot = *boot;
  ClusterSectors = 1u << boot->ClusterShift;
  // With 512-byte sectors a cluster can have 65536 of them, one more than 16 bits hold. The
  // arithmetic here uses the 32-bit ClusterSectors instead.
  SectorsPerCluster = static_cast<uint16_t>(std::min<uint32_t>(ClusterSectors, 0xFFFF));
  FatSector = boot->FatOffset;
  HeapSector = boot->ClusterHeapOffset;
  AlternateSector = exfat::region::kBackupSector;
  // Also keeps the subtraction for HighestCluster from wrapping. With 8000 sectors left for the
  // heap and 64 a cluster, 125 clusters fit and the highest is 126.
  if (Media.TotalSectors <= HeapSector) return 0;
  // The heap as far as the device really reaches, whatever the boot sector claims.
  HighestCluster = static_cast<uint32_t>(std::min<uint64_t>(
      uint64_t{boot->ClusterCount} + 1, (Media.TotalSectors - HeapSector) / ClusterSectors + 1));
  if (HighestCluster < 2 || Boot.RootCluster > HighestCluster) return 0;
  Bitmap.clear();
  ChainMemo.clear();
  // No real sector has this number, so the next chain lookup reads the FAT afresh.
  FatBufferSector = UINT64_MAX;
  return 1;
}

// --- FAT, bitmap and cluster runs
// -----------------------------------------------------------------

std::vector<uint32_t> CExfat::BuildChain(uint32_t cluster, uint64_t limit) {
  std::vector<uint32_t> chain;
  // A first cluster outside the heap, or a limit of zero, gives an empty chain.
  if (cluster < 2 || cluster > HighestCluster || limit == 0) return chain;
  chain.push_back(cluster);
  const uint32_t perSector = Media.BytesPerSector / exfat::table::kEntryBytes;
  FatBuffer.resize(Media.BytesPerSector);
  std::unordered_set<uint32_t> seen{cluster};
  for (uint32_t k = cluster; chain.size() < limit;) {
    // A 512-byte sector holds 128 entries, so cluster 300 is entry 44 of the FAT's third sector.
    const uint64_t sector = FatSector + k / perSector;
    if (sector != FatBufferSector) {
      // The buffer is disowned before the read, so that after a failure its zeros are not taken
      // for the sector's contents. The clusters found up to then are still returned.
      FatBufferSector = UINT64_MAX;
      std::memset(FatBuffer.data(), 0, FatBuffer.size());
      if (!Media.ReadSectors(FatBuffer.data(), Media.BytesPerSector, sector)) break;
      FatBufferSector = sector;
    }
    const uint32_t next = CByteReader(FatBuffer).Le32((k % perSector) * exfat::table::kEntryBytes);
    if (next < exfat::table::kFirstCluster || next > HighestCluster) break;  // end, bad or free
    // Without this a looped chain would grow until the limit, repeating the same clusters.
    if (!seen.insert(next).second) break;  // back to a cluster already in the chain
    chain.push_back(next);
    k = next;
  }
  return chain;
}

std::optional<bool> CExfat::IsAllocated(uint32_t cluster) const {
  // The bitmap starts at cluster 2, lowest bit first: cluster 12 is bit 10, which is bit 2 of byte
  // 1. For clusters 0 and 1 the subtraction wraps, and the next line turns them away before the
  // bitmap is touched.
  const uint64_t bit = uint64_t{cluster} - 2;
  if (cluster < 2 || bit / 8 >= Bitmap.size()) return std::nullopt;
  return (Bitmap[bit / 8] >> (bit % 8) & 1) != 0;
}

const CExfat::SChainFacts& CExfat::ChainFacts(uint32_t first, uint64_t limit) {
  // A first request creates an entry with Limit 0, which marks a chain not yet walked. The
  // reference holds until ChainMemo is cleared, as growth of the map does not move its elements.
  SChainFacts& facts = ChainMemo[first];
  // A chain already walked as far as this asks, or to its end, is not walked again.
  if (facts.Limit >= limit || (facts.Limit != 0 && facts.Length < facts.Limit)) return facts;
  const std::vector<uint32_t> chain = BuildChain(first, limit);
  // A longer walk replaces the shorter one, so the counts start again from zero.
  facts = {limit, chain.size(), 0, 0};
  for (uint32_t cluster : chain) {
    const std::optional<bool> used = IsAllocated(cluster);
    if (!used)
      ++facts.Unknown;
    else if (*used)
      ++facts.Allocated;
  }
  return facts;
}

// Needs first to lie within the heap, which its callers check; otherwise the subtraction for room
// would wrap.
bool CExfat::ChainHolds(uint32_t first, uint64_t need, std::optional<bool> allocated) {
  // Bounds the walk a claimed size can ask for, and keeps the + 1 below from overflowing.
  const uint64_t room = uint64_t{HighestCluster} - first + 1;
  // One more than needed shows a chain that runs on past the size.
  const SChainFacts& facts = ChainFacts(first, std::min(need, room) + 1);
  // For need 3 the walk may go to 4: a chain of 3 gives 3 and holds, a longer one gives 4 and
  // fails. The memo may hold a longer walk made for another size, whose length then differs from
  // need as well.
  if (std::min(facts.Length, facts.Limit) != need) return false;
  // Clusters the bitmap does not cover agree with either answer.
  return !allocated ||
         (*allocated ? facts.Allocated + facts.Unknown == need : facts.Allocated == 0);
}

// Believes the FAT only when the set does not rule it out and ChainHolds agrees with the size;
// otherwise it takes the clusters in a row. That fallback is cut at the heap's end, so the runs
// can cover less than bytes.
std::vector<CExfat::SRun> CExfat::Clusters(uint32_t first, uint64_t bytes, bool noFatChain,
                                           std::optional<bool> allocated, bool& contiguous) {
  contiguous = true;
  if (first < 2 || first > HighestCluster) return {};
  // A size of zero still asks for one cluster, because the first cluster itself is known.
  const uint64_t need = std::max<uint64_t>(1, ClustersFor(bytes, ClusterBytes()));
  const uint64_t room = uint64_t{HighestCluster} - first + 1;
  if (!noFatChain && ChainHolds(first, need, allocated)) {
    contiguous = false;
    std::vector<SRun> runs;
    // Neighbouring clusters are joined to save reads: 5, 6, 7, 12 becomes a run of 3 from 5 and a
    // run of 1 from 12.
    for (uint32_t cluster : BuildChain(first, need)) {
      if (!runs.empty() && runs.back().First + runs.back().Count == cluster)
        ++runs.back().Count;
      else
        runs.push_back({cluster, 1});
    }
    return runs;
  }
  return {{first, std::min(need, room)}};
}

// From cluster 10 with count 3 and cluster 11 in use, the runs are 10 alone and 12 to 13. Without
// a bitmap no cluster counts as in use, so the result is one row. It holds fewer than count
// clusters when the heap ends first.
std::vector<CExfat::SRun> CExfat::FreeClustersFrom(uint32_t first, uint64_t count) const {
  std::vector<SRun> runs;
  for (uint64_t cluster = first; count > 0 && cluster <= HighestCluster; ++cluster) {
    const auto k = static_cast<uint32_t>(cluster);
    if (k != first && IsAllocated(k).value_or(false)) continue;
    if (!runs.empty() && runs.back().First + runs.back().Count == k)
      ++runs.back().Count;
    else
      runs.push_back({k, 1});
    --count;
  }
  return runs;
}

// A callback that returns false has what it wanted, so that ends the read with true; false is kept
// for a failed read, a run past the device's end or a stop.
template <typename OnChunk>
bool CExfat::ReadRuns(const std::vector<SRun>& runs, uint64_t bytes, uint32_t maxClusters,
                      OnChunk&& onChunk) {
  const uint64_t clusterBytes = ClusterBytes();
  // At least one cluster is read at a time, even when a single cluster is larger than 4 MiB.
  const auto perRead = static_cast<uint32_t>(
      std::max<uint64_t>(1, std::min<uint64_t>(maxClusters, kReadBytes / clusterBytes)));
  std::vector<uint8_t> buffer(perRead * clusterBytes);
  for (const SRun& run : runs) {
    for (uint64_t done = 0; done < run.Count && bytes > 0;) {
      // Gate can be null here, as LoadVolumeLayout also reads through this method and is given no
      // gate.
      if (Gate && !Gate->Check()) return false;
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(perRead, run.Count - done));
      const uint64_t sector = ClusterSector(static_cast<uint32_t>(run.First + done));
      if (sector >= Media.TotalSectors) return false;
      const auto length = static_cast<uint32_t>(count * clusterBytes);
      std::memset(buffer.data(), 0, length);
      if (!Media.ReadSectors(buffer.data(), length, sector)) return false;
      // The last chunk is read in whole clusters but handed on only as far as the bytes still
      // wanted.
      const uint64_t take = std::min<uint64_t>(bytes, length);
      if (!onChunk(buffer.data(), static_cast<size_t>(take))) return true;
      bytes -= take;
      done += count;
    }
  }
  return true;
}

int CExfat::LoadVolumeLayout() {
  Bitmap.clear();
  ChainMemo.clear();
  if (Boot.RootCluster == 0) return 0;
  // The bitmap's entry lies among the root folder's first entries.
  const std::vector<uint32_t> chain = BuildChain(Boot.RootCluster, 4);
  std::vector<SRun> runs;
  for (uint32_t cluster : chain)
    runs.push_back({cluster, 1});
  uint32_t first = 0;
  uint64_t length = 0;
  // The result is not needed: if the read fails before the entry is seen, first stays 0 and the
  // scans run without a bitmap. UINT64_MAX means no byte limit, so the runs alone bound the read.
  ReadRuns(runs, UINT64_MAX, 1, [&](const uint8_t* bytes, size_t size) {
    const CByteReader entries(bytes, size);
    for (size_t at = 0; at + kEntryBytes <= size; at += kEntryBytes) {
      const uint8_t type = entries.Get(exfat::entry::EntryType, at);
      if (type == exfat::entry::kEndOfFolder) return false;
      if (type == exfat::entry::kAllocationBitmap &&
          (entries.Get(exfat::bitmap::BitmapFlags, at) & 1) == 0) {
        // Bit 0 of the flags is clear for the first bitmap; an entry for a second one is passed
        // over.
        first = entries.Get(exfat::bitmap::FirstCluster, at);
        length = entries.Get(exfat::bitmap::DataLength, at);
        return false;
      }
    }
    return true;
  });
  // One bit for each cluster from 2 to HighestCluster, rounded up to bytes: a highest cluster of
  // 1001 means 1000 bits, so 125 bytes.
  const uint64_t needed = (uint64_t{HighestCluster} - 1 + 7) / 8;
  if (first == 0 || length < needed) return 1;  // the scans go on without it
  bool contiguous = false;
  // No bitmap agreement can be asked for, as the bitmap is what is being loaded.
  const std::vector<SRun> bitmapRuns = Clusters(first, needed, false, std::nullopt, contiguous);
  std::vector<uint8_t> bitmap;
  bitmap.reserve(needed);
  const bool read =
      ReadRuns(bitmapRuns, needed, kCopyClusters, [&](const uint8_t* bytes, size_t size) {
        bitmap.insert(bitmap.end(), bytes, bytes + size);
        return true;
      });
  // Taken whole or not at all, so a failed read does not leave part of a bitmap behind.
  if (read && bitmap.size() == needed) Bitmap = std::move(bitmap);
  ChainMemo.clear();  // the facts were taken without the bitmap
  return 1;
}

// --- scans
// ------------------------------------------------------------------------------------------

CNode* CExfat::MakeNode(const SExfatEntrySet& set, const CNode* folder, ERecoveryMode mode) {
  if (set.FirstCluster < 2 || set.FirstCluster > HighestCluster) return nullptr;  // no data
  // A folder that lists itself as its own child would make a loop in the tree.
  if (folder && set.FirstCluster == folder->FsId) return nullptr;
  uint16_t flags =
      static_cast<uint16_t>((set.InUse ? kNodeLive : 0) | (set.IsFolder ? kNodeFolder : 0));
  // Flags equal to kNodeFolder alone mean a folder without the live bit. Its children count as
  // deleted whatever their own entries say, and this has to come before the filter and the bitmap
  // check, which both use the flags.
  if (folder && folder->Flags == kNodeFolder) flags &= ~kNodeLive;  // inside a deleted folder
  std::string name = Utf16ToUtf8(set.Name);
  // Folders skip the filter, because wanted files may lie beneath them.
  if (!set.IsFolder && FilteredOut(name, flags, mode == ERecoveryMode::Deleted)) return nullptr;

  auto* node = new CNode;
  node->FsId = set.FirstCluster;
  // Recover Formatted passes no folder; SearchEntrySets fills in the parent once the heap has been
  // read.
  node->ParentFsId = folder ? folder->FsId : kUnknownParent;
  node->Size = set.IsFolder ? 0 : set.DataLength;
  node->CreatedDate = set.Created.Date();
  node->AccessedDate = set.Accessed.Date();
  if (!set.IsFolder) {
    // Which clusters a copy will read: a deleted item's must be free, a present one's in use
    // (Recover Formatted has the new volume's bitmap, which tells nothing).
    std::optional<bool> allocated;
    if (mode == ERecoveryMode::Deleted) allocated = (flags & kNodeLive) != 0;
    // Only whether the chain holds is wanted here; sets naming the same first cluster share one
    // walk of it.
    const uint64_t need = std::max<uint64_t>(1, ClustersFor(set.DataLength, ClusterBytes()));
    // A set marked as having no chain is known to lie in a row. When a chain was expected but does
    // not hold, the row is only a guess, and the extra flag lets CopyRuns pass over clusters in
    // use. With neither flag the chain is followed.
    if (set.NoFatChain)
      flags |= kNodeContiguous;
    else if (!ChainHolds(set.FirstCluster, need, allocated))
      flags |= kNodeContiguous | kNodeGuessedLayout;
  }
  node->Flags = flags;
  node->SetName(std::move(name));
  return node;
}

// Reads one folder's entries into child nodes. Its extent was recorded when its parent was read,
// so parents have to come first, as ScanTree's order ensures.
void CExfat::ReadDirectory(CNode* folder) {
  if (folder->FsId < 2) return;  // "Lost"
  // A folder listed twice is read once, so a crafted volume cannot multiply the work.
  if (FindOrAddFolder(folder) != folder) return;
  // A deleted folder whose first cluster is in use again no longer holds its entries.
  if (folder->Flags == kNodeFolder && IsAllocated(folder->FsId).value_or(false)) return;

  std::vector<SRun> runs;
  uint64_t bytes = kMaxFolderBytes;
  // No entry set describes the root, so its size is unknown: its FAT chain is followed up to the
  // 256 MiB cap, or 8192 clusters of 32 KiB.
  if (folder == Root) {
    for (uint32_t cluster : BuildChain(folder->FsId, kMaxFolderBytes / ClusterBytes()))
      runs.push_back({cluster, 1});
  } else {
    const auto extent = FolderExtents.find(folder->FsId);
    if (extent == FolderExtents.end()) return;
    bytes = std::min(extent->second.Bytes, kMaxFolderBytes);
    std::optional<bool> allocated;
    // With a bitmap, a live folder's chain must be in use and a deleted folder's must be free, or
    // the folder is read as clusters in a row.
    if (!Bitmap.empty()) allocated = folder->Flags != kNodeFolder;
    bool contiguous = false;
    runs = Clusters(folder->FsId, bytes, extent->second.NoFatChain, allocated, contiguous);
  }
  CExfatEntryParser parser;
  // One cluster at a time, so that reading stops soon after the end marker. The parser lives
  // outside the callback because a set may continue in the next cluster.
  ReadRuns(runs, bytes, 1, [&](const uint8_t* entries, size_t size) {
    parser.Feed(CByteReader(entries, size), [&](const SExfatEntrySet& set) {
      CNode* node = MakeNode(set, folder, ERecoveryMode::Deleted);
      if (!node) return;
      if (set.IsFolder)
        FolderExtents.emplace(set.FirstCluster, SExtent{set.DataLength, set.NoFatChain});
      folder->InsertChild(node);
    });
    return !parser.Ended();
  });
}

void CExfat::ScanTree(CNode* top) {
  // Depth first without recursion: crafted volumes can nest folders very deep.
  std::vector<CNode*> pending{top};
  std::vector<CNode*> children;
  while (!pending.empty() && Gate->Check()) {
    CNode* folder = pending.back();
    pending.pop_back();
    ReadDirectory(folder);
    children.clear();
    for (CNode* child = folder->FirstChild; child; child = child->Next)
      if (child->IsFolder()) children.push_back(child);
    // Pushed in reverse, so the first child is on top and folders are read in the order they are
    // listed: for A and B, B goes in first and A is taken next.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

// Works in two passes. The first reads the heap in cluster order and keeps the sets with the
// cluster each was found in; the second works out which folder owns those clusters. Parents cannot
// be set earlier, since a folder's own entry may lie after its contents.
void CExfat::SearchEntrySets(IMessageSink& window) {
  struct SFound {
    uint32_t Cluster;  // where the set lies
    CNode* Node;
    uint64_t Bytes;
    bool NoFatChain;
  };
  std::vector<SFound> folders;
  std::vector<SFound> files;
  std::vector<uint32_t> setClusters;  // ascending: the clusters where sets were found
  const uint32_t entriesPerCluster = ClusterBytes() / kEntryBytes;
  std::vector<uint8_t> buffer(ClusterBytes());
  CExfatEntryParser parser;
  CScanProgress progress(window, HighestCluster - 1);
  auto take = [&](const SExfatEntrySet& set) {
    CNode* node = MakeNode(set, nullptr, ERecoveryMode::Formatted);
    if (!node) return;
    // With 32 KiB clusters there are 1024 entries in each, so entry 3000 lies in cluster 2 + 2 =
    // 4.
    const auto cluster = static_cast<uint32_t>(2 + set.FirstEntry / entriesPerCluster);
    // Sets arrive in rising entry order, so comparing with the last element is enough to keep the
    // list sorted and free of duplicates for the binary search below.
    if (setClusters.empty() || setClusters.back() != cluster) setClusters.push_back(cluster);
    (set.IsFolder ? folders : files).push_back({cluster, node, set.DataLength, set.NoFatChain});
  };
  // Every cluster is fed, unreadable ones as zeros, so an entry's number tells its cluster.
  for (uint32_t k = 2; k <= HighestCluster && Gate->Check(); ++k) {
    progress.Update(k - 1);
    const uint64_t sector = ClusterSector(k);
    std::memset(buffer.data(), 0, buffer.size());
    if (sector < Media.TotalSectors) Media.ReadSectors(buffer.data(), ClusterBytes(), sector);
    // Restart comes only after an end marker. Otherwise a set still being gathered carries over
    // into the next cluster on disk.
    if (parser.Ended()) parser.Restart();
    parser.Feed(CByteReader(buffer), take);
  }

  // A folder's entries may fill several clusters: those of the folder's own stream (as far as
  // they can still be told) belong to it.
  std::unordered_map<uint32_t, uint32_t> owner;
  for (const SFound& folder : folders) {
    bool contiguous = false;
    const auto runs = Clusters(folder.Node->FsId, std::min(folder.Bytes, kMaxFolderBytes),
                               folder.NoFatChain, std::nullopt, contiguous);
    for (const SRun& run : runs) {
      // Only clusters in which sets were found are looked up, so a folder claiming a huge size
      // costs no more than the sets that exist. If two folders claim a cluster, emplace keeps the
      // first.
      auto from = std::lower_bound(setClusters.begin(), setClusters.end(), run.First);
      for (; from != setClusters.end() && *from < run.First + run.Count; ++from)
        owner.emplace(*from, folder.Node->FsId);
    }
  }
  auto ownerOf = [&owner](uint32_t cluster) {
    // A cluster no folder claims stands for itself. Folders are known by their first cluster, so
    // its sets are grouped as the contents of a folder starting there.
    const auto found = owner.find(cluster);
    return found == owner.end() ? cluster : found->second;
  };
  std::vector<CNode*> added;
  // Every folder is registered before one is attached, because a parent may come later in this
  // list than its child.
  for (const SFound& folder : folders) {
    folder.Node->ParentFsId = ownerOf(folder.Cluster);
    // A node that was not registered is not in the tree either, so it is deleted here.
    if (FindOrAddFolder(folder.Node) == folder.Node)
      added.push_back(folder.Node);
    else
      delete folder.Node;  // the same folder named twice (a deleted and a present entry)
  }
  for (CNode* folder : added)
    AttachToParent(folder);
  for (const SFound& file : files) {
    file.Node->ParentFsId = ownerOf(file.Cluster);
    AttachToParent(file.Node);
  }
}

// Runs either scan inside one guard, so an exception from reading or memory ends the scan without
// leaving this method. The scan's working maps are cleared on both paths, and the result is the
// gate's KeepRunning.
int CExfat::ScanGuarded(CFoundTree& tree, IMessageSink& window, ERecoveryMode mode) {
  CNode* root = NewVolumeRoot(tree, RootId());
  FolderExtents.clear();
  try {
    if (mode == ERecoveryMode::Formatted)
      SearchEntrySets(window);
    else
      ScanTree(root);
    // Orphans are placed before the overwrite marking, which starts at the root and so needs the
    // tree complete.
    AttachOrphansToLost(0);
    Overwritten.Mark(
        root, [this](uint32_t cluster) { return IsAllocated(cluster).value_or(false); },
        [this](const std::vector<uint32_t>& clusters) { return ClusterOwners(clusters, Gate); });
  } catch (const std::exception& failure) {
    EndScanOn(failure);
  }
  ClearFolderMap();
  FolderExtents.clear();
  return Gate->KeepRunning;
}

// The operation object lives for the whole call, since the scan reaches the gate through the Gate
// member rather than a parameter.
int CExfat::QuickScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) {
  const SOperation operation(*this, gate);
  return ScanGuarded(tree, window, ERecoveryMode::Deleted);
}

int CExfat::AdvancedScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) {
  const SOperation operation(*this, gate);
  return ScanGuarded(tree, window, ERecoveryMode::Formatted);
}

std::unordered_map<uint32_t, std::string> CExfat::ClusterOwners(
    const std::vector<uint32_t>& clusters, CRunGate* gate) const {
  SMapWork work;
  work.Gate = gate;
  return ExfatClusterOwners(Media, BootSector, clusters, work);
}

// Looks up owners on demand for a single item, with no gate to stop the search.
std::string CExfat::OverwrittenBy(const CNode& node) {
  return Overwritten.OwnerOf(node, [this](const std::vector<uint32_t>& clusters) {
    return ClusterOwners(clusters, nullptr);
  });
}

// CopyData and ClustersOf both take their clusters from here, so the places reported are those a
// copy reads.
std::vector<CExfat::SRun> CExfat::CopyRuns(const CNode& node) {
  bool contiguous = false;
  // The live bit is in the mask so that only deleted items match. A live item with a guessed
  // layout is read as clusters in a row, since the bitmap marks its own clusters in use and
  // skipping those would miss its data.
  const bool guessed = (node.Flags & (kNodeGuessedLayout | kNodeLive)) == kNodeGuessedLayout;
  if (guessed && Bitmap.empty()) LoadVolumeLayout();
  return guessed ? FreeClustersFrom(node.FsId, ClustersFor(node.Size, ClusterBytes()))
                 : Clusters(node.FsId, node.Size, (node.Flags & kNodeContiguous) != 0, std::nullopt,
                            contiguous);
}

// Gives the pieces in file order, or none when the runs cannot cover the whole size within the
// device; a partial list is not returned. An empty file also gives none.
std::vector<SItemPiece> CExfat::ClustersOf(const CNode& node) {
  std::vector<SItemPiece> pieces;
  uint64_t remaining = node.Size;
  for (const SRun& run : CopyRuns(node)) {
    if (remaining == 0) break;
    const uint64_t sector = ClusterSector(static_cast<uint32_t>(run.First));
    const uint64_t bytes = std::min<uint64_t>(remaining, run.Count * ClusterBytes());
    const uint64_t sectors = (bytes + Media.BytesPerSector - 1) / Media.BytesPerSector;
    // Written as a subtraction so that the sum of sector and length cannot overflow; the first
    // test keeps the subtraction from wrapping.
    if (sector >= Media.TotalSectors || sectors > Media.TotalSectors - sector) return {};
    pieces.push_back({sector, bytes});
    remaining -= bytes;
  }
  if (remaining != 0) return {};
  return pieces;
}

bool CExfat::CopyData(const CNode& node, IByteSink& sink, CRunGate& gate) {
  const SOperation operation(*this, gate);
  sink.Unread.Clear();
  if (node.Size == 0) return true;
  const std::vector<SRun> runs = CopyRuns(node);
  const uint64_t clusterBytes = ClusterBytes();
  // At least one cluster and at most 16, so the buffer holds a full chunk whatever the cluster
  // size.
  const uint64_t perRead = std::clamp<uint64_t>(kReadBytes / clusterBytes, 1, kCopyClusters);
  std::vector<uint8_t> buffer(perRead * clusterBytes);
  uint64_t written = 0;
  for (const SRun& run : runs) {
    for (uint64_t done = 0; done < run.Count && written < node.Size; done += perRead) {
      if (!gate.Check()) return false;
      const uint64_t clusters = std::min<uint64_t>(perRead, run.Count - done);
      const uint64_t sector = ClusterSector(static_cast<uint32_t>(run.First + done));
      if (sector >= Media.TotalSectors)
        return false;  // short: the clusters run past the volume's end
      const auto bytes = static_cast<uint32_t>(clusters * clusterBytes);
      // Whole clusters are read but only the file's bytes are written: 100000 bytes in a run of
      // four 32 KiB clusters reads 131072 and writes 100000.
      const uint64_t count = std::min<uint64_t>(bytes, node.Size - written);
      if (!CopySectors(buffer.data(), bytes, sector, count, written, sink)) return false;
      written += count;
    }
  }
  // Runs may end before the size is reached, and unreadable places are noted in sink.Unread;
  // either makes the copy count as incomplete although the bytes written so far stay in the sink.
  return written == node.Size && sink.Unread.Empty();
}

}  // namespace ornavel
