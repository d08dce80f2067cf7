// SPDX-License-Identifier: GPL-3.0-or-later
// Volumes whose places no longer say what they are: a disk whose partition table and the
// volume's own boot sector are both wiped (found through the backup boot sector), FAT12 chains that
// loop, and volumes that claim more than the source holds (a cut image, a partition past the
// disk's end). Volumes are made by mkfs.fat, mkfs.exfat and mkntfs, disks by sfdisk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fs/DiskVolumes.h"
#include "fs/FatLayout.h"
#include "fs/FatVolume.h"
#include "fs/FileSystemTable.h"
#include "fs/SpaceMap.h"
#include "platform/ByteReader.h"
#include "tests/CliSupport.h"
#include "tests/VolumeTestSupport.h"

namespace ornavel::test {
namespace {

const std::string kMtools = "MTOOLS_SKIP_CHECK=1 ";

void ZeroSector(const fs::path& image, uint64_t sector) {
  PatchFile(image, sector * 512, std::vector<uint8_t>(512, 0));
}

// Bytes that differ in every piece, so a cluster read from the wrong place shows.
std::string Payload(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

// Copies file into the FAT volume image at path, as mtools writes it.
bool PutFile(const fs::path& image, const fs::path& dir, const std::string& path, size_t bytes) {
  const fs::path source = dir / "payload";
  const std::string payload = Payload(bytes);
  std::ofstream(source, std::ios::binary).write(payload.data(), std::streamsize(payload.size()));
  return std::system((kMtools + "mcopy -i " + Quoted(image) + " " + Quoted(source) + " " +
                      Quoted("::/" + path))
                         .c_str()) == 0;
}

// An MBR disk image of 48 MiB whose one partition, from sector 2048 to the end, holds the volume
// mkfs made; then sector 0 and the volume's first sector are zeroed.
struct SLostCase {
  const char* FileSystem;
  const char* Mkfs;         // "IMG" stands for the volume image
  uint64_t BackupSector;    // on the disk, in 512-byte sectors
  const char* BackupPlace;  // as the file-system table names it
};

TEST(LostVolume, AWipedTableAndBootSectorAreFoundThroughTheBackupBootSector) {
  REQUIRE_TOOLS("the disks are made by them", "sfdisk", "mkfs.fat", "mkfs.exfat", "mkntfs", "mcopy",
                "mdel");
  constexpr uint64_t kDiskBytes = 48 << 20;
  constexpr uint64_t kFirst = 2048;
  const SLostCase cases[] = {
      {"FAT32", "mkfs.fat -F 32 -s 1 -n LOST IMG", kFirst + 6, "sector 6"},
      {"exFAT", "mkfs.exfat IMG", kFirst + 12, "sector 12"},
      {"NTFS", "mkntfs -F -q -Q IMG", kDiskBytes / 512 - 1, "the last sector"},
  };
  for (const SLostCase& c : cases) {
    SCOPED_TRACE(c.FileSystem);
    CTempDir dir;
    const fs::path volume = dir.Path / "volume.img";
    const fs::path disk = dir.Path / "disk.img";
    std::string mkfs = c.Mkfs;
    mkfs.replace(mkfs.find("IMG"), 3, Quoted(volume));
    ASSERT_EQ(std::system(("truncate -s " + std::to_string(kDiskBytes - kFirst * 512) + " " +
                           Quoted(volume) + " && " + mkfs + " >/dev/null 2>&1")
                              .c_str()),
              0);
    const bool fat = std::string(c.FileSystem) == "FAT32";
    if (fat) {  // a photo, deleted, for Recover Deleted to find
      ASSERT_TRUE(PutFile(volume, dir.Path, "a gone photo.jpg", 50000));
      ASSERT_EQ(
          std::system((kMtools + "mdel -i " + Quoted(volume) + " '::/a gone photo.jpg'").c_str()),
          0);
    }
    ASSERT_EQ(std::system(("truncate -s " + std::to_string(kDiskBytes) + " " + Quoted(disk) +
                           " && printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk -q " +
                           Quoted(disk) + " >/dev/null && dd if=" + Quoted(volume) +
                           " of=" + Quoted(disk) + " bs=512 seek=2048 conv=notrunc status=none")
                              .c_str()),
              0);
    ZeroSector(disk, 0);
    ZeroSector(disk, kFirst);

    const std::vector<SDiskVolume> lost = FindLostVolumes(disk.string());
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].FileSystem, c.FileSystem);
    EXPECT_EQ(lost[0].Partition.FirstByte, kFirst * 512);
    EXPECT_NE(lost[0].Found.find(
                  " lies at sector 2048, found by its backup boot sector at sector " +
                  std::to_string(c.BackupSector) + " (" + c.BackupPlace + "; the first is gone)"),
              std::string::npos)
        << lost[0].Found;

    const int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const SOpenResult opened =
        OpenVolumeReader(fd, disk.string(), lost[0].Partition.FirstByte, lost[0].Partition.Bytes);
    close(fd);
    ASSERT_TRUE(opened.Opened()) << opened.Reason;
    EXPECT_TRUE(opened.FromBackup);

    if (fat) {
      const SCommandResult listed =
          RunCli("recover --mode deleted --list --types jpg --source " + Quoted(disk));
      EXPECT_EQ(listed.Status, 0) << listed.Output;
      EXPECT_NE(listed.Output.find("has no partition table; " + lost[0].Found), std::string::npos)
          << listed.Output;
      EXPECT_NE(listed.Output.find("a gone photo.jpg"), std::string::npos) << listed.Output;
    }
  }
}

// Sets FAT12 entry cluster to value in both FATs of the volume image.
void SetFat12Entry(const fs::path& image, uint32_t cluster, uint32_t value) {
  const std::vector<uint8_t> bytes = ReadFile(image);
  const CByteReader boot(bytes.data(), fat::boot::kSize);
  const uint64_t sectorBytes = boot.Get(fat::boot::BytesPerSector);
  const uint64_t fatBytes = boot.Get(fat::boot::SectorsPerFat16) * sectorBytes;
  const uint64_t at = fat::table::EntryByte(12, cluster);
  for (uint64_t copy = 0; copy < 2; ++copy) {
    const uint64_t place =
        boot.Get(fat::boot::ReservedSectors) * sectorBytes + copy * fatBytes + at;
    uint16_t pair = static_cast<uint16_t>(bytes[place] | (bytes[place + 1] << 8));
    pair = cluster % 2 != 0 ? static_cast<uint16_t>((pair & 0x000F) | (value << 4))
                            : static_cast<uint16_t>((pair & 0xF000) | value);
    PatchFile(image, place, {static_cast<uint8_t>(pair), static_cast<uint8_t>(pair >> 8)});
  }
}

class HostileFat12 : public CVolumeTest {
 protected:
  // A FAT12 volume of kib KiB made with options, holding PHOTO.JPG (40 sectors) and AFTER.JPG.
  fs::path Make(const char* options, int kib) {
    const fs::path image = Dir.Path / "fat12.img";
    fs::remove(image);
    EXPECT_EQ(std::system(("mkfs.fat -C -F 12 " + std::string(options) + " " + Quoted(image) + " " +
                           std::to_string(kib) + " >/dev/null")
                              .c_str()),
              0);
    EXPECT_TRUE(PutFile(image, Dir.Path, "PHOTO.JPG", 40 * 512));
    EXPECT_TRUE(PutFile(image, Dir.Path, "AFTER.JPG", 3 * 512));
    return image;
  }
  CTempDir Dir;
};

// Chains that loop or leave the volume end where they turn: the scan lists the photo once, the
// chain never repeats a cluster, the copy ends (the clusters that follow the first on disk, which
// are the photo's), and the free-space map's walk ends too.
TEST_F(HostileFat12, ChainsThatLoopOrLeaveTheVolumeStayBounded) {
  REQUIRE_TOOLS("the volume is made by them", "mkfs.fat", "mcopy");
  struct SCase {
    const char* Name;
    uint32_t At;  // the photo's cluster, counted from its first, whose entry is set
    uint32_t To;  // the same, or a cluster number when Absolute
    bool Absolute;
  } const cases[] = {
      {"the first cluster leads to itself", 0, 0, false},
      {"the tenth leads back to the first", 9, 0, false},
      {"the last leads back to the fifth", 39, 4, false},
      {"the tenth leads past the volume's clusters", 9, 0xFEF, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path image = Make("-s 1", 2048);  // 512-byte clusters: a FAT of 12 sectors
    auto reader = MakeReader("FAT12");
    ASSERT_EQ(reader->OpenVolume(image), 1);
    ASSERT_EQ(reader->ReadBootSector(), 1);
    reader->QuickScan(Tree, Sink, Gate);
    const CNode* photo = FindPath("PHOTO.JPG");
    ASSERT_TRUE(photo);
    const uint32_t first = photo->FsId;
    reader->Close();
    Tree.Reset();

    SetFat12Entry(image, first + c.At, c.Absolute ? c.To : first + c.To);
    ASSERT_EQ(reader->OpenVolume(image), 1);
    ASSERT_EQ(reader->ReadBootSector(), 1);
    reader->QuickScan(Tree, Sink, Gate);
    size_t listed = 0;
    ForEachBelow(Root(), [&](CNode* node) { listed += node->Name == "PHOTO.JPG"; });
    EXPECT_EQ(listed, 1u);
    auto& fat = dynamic_cast<CFatVolume&>(*reader);
    const std::vector<uint32_t> chain = fat.BuildChain(first);
    EXPECT_EQ(chain.size(), c.At + 1);
    EXPECT_TRUE(ExtractedBytes(*reader, FindPath("PHOTO.JPG")) == Payload(40 * 512));

    CPhysicalDisk source;
    ASSERT_TRUE(source.Open(image.string(), ESourceKind::ImageFile));
    CSpaceMap map;
    ASSERT_TRUE(map.Read(source, source.TotalSectors));
    EXPECT_EQ(map.Describe(fat.ClusterSector(first)), "inside live file PHOTO.JPG");
    reader->Close();
    Tree.Reset();
  }
}

// A boot sector that claims more than the source holds: an image cut short, and a partition whose
// table entry runs past the disk's end. The photo wholly inside copies whole; the one whose
// clusters lie past the end is not reported whole (zeros stand in for nothing).
TEST_F(HostileFat12, AVolumeClaimingMoreThanTheSourceHoldsCopiesOnlyWhatIsThere) {
  REQUIRE_TOOLS("the volume is made by them", "mkfs.fat", "mcopy", "sfdisk");
  const fs::path image = Make("", 16384);
  ASSERT_TRUE(PutFile(image, Dir.Path, "BIG.JPG", 3 << 20));  // to beyond the first 2 MiB
  const fs::path cut = Dir.Path / "cut.img";
  fs::copy_file(image, cut);
  fs::resize_file(cut, 2 << 20);
  const fs::path disk = Dir.Path / "disk.img";
  ASSERT_EQ(
      std::system(("truncate -s 17M " + Quoted(disk) +
                   " && printf 'label: dos\\nstart=2048, size=32768, type=1\\n' | sfdisk "
                   "-q " +
                   Quoted(disk) + " >/dev/null && dd if=" + Quoted(image) + " of=" + Quoted(disk) +
                   " bs=512 seek=2048 conv=notrunc status=none && truncate "
                   "-s 3M " +
                   Quoted(disk))
                      .c_str()),
      0);
  const SDiskVolumes onDisk = ListDiskVolumes(disk.string());
  ASSERT_EQ(onDisk.Volumes.size(), 1u);
  EXPECT_EQ(onDisk.Volumes[0].Partition.Bytes, 2u << 20);  // cut at the disk's end
  EXPECT_EQ(onDisk.Volumes[0].FileSystem, "FAT12");

  struct SCase {
    const char* Name;
    fs::path Source;
    uint64_t FirstByte;
    uint64_t Bytes;
  } const cases[] = {
      {"an image cut at 2 MiB", cut, 0, 0},
      {"a partition past the disk's end", disk, 1 << 20, onDisk.Volumes[0].Partition.Bytes},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int fd = open(c.Source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    SOpenResult opened = OpenVolumeReader(fd, c.Source.string(), c.FirstByte, c.Bytes);
    close(fd);
    ASSERT_TRUE(opened.Opened()) << opened.Reason;
    CLogicalDisk& reader = *opened.Reader;
    reader.QuickScan(Tree, Sink, Gate);
    const CNode* photo = FindPath("PHOTO.JPG");
    const CNode* big = FindPath("BIG.JPG");
    ASSERT_TRUE(photo && big);
    EXPECT_TRUE(ExtractedBytes(reader, photo) == Payload(40 * 512));
    struct SCount : IByteSink {
      void Write(const uint8_t*, size_t length) override { Written += length; }
      uint64_t Written = 0;
    } sink;
    EXPECT_FALSE(reader.CopyData(*big, sink, Gate));
    EXPECT_LT(sink.Written, big->Size);
    Tree.Reset();
  }
}

}  // namespace
}  // namespace ornavel::test
