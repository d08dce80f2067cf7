// SPDX-License-Identifier: GPL-3.0-or-later
// Whole disks in the deleted and formatted modes: disks partitioned by sfdisk (MBR, logical, GPT)
// around volumes made by mkfs.fat, mkntfs and mkfs.exfat, read as the bare volumes are.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "fs/DiskVolumes.h"
#include "fs/LogicalDisk.h"
#include "platform/Partitions.h"
#include "tests/CliSupport.h"
#include "tests/NtfsFixtures.h"
#include "tree/SessionFile.h"

namespace ornavel::test {
namespace {

// The script runs at the first call, and the static result serves the rest of the process, so the
// tests share one build. When it fails, Path() is empty and Problem holds the text the skip macro
// shows.
const CFixtureBuild& ExfatFixtures() {
  static const CFixtureBuild build("make-exfat-fixtures.sh",
                                   {"mkfs.exfat", "mount.exfat-fuse", "python3", "losetup"},
                                   {"/dev/fuse"});
  return build;
}

// The fixture volume of that key: fat32 (40 MiB), sample (33 MiB, FAT32), ntfs (8 MiB), exfat
// (64 MiB); empty when its fixtures could not be built.
fs::path Volume(const std::string& key) {
  // An unknown key ends in the same empty path as a fixture that was not built. A misspelt key in
  // the case table therefore shows up only later, when dd fails in MakeDisk.
  if (key == "fat32" && !FatFixtureDir().empty()) return FatFixtureDir() / "fat32.img";
  if (key == "sample" && !FatFixtureDir().empty()) return FatFixtureDir() / "sample-volume.img";
  if (key == "ntfs" && !NtfsFixtureDir().empty()) return NtfsFixtureDir() / "sample-ntfs.img";
  if (key == "exfat" && !ExfatFixtures().Path().empty())
    return ExfatFixtures().Path() / "exfat.img";
  return {};
}

// The start has to repeat the "start=" of the sfdisk script by hand: 2048 there and 2048 here put
// the volume at byte 1048576. If they differ, the table points at a place without a boot sector.
struct SPlaced {
  uint64_t StartSector;  // 512-byte sectors
  std::string Volume;
};

// A disk image of bytes, its table written by sfdisk from script, each volume copied into place.
// Empty script: no table, the disk is the one volume (a superfloppy card).
bool MakeDisk(const fs::path& disk, uint64_t bytes, const std::string& script,
              const std::vector<SPlaced>& volumes) {
  // The order matters: truncate fixes the size first, as sfdisk refuses partitions past the end
  // and puts the GPT backup at the end, and the volumes are copied in last.
  std::string out;
  if (RunCommand("truncate -s " + std::to_string(bytes) + " " + Quoted(disk), out) != 0)
    return false;
  // The script goes through the shell in single quotes and is the format of printf, which turns
  // the two characters "\n" into a line break; hence the doubled backslashes in the scripts. A
  // quote or a percent sign in a script would break the command.
  if (!script.empty() &&
      RunCommand("printf '" + script + "' | sfdisk -q " + Quoted(disk) + " 2>&1", out) != 0)
    return false;
  // The block size of 512 makes seek count in sectors. Without notrunc, dd would cut the disk off
  // behind the copied volume and take the GPT backup with it.
  for (const SPlaced& placed : volumes)
    if (RunCommand("dd if=" + Quoted(Volume(placed.Volume)) + " of=" + Quoted(disk) +
                       " bs=512 seek=" + std::to_string(placed.StartSector) +
                       " conv=notrunc status=none",
                   out) != 0)
      return false;
  return true;
}

// The listing without its first line (the source's name) and the line naming the partition.
std::string TreeLines(const std::string& listing) {
  // Makes the listing of a disk comparable with that of its bare volume: what names the source or
  // tells how the volume was found is dropped, and the remaining lines are kept in order, line
  // breaks included.
  std::string lines;
  size_t at = 0;
  bool first = true;
  while (at < listing.size()) {
    const size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end == std::string::npos ? end : end - at + 1);
    at = end == std::string::npos ? listing.size() : end + 1;
    // These lines are skipped before the check for the source's name, so messages printed ahead of
    // the tree do not use up the flag.
    if (line.rfind("Reading partition", 0) == 0 || line.rfind("Scanning", 0) == 0 ||
        line.find(" has no partition table; ") != std::string::npos)
      continue;
    // Only the first line ending in a slash is the source, such as "disk.img/" against
    // "fat32.img/". The flag keeps later lines that end the same way, as these belong to the tree
    // being compared.
    if (first && line.find("/\n") != std::string::npos) {
      first = false;
      continue;
    }
    // The summary names the source.
    if (line.find(" files (") != std::string::npos) continue;
    lines += line;
  }
  return lines;
}

// Read is a key for Volume() and must name the volume that Partition selects. Says stops before
// the size, so the size is not tested; an empty Says is found in any output and thus checks
// nothing.
struct SDiskCase {
  const char* Name;
  uint64_t Bytes;
  const char* Script;
  std::vector<SPlaced> Volumes;
  const char* Partition;  // the --partition given; empty: the run finds the one itself
  const char* Read;       // the volume the run must read, and the text that says so
  const char* Says;
};

// Other tests pick cases by index: 0 is the single FAT32 partition, 1 the FAT32 and NTFS pair, 2
// the logical partition, 3 the GPT. New cases belong at the end. In case 1 the first partition
// ends where the second starts, 2048 + 67584 = 69632, which the test of reads at a volume's end
// needs. In case 2 the extended partition spans 20480 to 92160 and must enclose the logical one,
// 22528 to 90112.
const std::vector<SDiskCase>& DiskCases() {
  static const std::vector<SDiskCase> cases = {
      {"an MBR with one FAT32 partition (the imaged card)",
       48 << 20,
       "label: dos\\nstart=2048, size=81920, type=c\\n",
       {{2048, "fat32"}},
       "",
       "fat32",
       "Reading partition 1 (FAT32, "},
      {"an MBR with FAT32 and NTFS partitions, the second chosen",
       48 << 20,
       "label: dos\\nstart=2048, size=67584, type=c\\nstart=69632, size=16384, type=7\\n",
       {{2048, "sample"}, {69632, "ntfs"}},
       "2",
       "ntfs",
       "Reading partition 2 (NTFS, "},
      {"a logical partition inside an extended one",
       48 << 20,
       "label: dos\\nstart=2048, size=16384, type=7\\nstart=20480, size=71680, type=5\\n"
       "start=22528, size=67584, type=c\\n",
       {{2048, "ntfs"}, {22528, "sample"}},
       "5",
       "sample",
       "Reading partition 5 (FAT32, "},
      {"a GPT with an exFAT partition",
       72 << 20,
       "label: gpt\\nstart=2048, size=131072, type=EBD0A0A2-B9E5-4433-87C0-68B9B6E7C7C7\\n",
       {{2048, "exfat"}},
       "",
       "exfat",
       "Reading partition 1 (exFAT, "},
      {"a superfloppy: a FAT32 boot sector at sector 0",
       40 << 20,
       "",
       {{0, "fat32"}},
       "",
       "fat32",
       ""},
  };
  return cases;
}

// These are several statements, the last without its semicolon, so the macro has to stand alone at
// the top of a test body. It comes before MakeDisk because Volume() gives an empty path for
// fixtures that were not built.
#define REQUIRE_DISK_FIXTURES()                                                             \
  REQUIRE_TOOLS("the partitioned disks cannot be made", "sfdisk", "dd", "truncate", "fls"); \
  REQUIRE_FAT_FIXTURES();                                                                   \
  REQUIRE_NTFS_FIXTURES();                                                                  \
  if (ExfatFixtures().Path().empty()) ORNAVEL_SKIP_OR_FAIL(ExfatFixtures().Problem)

// Each case runs through both modes twice, once on the disk and once on the volume it should read,
// and the listings and saved files must agree. The bare volume is the yardstick, so no expected
// names are written down here.
TEST(PartitionedDisk, EveryModeListsAndSavesWhatTheBareVolumeGives) {
  REQUIRE_DISK_FIXTURES();
  for (const SDiskCase& c : DiskCases()) {
    SCOPED_TRACE(c.Name);
    CTempDir dir;
    const fs::path disk = dir.Path / "disk.img";
    ASSERT_TRUE(MakeDisk(disk, c.Bytes, c.Script, c.Volumes));
    // The Sleuth Kit sees the bare volume's deleted entries at the partition's offset.
    for (const SPlaced& placed : c.Volumes) {
      // At sector 0 the comparison would set the volume against its own copy and say nothing about
      // an offset.
      if (placed.StartSector == 0) continue;
      const std::string atOffset =
          RunCommand("fls -r -d -o " + std::to_string(placed.StartSector) + " " + Quoted(disk));
      // Two empty outputs would be equal as well; this makes sure there are deleted entries to
      // compare.
      EXPECT_FALSE(atOffset.empty());
      EXPECT_EQ(atOffset, RunCommand("fls -r -d " + Quoted(Volume(placed.Volume))));
    }
    const std::string log = " --log " + Quoted(dir.Path / "log.txt");
    // An empty string means no option at all, which leaves the choice of the partition to the run.
    const std::string partition =
        *c.Partition ? std::string(" --partition ") + c.Partition : std::string();
    for (const char* mode : {"deleted", "formatted"}) {
      SCOPED_TRACE(mode);
      const std::string onDisk =
          std::string("recover --mode ") + mode + " --source " + Quoted(disk) + partition + log;
      const std::string onVolume =
          std::string("recover --mode ") + mode + " --source " + Quoted(Volume(c.Read)) + log;
      const auto diskList = RunCli(onDisk + " --list");
      const auto volumeList = RunCli(onVolume + " --list");
      ASSERT_EQ(diskList.Status, 0) << diskList.Output;
      ASSERT_EQ(volumeList.Status, 0) << volumeList.Output;
      EXPECT_NE(diskList.Output.find(c.Says), std::string::npos) << diskList.Output;
      EXPECT_EQ(TreeLines(diskList.Output), TreeLines(volumeList.Output));

      // Each mode and source saves into a folder of its own; otherwise files of an earlier run
      // would be counted in, or renamed around, and the byte comparison would mean nothing.
      const fs::path fromDisk = dir.Path / (std::string("disk-") + mode);
      const fs::path fromVolume = dir.Path / (std::string("volume-") + mode);
      ASSERT_EQ(RunCli(onDisk + " --on-conflict rename --output " + Quoted(fromDisk)).Status, 0);
      ASSERT_EQ(RunCli(onVolume + " --on-conflict rename --output " + Quoted(fromVolume)).Status,
                0);
      const auto saved = SavedBytes(fromDisk);
      // Guards the next line, which would also hold if neither run had saved anything.
      EXPECT_FALSE(saved.empty());
      EXPECT_EQ(saved, SavedBytes(fromVolume));
    }
  }
}

// A card whose partition table was wiped: Recover Formatted finds the volume at 1 MiB and reads
// what the bare volume gives, saying where it found it.
TEST(PartitionedDisk, ADiskWithoutItsTableIsReadAtTheVolumeFound) {
  REQUIRE_DISK_FIXTURES();
  // This case has its volume at sector 2048, so zeroing sector 0 takes the table and leaves the
  // boot sector whole. The dd call keeps the disk's length and prints nothing when it succeeds,
  // which is why its output is compared with an empty string.
  const SDiskCase& c = DiskCases()[0];
  CTempDir dir;
  const fs::path disk = dir.Path / "disk.img";
  ASSERT_TRUE(MakeDisk(disk, c.Bytes, c.Script, c.Volumes));
  ASSERT_EQ(
      RunCommand("dd if=/dev/zero of=" + Quoted(disk) + " bs=512 count=1 conv=notrunc status=none"),
      "");
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  const auto diskList = RunCli("recover --mode formatted --list --source " + Quoted(disk) + log);
  const auto volumeList =
      RunCli("recover --mode formatted --list --source " + Quoted(Volume("fat32")) + log);
  ASSERT_EQ(diskList.Status, 0) << diskList.Output;
  EXPECT_NE(diskList.Output.find("a FAT32 boot sector lies at sector 2048"), std::string::npos)
      << diskList.Output;
  // The message about the missing table appears only for the disk, and TreeLines drops it; what
  // remains must be the same tree.
  EXPECT_EQ(TreeLines(diskList.Output), TreeLines(volumeList.Output));
  const fs::path fromDisk = dir.Path / "disk";
  const fs::path fromVolume = dir.Path / "volume";
  ASSERT_EQ(RunCli("recover --mode formatted --on-conflict rename --source " + Quoted(disk) +
                   " --output " + Quoted(fromDisk) + log)
                .Status,
            0);
  ASSERT_EQ(RunCli("recover --mode formatted --on-conflict rename --source " +
                   Quoted(Volume("fat32")) + " --output " + Quoted(fromVolume) + log)
                .Status,
            0);
  const auto saved = SavedBytes(fromDisk);
  EXPECT_FALSE(saved.empty());
  EXPECT_EQ(saved, SavedBytes(fromVolume));
}

// The README's advice for a failing card: image it first, then recover from the image. The image
// our own copy makes of the card's device reads as the card does in both modes.
TEST(PartitionedDisk, AnImageOfTheCardsDeviceReadsAsTheCard) {
  REQUIRE_DISK_FIXTURES();
  const SDiskCase& c = DiskCases()[0];
  CTempDir dir;
  const fs::path disk = dir.Path / "disk.img";
  ASSERT_TRUE(MakeDisk(disk, c.Bytes, c.Script, c.Volumes));
  // Declared after the folder, so it is destroyed before it, while the file behind the loop still
  // exists. It must live to the end of the test, as the runs below read the device as well as the
  // image.
  const CLoopDevice card(disk);
  if (card.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  const fs::path image = dir.Path / "card.img";
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  const auto imaged = RunCli("image create " + card.Path + " " + Quoted(image) + " --yes" + log);
  ASSERT_EQ(imaged.Status, 0) << imaged.Output;
  for (const char* mode : {"deleted", "formatted"}) {
    SCOPED_TRACE(mode);
    const std::string recover = std::string("recover --mode ") + mode + " --source ";
    const auto fromImage = RunCli(recover + Quoted(image) + " --list" + log);
    const auto fromCard = RunCli(recover + card.Path + " --list" + log);
    ASSERT_EQ(fromImage.Status, 0) << fromImage.Output;
    ASSERT_EQ(fromCard.Status, 0) << fromCard.Output;
    EXPECT_NE(fromImage.Output.find(c.Says), std::string::npos) << fromImage.Output;
    // The listings name different sources, a file and a device, which TreeLines takes out of the
    // comparison.
    EXPECT_EQ(TreeLines(fromImage.Output), TreeLines(fromCard.Output));
    const fs::path savedImage = dir.Path / (std::string("image-") + mode);
    const fs::path savedCard = dir.Path / (std::string("card-") + mode);
    ASSERT_EQ(RunCli(recover + Quoted(image) + " --on-conflict rename --output " +
                     Quoted(savedImage) + log)
                  .Status,
              0);
    ASSERT_EQ(
        RunCli(recover + card.Path + " --on-conflict rename --output " + Quoted(savedCard) + log)
            .Status,
        0);
    // The image has to give the same bytes too, not just the same names; the check for emptiness
    // keeps two failed saves from passing as equal.
    const auto saved = SavedBytes(savedImage);
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(saved, SavedBytes(savedCard));
  }
}

// GPT keeps a backup of its header at the disk's end: a wiped primary header costs nothing.
TEST(PartitionedDisk, AGptWithoutItsPrimaryHeaderIsReadThroughTheBackup) {
  // In a GPT the primary header is sector 1 and its backup the disk's last sector, here 147455 of
  // a 72 MiB disk. Only sector 1 is zeroed: the protective MBR in sector 0 stays, and so does the
  // backup, so the partition can still be found.
  REQUIRE_DISK_FIXTURES();
  const SDiskCase& c = DiskCases()[3];
  CTempDir dir;
  const fs::path disk = dir.Path / "disk.img";
  ASSERT_TRUE(MakeDisk(disk, c.Bytes, c.Script, c.Volumes));
  ASSERT_EQ(RunCommand("dd if=/dev/zero of=" + Quoted(disk) +
                       " bs=512 seek=1 count=1 conv=notrunc status=none"),
            "");
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  const auto diskList = RunCli("recover --mode deleted --list --source " + Quoted(disk) + log);
  const auto volumeList =
      RunCli("recover --mode deleted --list --source " + Quoted(Volume("exfat")) + log);
  ASSERT_EQ(diskList.Status, 0) << diskList.Output;
  EXPECT_NE(diskList.Output.find(c.Says), std::string::npos) << diskList.Output;
  EXPECT_EQ(TreeLines(diskList.Output), TreeLines(volumeList.Output));
}

TEST(PartitionedDisk, SeveralReadablePartitionsAreAllReadAndAMissingOneIsRefused) {
  REQUIRE_DISK_FIXTURES();
  // Without a chosen partition both volumes of this disk are read in one run. Their numbers are 1
  // and 5, because logical partitions count from 5 whatever number of primary ones there is.
  const SDiskCase& c = DiskCases()[2];
  CTempDir dir;
  const fs::path disk = dir.Path / "disk.img";
  ASSERT_TRUE(MakeDisk(disk, c.Bytes, c.Script, c.Volumes));
  const auto result = RunCli("recover --mode deleted --list --source " + Quoted(disk) + " --log " +
                             Quoted(dir.Path / "log.txt"));
  EXPECT_EQ(result.Status, 0) << result.Output;
  EXPECT_NE(result.Output.find("Reading partition 1 (NTFS"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find(") and partition 5 (FAT32"), std::string::npos) << result.Output;
  // Number 3 lies between existing numbers but is not in the table. The run must refuse it with
  // status 2 and name it, not fall back to a neighbour.
  const auto missing = RunCli("recover --mode deleted --list --partition 3 --source " +
                              Quoted(disk) + " --log " + Quoted(dir.Path / "log.txt"));
  EXPECT_EQ(missing.Status, 2) << missing.Output;
  EXPECT_NE(missing.Output.find("has no partition 3"), std::string::npos) << missing.Output;
}

TEST(PartitionedDisk, ASessionFromPartitionTwoSavesFromPartitionTwo) {
  REQUIRE_DISK_FIXTURES();
  // The two partitions hold different volumes, so saving from the first one instead of the second
  // would give other bytes than the bare NTFS volume does.
  const SDiskCase& c = DiskCases()[1];
  CTempDir dir;
  const fs::path disk = dir.Path / "disk.img";
  ASSERT_TRUE(MakeDisk(disk, c.Bytes, c.Script, c.Volumes));
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  const fs::path session = dir.Path / "p2.srs";
  ASSERT_EQ(RunCli("recover --mode deleted --list --partition 2 --source " + Quoted(disk) +
                   " --save-session " + Quoted(session) + log)
                .Status,
            0);
  const fs::path fromSession = dir.Path / "session";
  // Neither source nor partition is given here; both have to come from the session file. The disk
  // must therefore still lie under the path it had when the session was saved.
  const auto saved = RunCli("session recover " + Quoted(session) + " --on-conflict rename" +
                            " --output " + Quoted(fromSession) + log);
  ASSERT_EQ(saved.Status, 0) << saved.Output;
  const fs::path fromVolume = dir.Path / "volume";
  ASSERT_EQ(RunCli("recover --mode deleted --on-conflict rename --source " +
                   Quoted(Volume("ntfs")) + " --output " + Quoted(fromVolume) + log)
                .Status,
            0);
  const auto bytes = SavedBytes(fromSession);
  EXPECT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, SavedBytes(fromVolume));
}

// The partition block: read back as written; without it the source is the volume; a cut one is
// damage, not a volume at another place.
TEST(PartitionedDisk, ASessionKeepsItsPartitionAndACutBlockIsDamage) {
  CTempDir dir;
  const fs::path path = dir.Path / "p.srs";
  CNode root;
  root.Flags = kNodeLive | kNodeFolder;
  root.SetName(".");
  // The values are a number, a first byte and a length: sector 22528 becomes byte 11534336, and
  // 67584 sectors become 34603008 bytes. No such disk is needed, as the test only writes and reads
  // the session file.
  const SSessionPartition partition{5, 22528u * 512, 67584u * 512};
  struct SCase {
    std::optional<SSessionPartition> Written;
    size_t Cut;  // bytes cut off the file's end
    ESessionRead Read;
  };
  for (const SCase& c :
       {SCase{partition, 0, ESessionRead::Ok}, SCase{std::nullopt, 0, ESessionRead::Ok},
        SCase{partition, 1, ESessionRead::Damaged}}) {
    ASSERT_EQ(WriteSessionFile(path, &root, ERecoveryMode::Deleted, "/tmp/disk.img",
                               ETreeView::ByType, std::nullopt, c.Written),
              ESessionWrite::Ok);
    // A cut of 0 leaves the file as written. A cut of 1 takes the last byte of the partition
    // block, and the reader must report that instead of treating the block as absent, which would
    // make the whole disk the volume.
    fs::resize_file(path, fs::file_size(path) - c.Cut);
    SSession session;
    ASSERT_EQ(ReadSessionFile(path, session), c.Read);
    const CFoundTree tree(session.Root);
    // A file written without a partition must come back without one, so the empty value is
    // compared too. After damage the field is not looked at.
    if (c.Read == ESessionRead::Ok) EXPECT_EQ(session.Partition, c.Written);
  }
}

// A partition's reader reads nothing of the next partition, though it lies right behind it.
TEST(PartitionedDisk, AVolumeInsideADiskReadsNothingPastItsEnd) {
  REQUIRE_DISK_FIXTURES();
  const SDiskCase& c = DiskCases()[1];
  CTempDir dir;
  const fs::path disk = dir.Path / "disk.img";
  ASSERT_TRUE(MakeDisk(disk, c.Bytes, c.Script, c.Volumes));
  // This descriptor serves only for reading the table and is closed again; the reader below gets a
  // freshly opened one.
  const int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const SPartitionTable table = ReadPartitionTable(fd, c.Bytes);
  close(fd);
  ASSERT_EQ(table.Partitions.size(), 2u);
  const SPartition& first = table.Partitions[0];
  EXPECT_EQ(first.FirstByte, 2048u * 512);
  // The partitions must touch: with a gap between them, a read past the end would find zeros and
  // the last check could not fail.
  EXPECT_EQ(table.Partitions[1].FirstByte, first.FirstByte + first.Bytes);

  std::unique_ptr<CLogicalDisk> reader = MakeReader("FAT32");
  ASSERT_EQ(reader->AdoptVolume(open(disk.c_str(), O_RDONLY | O_CLOEXEC), disk.string(),
                                first.FirstByte, first.Bytes),
            1);
  // The boot sector has to be read before the sector count and size can be used below. Their
  // product equals the partition's length, 67584 * 512 bytes, so the volume's own end is also the
  // partition's end.
  ASSERT_EQ(reader->ReadBootSector(), 1);
  EXPECT_EQ(reader->Volume().TotalSectors * reader->Volume().BytesPerSector, first.Bytes);
  // The buffer and the count start with values the read must replace, so bytes left untouched
  // would show up as 0xEE.
  std::vector<uint8_t> bytes(4096, 0xEE);
  size_t got = 1;
  ASSERT_TRUE(
      reader->Volume().ReadSectors(bytes.data(), 4096, reader->Volume().TotalSectors - 4, &got));
  // Eight sectors are asked for, starting four before the end: four are delivered, 4 * 512 = 2048
  // bytes, and the other half is filled with zeros. The NTFS boot sector lies right behind and is
  // not zero, so reading on would be noticed.
  EXPECT_EQ(got, 2048u);
  EXPECT_TRUE(std::all_of(bytes.begin() + 2048, bytes.end(), [](uint8_t b) { return b == 0; }));
}

// A live photo in a logical partition is no free space: the free-space map looks into logical
// partitions as into primary ones.
TEST(PartitionedDisk, FreeSpaceOnlyNeverCarvesALiveFileOfALogicalPartition) {
  REQUIRE_TOOLS("the disk cannot be made", "sfdisk", "dd", "truncate", "mkfs.fat", "mcopy");
  CTempDir dir;
  const fs::path volume = dir.Path / "volume.img";
  const fs::path disk = dir.Path / "disk.img";
  std::string out;
  // The volume is made exactly as large as the partition planned for it, 67584 sectors. Its one
  // photo is copied in as a live file, so its clusters are marked as used in the FAT.
  ASSERT_EQ(RunCommand("truncate -s " + std::to_string(67584 * 512) + " " + Quoted(volume) +
                           " && mkfs.fat -F 32 " + Quoted(volume) + " >/dev/null && mcopy -i " +
                           Quoted(volume) + " " + Quoted(FixturePath("jpeg/baseline.jpg")) +
                           " ::/live.jpg",
                       out),
            0);
  // The extended partition runs from sector 2048 to 73728, and the logical one inside it from 4096
  // to 71680, all within the 81920 sectors of the disk. The volume is copied to 4096, the logical
  // partition's start.
  ASSERT_EQ(RunCommand("truncate -s 40M " + Quoted(disk) +
                           " && printf 'label: dos\\nstart=2048, size=71680, type=5\\n"
                           "start=4096, size=67584, type=c\\n' | sfdisk -q " +
                           Quoted(disk) + " && dd if=" + Quoted(volume) + " of=" + Quoted(disk) +
                           " bs=512 seek=4096 conv=notrunc status=none",
                       out),
            0);
  const auto result =
      RunCli("recover --mode advanced --free-space-only --types jpg --list --source " +
             Quoted(disk) + " --log " + Quoted(dir.Path / "log.txt"));
  ASSERT_EQ(result.Status, 0) << result.Output;
  // Shows that the volume was recognised. Without this check, finding no files would not prove
  // that the live photo was left out because its space is in use.
  EXPECT_NE(result.Output.find("FAT32 volume at sector 4096"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find(": 0 files"), std::string::npos) << result.Output;
}

// sfdisk writes a sound table; the entries are then bent as a hostile card's may be.
TEST(PartitionedDisk, AHostileTableStaysInsideTheDiskAndSaysWhy) {
  REQUIRE_TOOLS("the hostile table cannot be made", "sfdisk", "truncate", "python3");
  CTempDir dir;
  const fs::path disk = dir.Path / "disk.img";
  // sfdisk needs a disk that holds all four partitions, the last of which ends at sector 206848 of
  // 245760. Only afterwards are the start of entry 2 and the disk's size changed, since sfdisk
  // would not write such a table itself.
  ASSERT_TRUE(MakeDisk(disk, 120 << 20,
                       "label: dos\\nstart=2048, size=16384, type=c\\n"
                       "start=20480, size=16384, type=c\\nstart=40960, size=163840, type=c\\n"
                       "start=204800, size=2048, type=c\\n",
                       {}));
  // Partition 2 starts inside partition 1; the disk is cut so that 3 runs past its end and 4
  // starts past it.
  ASSERT_EQ(RunCommand("python3 -c \"import struct,sys; f=open(sys.argv[1],'r+b'); "
                       "f.seek(446+16+8); f.write(struct.pack('<I',10000))\" " +
                       Quoted(disk)),
            "");
  // 60 MiB are 122880 sectors. Partition 3 runs from 40960 to 204800 and so crosses the new end;
  // partition 4 starts at 204800, behind it. Partition 2 now starts at 10000, within partition 1,
  // which covers 2048 to 18432.
  const uint64_t size = 60 << 20;
  fs::resize_file(disk, size);
  const int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const SPartitionTable table = ReadPartitionTable(fd, size);
  close(fd);
  EXPECT_EQ(table.Kind, "dos");
  // Partition 4 has nothing left on the disk and is dropped. Partition 3 is kept but shortened, as
  // the loop below demands that each one ends within the disk; the overlapping pair stays in the
  // list.
  EXPECT_EQ(table.Partitions.size(), 3u);
  for (const SPartition& part : table.Partitions)
    EXPECT_LE(part.FirstByte + part.Bytes, size) << part.Number;
  std::string problems;
  for (const std::string& problem : table.Problems)
    problems += problem + "\n";
  EXPECT_NE(problems.find("partitions 1 and 2 overlap"), std::string::npos) << problems;
  EXPECT_NE(problems.find("partition 3 runs past"), std::string::npos) << problems;
  EXPECT_NE(problems.find("partition 4 starts past"), std::string::npos) << problems;

  // No volume was copied in, so there is nothing to recover and the run ends with status 1. Its
  // output must still mention the overlap, so that the user learns of the damaged table and not
  // only of missing file systems.
  const auto result = RunCli("recover --mode deleted --list --source " + Quoted(disk) + " --log " +
                             Quoted(dir.Path / "log.txt"));
  EXPECT_EQ(result.Status, 1) << result.Output;
  EXPECT_NE(result.Output.find("overlap"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("no partition with a FAT12, FAT16, FAT32, exFAT or NTFS"),
            std::string::npos)
      << result.Output;
}

}  // namespace
}  // namespace ornavel::test
