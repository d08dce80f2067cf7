// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile volume images: real volumes (mkfs.fat, mkfs.exfat, mkntfs, sfdisk) whose boot sectors,
// MFT records and partition tables are patched to claim far more than the source holds, or to
// name the same clusters and volumes again and again. Reading them costs memory and work in
// proportion to the source, answers Stop, and never counts past its total.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

#include <atomic>
#include <fstream>
#include <map>
#include <set>

#include "app/ScanRun.h"
#include "fs/Exfat.h"
#include "fs/ExfatLayout.h"
#include "fs/FatLayout.h"
#include "fs/NTFS.h"
#include "fs/NtfsLayout.h"
#include "fs/PartitionLayout.h"
#include "fs/SpaceMap.h"
#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"
#include "tests/FaultySource.h"
#include "tests/NtfsFixtures.h"
#include "tests/VolumeTestSupport.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORNAVEL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORNAVEL_ASAN 1
#endif
#ifdef ORNAVEL_ASAN
// The sanitizer runtime's allocation hooks (sanitizer/allocator_interface.h, which GCC does not
// ship).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace ornavel::test {
namespace {

// --- running under a memory cap -----------------------------------------------------------------

#ifdef ORNAVEL_ASAN
size_t LargestAllowed = 0;
void RefuseLargeAllocation(const volatile void*, size_t size) {
  if (size > LargestAllowed) _exit(86);
}
#endif

uint64_t AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  uint64_t kib = 0;
  while (status >> key)
    if (key == "VmSize:" && status >> kib) break;
  return kib * 1024;
}

// How work ended in a child whose address space may grow only by extraBytes: its exit status
// (0 when work returned true), or the signal that ended it (an uncaught std::bad_alloc aborts).
struct SCappedRun {
  bool Exited = false;
  int Status = -1;
  int Signal = 0;
  bool Passed() const { return Exited && Status == 0; }
};

constexpr int kOutOfMemory = 3;

std::ostream& operator<<(std::ostream& out, const SCappedRun& run) {
  if (run.Exited && run.Status == kOutOfMemory) return out << "std::bad_alloc";
  return run.Exited ? out << "exit status " << run.Status : out << "signal " << run.Signal;
}

SCappedRun RunWithMemoryCap(uint64_t extraBytes, const std::function<bool()>& work) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
#ifdef ORNAVEL_ASAN
    // The sanitizer reserves terabytes of address space: each allocation is checked instead.
    LargestAllowed = extraBytes;
    __sanitizer_install_malloc_and_free_hooks(RefuseLargeAllocation, nullptr);
#else
    const rlimit cap{AddressSpaceBytes() + extraBytes, AddressSpaceBytes() + extraBytes};
    setrlimit(RLIMIT_AS, &cap);
#endif
    // The child must end here whatever happens: the test framework is the parent's.
    try {
      _exit(work() ? 0 : 1);
    } catch (const std::bad_alloc&) {
      _exit(kOutOfMemory);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  SCappedRun run;
  run.Exited = WIFEXITED(status);
  run.Status = run.Exited ? WEXITSTATUS(status) : -1;
  run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

constexpr uint64_t kMemoryCap = uint64_t{128} << 20;
// Mapping a 16 MiB volume needs far less.
constexpr uint64_t kSmallVolumeCap = uint64_t{64} << 20;

// --- images -------------------------------------------------------------------------------------

void Shell(const std::string& command) {
  std::string output;
  const int status = RunCommand(command + " 2>&1", output);
  ASSERT_EQ(status, 0) << command << ": " << output;
}

std::vector<uint8_t> ReadAt(const fs::path& path, uint64_t offset, size_t length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> bytes(length);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  return bytes;
}

// Writes a field of a structure that begins at a byte of the image.
template <typename T, EByteOrder Order>
void Patch(const fs::path& path, uint64_t structure, SField<T, Order> field, uint64_t value) {
  std::vector<uint8_t> bytes(field.Size);
  for (size_t i = 0; i < field.Size; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  PatchFile(path, structure + field.Offset, bytes);
}

template <typename T, EByteOrder Order>
uint64_t Field(const fs::path& path, uint64_t structure, SField<T, Order> field) {
  const auto bytes = ReadAt(path, structure, field.Offset + field.Size);
  return CByteReader(bytes).Get(field);
}

// An image file opened as Recover Advanced opens its source, counting what is asked of it.
std::unique_ptr<CFaultySource> OpenImage(const fs::path& image) {
  auto source = std::make_unique<CFaultySource>();
  EXPECT_TRUE(source->Open(image.string(), ESourceKind::ImageFile)) << image;
  return source;
}

uint64_t SectorsAsked(CFaultySource& source) {
  uint64_t sectors = 0;
  for (const auto& [first, count] : source.TakeRequests())
    sectors += count;
  return sectors;
}

// The map's line for the volume at sector 0, which says whether its allocation was read.
bool AllocationReadAtSectorZero(const CSpaceMap& map, const char* fileSystem) {
  const std::string read = std::string(fileSystem) + " volume at sector 0: ";
  for (const std::string& note : map.Notes())
    if (note.starts_with(read) && note.ends_with(" clusters free")) return true;
  return false;
}

// NTFS: the place of MFT record 0 and its size, from the boot sector.
struct SMftPlace {
  uint64_t Record0 = 0;
  uint32_t RecordBytes = 0;
  uint64_t ClusterBytes = 0;
};

SMftPlace MftPlace(const fs::path& image) {
  using namespace ntfs;
  const auto boot = ReadAt(image, 0, boot::kSize);
  const CByteReader b(boot);
  SMftPlace place;
  place.ClusterBytes = uint64_t{b.Get(boot::BytesPerSector)} * b.Get(boot::SectorsPerCluster);
  const auto size = static_cast<int8_t>(b.Get(boot::MftRecordSize));
  place.RecordBytes = static_cast<uint32_t>(size < 0 ? 1u << -size : size * place.ClusterBytes);
  place.Record0 = b.Get(boot::MftCluster) * place.ClusterBytes;
  return place;
}

// The offset in record 0 of its unnamed $DATA attribute; the record's fixups left as they are,
// so the patched field must not lie in the last two bytes of a sector.
size_t MftDataAttribute(const fs::path& image, const SMftPlace& place) {
  auto record = ReadAt(image, place.Record0, place.RecordBytes);
  const std::vector<uint8_t> raw = record;
  EXPECT_TRUE(ntfs::CheckFileRecord(record, ntfs::kFixupStride));
  for (const ntfs::CAttribute& attribute : ntfs::Attributes(record))
    if (attribute.Type() == ntfs::kData && !attribute.IsNamed() && !attribute.IsResident())
      return static_cast<size_t>(attribute.Bytes.data() - record.data());
  ADD_FAILURE() << "no $DATA in MFT record 0 of " << image;
  return 0;
}

fs::path MakeNtfs(const CTempDir& dir, const char* name) {
  const fs::path image = dir.Path / name;
  Shell("truncate -s 16M " + Quoted(image));
  Shell("mkntfs -F -q -Q -c 4096 " + Quoted(image));
  return image;
}

#define REQUIRE_TOOL(tool) REQUIRE_TOOLS("the hostile volumes are made from real ones", tool)

// --- a claimed MFT or volume far larger than the source -----------------------------------------

TEST(HostileVolume, NtfsClaimingAHugeMftOrVolumeIsMappedWithinTheSourcesSize) {
  REQUIRE_TOOL("mkntfs");
  CTempDir dir;
  const fs::path hugeMft = MakeNtfs(dir, "huge-mft.img");
  const SMftPlace place = MftPlace(hugeMft);
  const size_t data = MftDataAttribute(hugeMft, place);
  ASSERT_LT((data + ntfs::nonresident::RealSize.Offset) % ntfs::kFixupStride, 504u);
  Patch(hugeMft, place.Record0 + data, ntfs::nonresident::RealSize, uint64_t{4} << 30);

  const fs::path hugeVolume = MakeNtfs(dir, "huge-volume.img");
  Patch(hugeVolume, 0, ntfs::boot::TotalSectors, uint64_t{1} << 48);

  for (const fs::path& image : {hugeMft, hugeVolume}) {
    SCOPED_TRACE(image.filename());
    const SCappedRun run = RunWithMemoryCap(kSmallVolumeCap, [&] {
      auto source = OpenImage(image);
      CSpaceMap map;
      map.Read(*source, source->TotalSectors);
      return AllocationReadAtSectorZero(map, "NTFS");
    });
    EXPECT_TRUE(run.Passed()) << run;
  }
}

// A 512-byte boot sector can claim a FAT of a gigabyte (FAT32) or 16 GiB (exFAT) on an image
// that is sparse, so the claim lies inside the source.
TEST(HostileVolume, HugeFatsAreReadInPiecesAndOnlyAsFarAsTheSourceHoldsClusters) {
  REQUIRE_TOOL("mkfs.fat");
  REQUIRE_TOOL("mkfs.exfat");
  CTempDir dir;
  using namespace fat;
  // FAT32 of one-sector clusters over 40 million sectors: the FAT grows to 160 MB to hold them.
  const fs::path fat32 = dir.Path / "fat32.img";
  constexpr uint64_t kTotal = 40'000'000;
  Shell("truncate -s " + std::to_string(kTotal * 512) + " " + Quoted(fat32));
  Shell("mkfs.fat -F 32 -S 512 " + Quoted(fat32));
  const uint64_t reserved = Field(fat32, 0, boot::ReservedSectors);
  const uint64_t fatSectors = ((kTotal - reserved) * 4 + 519) / 520 + 1;
  Patch(fat32, 0, boot::SectorsPerCluster, 1);
  Patch(fat32, 0, boot32::SectorsPerFat32, fatSectors);
  Patch(fat32, 0, boot::TotalSectors32, kTotal);

  // exFAT claiming four thousand million clusters and the FAT for them.
  const fs::path exfatImage = dir.Path / "exfat.img";
  Shell("truncate -s 20G " + Quoted(exfatImage));
  Shell("mkfs.exfat " + Quoted(exfatImage));
  constexpr uint64_t kClaimed = 0xFFFFFFF0;
  Patch(exfatImage, 0, exfat::boot::ClusterCount, kClaimed);
  Patch(exfatImage, 0, exfat::boot::FatLength, (kClaimed + 2) * 4 / 512 + 1);

  struct SCase {
    const fs::path& Image;
    const char* FileSystem;
  };
  for (const SCase& c : {SCase{fat32, "FAT32"}, SCase{exfatImage, "exFAT"}}) {
    SCOPED_TRACE(c.FileSystem);
    const SCappedRun run = RunWithMemoryCap(kMemoryCap, [&] {
      auto source = OpenImage(c.Image);
      CSpaceMap map;
      map.Read(*source, source->TotalSectors);
      return AllocationReadAtSectorZero(map, c.FileSystem);
    });
    EXPECT_TRUE(run.Passed()) << run;
  }
}

// --- the same clusters named again and again ----------------------------------------------------

// Appends a mapping pair: length clusters starting delta clusters from the previous run.
void AppendRun(std::vector<uint8_t>& pairs, uint64_t length, int64_t delta) {
  auto widthOf = [](uint64_t value, bool isSigned) {
    size_t width = 1;
    while (width < 8) {
      const int64_t top = int64_t{1} << (8 * width - 1);
      if (isSigned ? (static_cast<int64_t>(value) >= -top && static_cast<int64_t>(value) < top)
                   : value < (uint64_t{1} << (8 * width)))
        break;
      ++width;
    }
    return width;
  };
  const size_t lengthBytes = widthOf(length, false);
  const size_t offsetBytes = widthOf(static_cast<uint64_t>(delta), true);
  pairs.push_back(static_cast<uint8_t>(offsetBytes << 4 | lengthBytes));
  for (size_t i = 0; i < lengthBytes; ++i)
    pairs.push_back(static_cast<uint8_t>(length >> (8 * i)));
  for (size_t i = 0; i < offsetBytes; ++i)
    pairs.push_back(static_cast<uint8_t>(static_cast<uint64_t>(delta) >> (8 * i)));
}

// Rewrites the MFT's own runs in record 0: its runs as they are, then extra, each after the room
// the attribute has for mapping pairs is checked.
void RewriteMftRuns(const fs::path& image,
                    const std::function<void(CRunList&, std::vector<uint8_t>&)>& extra) {
  const SMftPlace place = MftPlace(image);
  const size_t at = MftDataAttribute(image, place);
  auto record = ReadAt(image, place.Record0, place.RecordBytes);
  ASSERT_TRUE(ntfs::CheckFileRecord(record, ntfs::kFixupStride));
  const ntfs::CAttribute data(std::span<const uint8_t>(record).subspan(
      at, CByteReader(record).Get(ntfs::attribute::Length, at)));
  CRunList runs;
  DecodeRuns(data.Bytes, data.RunsOffset(), runs);
  ASSERT_FALSE(runs.empty());
  std::vector<uint8_t> pairs;
  uint64_t previous = 0;
  for (const SRun& run : runs) {
    AppendRun(pairs, run.Length, static_cast<int64_t>(run.Start - previous));
    previous = run.Start;
  }
  extra(runs, pairs);
  const size_t room = data.Bytes.size() - data.RunsOffset();
  ASSERT_LE(pairs.size(), room) << "MFT record 0 has no room for the extra runs";
  const size_t from = at + data.RunsOffset();
  ASSERT_LT(from + room, ntfs::kFixupStride - 2) << "the runs cross a sector's fixup";
  pairs.resize(room, 0);
  PatchFile(image, place.Record0 + from, pairs);
}

struct SMftScan {
  std::map<std::string, int> Listed;  // path to the times it is listed
  std::vector<SScanProgress> Progress;
  SRefusedRuns Refused;
};

SMftScan ScanDeleted(const fs::path& image) {
  CNTFS reader;
  SMftScan scan;
  EXPECT_EQ(reader.OpenVolume(image.string()), 1);
  EXPECT_EQ(reader.ReadBootSector(), 1);
  CRunGate gate;
  gate.KeepRunning = 1;
  CRecordingSink sink;
  CFoundTree tree;
  reader.LoadVolumeLayoutUnder(gate);
  reader.QuickScan(tree, sink, gate);
  if (tree.Root())
    ForEachBelow(tree.Root(), [&scan](CNode* node) {
      if (!node->IsFolder()) ++scan.Listed[PathOf(node)];
    });
  scan.Progress = sink.Of<SScanProgress>();
  scan.Refused = reader.RefusedMftRuns;
  reader.Close();
  return scan;
}

TEST(HostileVolume, MftRunsThatOverlapOrLeaveTheVolumeAreRefused) {
  REQUIRE_NTFS_FIXTURES();
  CTempDir dir;
  const fs::path original = NtfsFixtureDir() / "ntfs4k.img";
  const SMftScan sound = ScanDeleted(original);
  ASSERT_TRUE(sound.Listed.count("Old/Inner/old2.jpg")) << "the fixture lost its deleted file";

  // The MFT's last run named once more, from the same cluster; and a run that ends far past the
  // volume's end (the record has room for a short one only).
  const fs::path overlapping = dir.Path / "overlapping.img";
  const fs::path leaving = dir.Path / "leaving.img";
  fs::copy_file(original, overlapping);
  fs::copy_file(original, leaving);
  RewriteMftRuns(overlapping, [](CRunList& runs, std::vector<uint8_t>& pairs) {
    AppendRun(pairs, runs.back().Length, 0);
  });
  RewriteMftRuns(leaving,
                 [](CRunList&, std::vector<uint8_t>& pairs) { AppendRun(pairs, 200, 30000); });

  for (const fs::path& image : {overlapping, leaving}) {
    SCOPED_TRACE(image.filename());
    const SMftScan scan = ScanDeleted(image);
    // Every file once, as on the sound volume.
    EXPECT_EQ(scan.Listed, sound.Listed);
    EXPECT_EQ(scan.Refused.Count, 1u);
    EXPECT_EQ(scan.Refused.LeavesVolume, image == leaving);
    ASSERT_FALSE(scan.Progress.empty());
    for (const SScanProgress& progress : scan.Progress)
      EXPECT_LE(progress.Done, progress.Total);
  }
}

// exFAT: 40,000 deleted entry sets naming one long FAT chain on a 16 MiB volume.
TEST(HostileVolume, ExfatSetsSharingAChainWalkItOnce) {
  REQUIRE_TOOL("mkfs.exfat");
  CTempDir dir;
  const fs::path image = dir.Path / "sets.img";
  Shell("truncate -s 16M " + Quoted(image));
  Shell("mkfs.exfat -c 512 " + Quoted(image));
  const auto region = ReadAt(image, 0, 12 * 512);
  const auto boot = CheckExfatBootRegion(CByteReader(region));
  ASSERT_TRUE(boot);
  ASSERT_EQ(boot->SectorShift, 9u);
  ASSERT_EQ(boot->ClusterShift, 0u);
  constexpr uint32_t kSets = 40'000;
  constexpr uint32_t kSetEntries = 3;  // File, Stream Extension, File Name
  const uint64_t folderBytes = uint64_t{kSets} * kSetEntries * exfat::entry::kSize;
  const auto folderClusters = static_cast<uint32_t>(folderBytes / 512 + 1);
  // The folder's clusters come first; the chain the sets name fills the rest of the heap.
  const uint32_t folderFirst = 100;
  const uint32_t chainFirst = folderFirst + folderClusters;
  const uint32_t chainLast = boot->ClusterCount + 1;
  const uint64_t chainClusters = chainLast - chainFirst + 1;
  auto clusterByte = [&](uint32_t cluster) {
    return (uint64_t{boot->ClusterHeapOffset} + cluster - 2) * 512;
  };

  std::vector<uint8_t> fat(uint64_t{chainLast + 1} * 4);
  for (uint32_t c = chainFirst; c <= chainLast; ++c) {
    const uint32_t next = c == chainLast ? 0xFFFFFFFF : c + 1;
    for (int i = 0; i < 4; ++i)
      fat[uint64_t{c} * 4 + i] = static_cast<uint8_t>(next >> (8 * i));
  }
  const auto head = ReadAt(image, uint64_t{boot->FatOffset} * 512, chainFirst * 4);
  std::copy(head.begin(), head.end(), fat.begin());
  PatchFile(image, uint64_t{boot->FatOffset} * 512, fat);

  // An entry set's checksum, counting each entry's in-use bit as set.
  auto checksum = [](std::vector<uint8_t>& set) {
    uint16_t sum = 0;
    for (size_t i = 0; i < set.size(); ++i) {
      if (i == exfat::file::SetChecksum.Offset || i == exfat::file::SetChecksum.Offset + 1)
        continue;
      const uint8_t byte = i % 32 == 0 ? set[i] | exfat::entry::kInUse : set[i];
      sum = static_cast<uint16_t>(((sum & 1) ? 0x8000u : 0u) + (sum >> 1) + byte);
    }
    set[exfat::file::SetChecksum.Offset] = static_cast<uint8_t>(sum);
    set[exfat::file::SetChecksum.Offset + 1] = static_cast<uint8_t>(sum >> 8);
  };
  auto put = [](std::vector<uint8_t>& bytes, size_t at, auto field, uint64_t value) {
    for (size_t i = 0; i < field.Size; ++i)
      bytes[at + field.Offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  auto makeSet = [&](bool inUse, bool folder, const std::string& name, uint32_t first,
                     uint64_t length, bool noFatChain) {
    std::vector<uint8_t> set(kSetEntries * 32, 0);
    const uint8_t used = inUse ? exfat::entry::kInUse : 0;
    set[0] = (exfat::entry::kFile & ~exfat::entry::kInUse) | used;
    put(set, 0, exfat::file::SecondaryCount, kSetEntries - 1);
    put(set, 0, exfat::file::FileAttributes, folder ? exfat::file::kDirectory : 0);
    set[32] = (exfat::entry::kStreamExtension & ~exfat::entry::kInUse) | used;
    put(set, 32, exfat::stream::GeneralSecondaryFlags,
        1 | (noFatChain ? exfat::stream::kNoFatChain : 0));
    put(set, 32, exfat::stream::NameLength, name.size());
    put(set, 32, exfat::stream::FirstCluster, first);
    put(set, 32, exfat::stream::DataLength, length);
    set[64] = (exfat::entry::kFileName & ~exfat::entry::kInUse) | used;
    for (size_t i = 0; i < name.size(); ++i)
      set[64 + exfat::name::FileName.Offset + 2 * i] = static_cast<uint8_t>(name[i]);
    checksum(set);
    return set;
  };

  std::vector<uint8_t> folder;
  folder.reserve(folderClusters * 512);
  for (uint32_t i = 0; i < kSets; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%u.jpg", i % 100000);
    const auto set = makeSet(false, false, name, chainFirst, chainClusters * 512, false);
    folder.insert(folder.end(), set.begin(), set.end());
  }
  folder.resize(uint64_t{folderClusters} * 512, 0);
  PatchFile(image, clusterByte(folderFirst), folder);
  // The folder in the root, after the entries mkfs.exfat wrote there.
  const auto root = ReadAt(image, clusterByte(boot->RootCluster), 512);
  size_t end = 0;
  while (end < root.size() && root[end] != exfat::entry::kEndOfFolder)
    end += 32;
  ASSERT_LE(end + kSetEntries * 32, root.size());
  PatchFile(image, clusterByte(boot->RootCluster) + end,
            makeSet(true, true, "Many", folderFirst, uint64_t{folderClusters} * 512, true));
  // The folder's clusters in use; the chain's are free, as a deleted file's are.
  const auto bitmapEntry = [&] {
    for (size_t at = 0; at < end; at += 32)
      if (root[at] == exfat::entry::kAllocationBitmap) return at;
    return size_t{0};
  }();
  ASSERT_NE(bitmapEntry, 0u);
  const uint64_t bitmapByte =
      clusterByte(CByteReader(root).Get(exfat::bitmap::FirstCluster, bitmapEntry));
  auto bitmap = ReadAt(image, bitmapByte, (boot->ClusterCount + 7) / 8);
  for (uint32_t c = folderFirst; c < folderFirst + folderClusters; ++c)
    bitmap[(c - 2) / 8] |= static_cast<uint8_t>(1 << ((c - 2) % 8));
  PatchFile(image, bitmapByte, bitmap);

  // Reads go through the system's read calls, which the kernel counts for the process.
  auto readCalls = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
      if (key == "syscr:") return value;
    return uint64_t{0};
  };
  CExfat reader;
  ASSERT_EQ(reader.OpenVolume(image.string()), 1);
  ASSERT_EQ(reader.ReadBootSector(), 1);
  CRunGate gate;
  gate.KeepRunning = 1;
  ASSERT_EQ(reader.LoadVolumeLayoutUnder(gate), 1);
  ASSERT_FALSE(reader.Bitmap.empty());
  CRecordingSink sink;
  CFoundTree tree;
  const uint64_t before = readCalls();
  reader.QuickScan(tree, sink, gate);
  const uint64_t calls = readCalls() - before;
  size_t sets = 0;
  ForEachBelow(tree.Root(), [&sets](CNode* node) {
    if (node->IsFolder()) return;
    ++sets;
    // The chain holds: as long as the size needs, every cluster free.
    EXPECT_EQ(node->Flags & (kNodeContiguous | kNodeGuessedLayout), 0) << node->Name;
  });
  EXPECT_EQ(sets, kSets);
  // The folder's clusters and the chain's FAT sectors, each read a few times at most; each set
  // walking the chain again reads its FAT sectors again, 40,000 times over.
  const uint64_t fatSectors = chainClusters * 4 / 512 + 1;
  EXPECT_LT(calls, 4 * (folderClusters + fatSectors)) << calls << " read calls";
  reader.Close();
}

// --- a partition table naming one volume a thousand times ---------------------------------------

fs::path MakeGptWithRepeatedEntries(const CTempDir& dir, const char* name, uint32_t entries) {
  const fs::path volume = dir.Path / "volume.img";
  if (!fs::exists(volume)) {
    Shell("truncate -s 48M " + Quoted(volume));
    Shell("mkfs.fat -F 32 -s 1 -S 512 " + Quoted(volume));
  }
  const fs::path disk = dir.Path / name;
  Shell("truncate -s 64M " + Quoted(disk));
  Shell(
      "printf 'label: gpt\\ntable-length: 1024\\nstart=2048, size=98304, type=linux\\n' | sfdisk "
      "-q " +
      Quoted(disk));
  Shell("dd if=" + Quoted(volume) + " of=" + Quoted(disk) +
        " bs=512 seek=2048 conv=notrunc status=none");
  using namespace partition;
  const uint64_t entriesAt = Field(disk, 512, gpt::EntriesLba) * 512;
  const uint64_t size = Field(disk, 512, gpt::EntrySize);
  EXPECT_EQ(Field(disk, 512, gpt::EntryCount), 1024u);
  const auto first = ReadAt(disk, entriesAt, size);
  for (uint32_t i = 1; i < entries; ++i)
    PatchFile(disk, entriesAt + i * size, first);
  return disk;
}

TEST(HostileVolume, AVolumeNamedByEveryGptEntryIsMappedOnce) {
  REQUIRE_TOOL("mkfs.fat");
  REQUIRE_TOOL("sfdisk");
  CTempDir dir;
  const fs::path once = MakeGptWithRepeatedEntries(dir, "once.img", 1);
  const fs::path repeated = MakeGptWithRepeatedEntries(dir, "repeated.img", 1024);
  auto sectorsFor = [](const fs::path& image, CSpaceMap& map) {
    auto source = OpenImage(image);
    source->TakeRequests();
    map.Read(*source, source->TotalSectors);
    return SectorsAsked(*source);
  };
  CSpaceMap single;
  CSpaceMap many;
  const uint64_t sectorsOnce = sectorsFor(once, single);
  const uint64_t sectorsRepeated = sectorsFor(repeated, many);
  // The entry array is all the more it reads.
  EXPECT_LE(sectorsRepeated, sectorsOnce + 256) << sectorsOnce;
  EXPECT_EQ(many.FreeSectors().List().size(), single.FreeSectors().List().size());
  EXPECT_EQ(many.FreeSectors().SectorCount(), single.FreeSectors().SectorCount());
  EXPECT_EQ(many.CarvedWhole(), 0u);
}

// Stop during the map of a Recover Advanced limited to free space: the map answers it at its next
// piece, and its progress has moved on before.
TEST(HostileVolume, TheFreeSpaceMapAnswersStopAndReportsProgress) {
  REQUIRE_TOOL("mkfs.fat");
  REQUIRE_TOOL("sfdisk");
  CTempDir dir;
  const fs::path disk = MakeGptWithRepeatedEntries(dir, "repeated.img", 1024);
  CLogCapture log;
  CRecovery recovery(log.Log);
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = disk.string();
  recovery.FreeSpaceOnly = true;
  std::string unknown;
  recovery.Scanners = BuildScanners(*SelectTypes("jpg", unknown), log.Log);
  auto source = OpenImage(disk);
  CFaultySource& counted = *source;
  recovery.Source = std::move(source);
  CRecordingSink sink;
  CScriptedPrompter prompter;
  CScanRun run(recovery, sink, prompter);
  run.MatchThreads = 1;
  run.CheckThreads = 0;
  // The volume's FAT begins 32 sectors into it; the stop comes with its first read.
  const uint64_t fatFirst = 2048 + 32;
  std::atomic<int> percentAtStop{-1};
  std::atomic<bool> stopped{false};
  counted.OnRead = [&](uint64_t sector) {
    if (!stopped && sector >= fatFirst) {
      percentAtStop = run.Percent();
      stopped = true;
      run.Gate().KeepRunning = 0;
    }
  };
  RunToEnd(run, sink);
  ASSERT_TRUE(stopped) << "the map never read the FAT";
  size_t afterStop = 0;
  bool past = false;
  for (const auto& [first, count] : counted.TakeRequests()) {
    if (past) ++afterStop;
    past = past || first >= fatFirst;
  }
  EXPECT_LE(afterStop, 2u);
  EXPECT_GT(percentAtStop, 0);
  EXPECT_LE(percentAtStop, 100);
  EXPECT_TRUE(recovery.Space && recovery.Space->Stopped());
}

}  // namespace
}  // namespace ornavel::test
