// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/DriveList.h"
#include "platform/DriveEnumeration.h"
#include "tests/TestSupport.h"

namespace ornavel {
namespace {

// Checks the text and row builders behind the drive list, then the enumeration that feeds them.
// The first tests pass hand-made drives, volumes and times to functions returning strings or rows,
// so they need no hardware. The LoopDeviceEnumerationTest cases build disk images in a temporary
// folder, attach them to loop devices and look for those devices in what EnumerateDrives returns.
// That fixture needs root and the tools it names, and it has to detach its devices before deleting
// the images behind them.
std::tm MakeTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so March 2014 is stored as 114 and 2.
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

// Partitions and SizeBytes keep their defaults here, so a test that needs a partition count sets
// it on its own copy.
CPhysicalDrives CardReader() {
  CPhysicalDrives drive;
  drive.DriveNumber = "/dev/sdb";
  drive.SerialNumber = kNoSerialNumber;
  drive.Model = "Card Reader";
  drive.MediaType = "Removable Media";
  drive.Size = "7.45 GB";
  drive.InterfaceType = "USB";
  return drive;
}

// Model is left unset on purpose of the label rows: the label then has to come from the media type
// and the path.
CPhysicalDrives SystemDisk() {
  CPhysicalDrives drive;
  drive.DriveNumber = "/dev/sda";
  drive.SerialNumber = "S3Z9NB0K";
  drive.MediaType = "Fixed hard disk media";
  drive.Size = "465.76 GB";
  drive.InterfaceType = "ATA";
  return drive;
}

// The byte count is 0 although the text says 7.45 GB. The log lines and rows still expect 7.45 GB,
// so they must take the ready-made text and not format the number again.
CVolumeInfo CameraCard() {
  return {"/dev/sdb1", "CAMERA", "FAT32", "7.45 GB", 0};
}

// Whole lines are compared, so each tab, the two spaces before the serial number and the final
// newline are part of the format. The drive's model does not appear in its line.
TEST(DriveListLogTest, LinesCarryTheirTimeStampAndFieldsExactly) {
  std::tm now = MakeTime(2014, 3, 7, 9, 5, 0);
  EXPECT_EQ(PhysicalDriveLine(CardReader(), now),
            "07- 3-2014\t09:05:00\tDrive /dev/sdb\t  unknown\tRemovable Media\t\t7.45 GB\n");
  EXPECT_EQ(VolumeLine(CameraCard(), now),
            "07- 3-2014\t09:05:00\tDrive /dev/sdb1\tCAMERA\tFAT32\t\t7.45 GB\n");
  EXPECT_EQ(DriveSelectedLine("/dev/sdb1", now),
            "\n\n07- 3-2014\t09:05:00\tDrive /dev/sdb1 is selected\n\n");
}

// Day, hour, minute and second are padded with zeros, but the month with a space: month 3 gives
// "07- 3-2014" and month 10 gives "01-10-2024".
TEST(DriveListLogTest, TimeStampPadsDayTimeWithZerosAndMonthWithASpace) {
  struct {
    std::tm Time;
    const char* Stamp;
  } const cases[] = {
      {MakeTime(2014, 3, 7, 9, 5, 0), "07- 3-2014\t09:05:00"},
      {MakeTime(1999, 12, 31, 23, 59, 59), "31-12-1999\t23:59:59"},
      {MakeTime(2024, 10, 1, 0, 0, 7), "01-10-2024\t00:00:07"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DriveSelectedLine("/dev/sdc", c.Time),
              std::string("\n\n") + c.Stamp + "\tDrive /dev/sdc is selected\n\n");
}

TEST(DriveListLogTest, OnlyModesFromTwoLogThePhysicalListBeforeTheVolumes) {
  std::tm now = MakeTime(2014, 3, 7, 9, 5, 0);
  // The logical part opens with a newline of its own. After the physical part this leaves an empty
  // line between the two lists, and in the other modes the text starts with that empty line.
  const std::string logical =
      "\nDate\t\tTime\t\tDrive No.\tVolume Name\tFile System\tSize\n"
      "07- 3-2014\t09:05:00\tDrive /dev/sdb1\tCAMERA\tFAT32\t\t7.45 GB\n";
  // The title and its 98 equals signs share one line, 118 characters in all, with no newline
  // before it.
  const std::string physical =
      "Drive Selection Page" + std::string(98, '=') +
      "\n"
      "Date\t\tTime\t\tDrive No.\tSerialnumber\tMediaType\tSize\n"
      "07- 3-2014\t09:05:00\tDrive /dev/sda\t  S3Z9NB0K\tFixed hard disk media\t\t465.76 GB\n"
      "07- 3-2014\t09:05:00\tDrive /dev/sdb\t  unknown\tRemovable Media\t\t7.45 GB\n";
  struct {
    ERecoveryMode Mode;
    std::string Text;
  } const cases[] = {
      {ERecoveryMode::Deleted, logical},
      {ERecoveryMode::Formatted, logical},
      {ERecoveryMode::Advanced, physical + logical},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DriveListsLogText(c.Mode, {SystemDisk(), CardReader()}, {CameraCard()}, now), c.Text)
        << "mode " << static_cast<int>(c.Mode);
}

// The unit is picked from the byte count before rounding. 1,048,575 bytes is just under 1 MiB, so
// it stays in KB and 1023.999 rounds to "1024.00 KB"; one byte more gives "1.00 MB". GB is the
// largest unit, so 2 TiB reads "2048.00 GB".
TEST(DriveSizeTest, UnitChangesAtOneMebibyteAndOneGibibyte) {
  struct {
    uint64_t Bytes;
    const char* Text;
  } const cases[] = {
      {0, "0.00 KB"},
      {512, "0.50 KB"},
      {1'048'575, "1024.00 KB"},
      {1'048'576, "1.00 MB"},
      {41'943'040, "40.00 MB"},
      {1'073'741'823, "1024.00 MB"},
      {1'073'741'824, "1.00 GB"},
      {8'004'304'896, "7.45 GB"},
      {2'199'023'255'552, "2048.00 GB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDriveSize(c.Bytes), c.Text) << c.Bytes;
}

// For vfat the version is the name, with plain "FAT" when the version is empty. The other types
// are put in upper case and their version is ignored, so exfat with version 1.0 becomes "EXFAT".
// An empty type stays empty.
TEST(FileSystemNameTest, MapsBlkidTypes) {
  struct {
    const char* Type;
    const char* Version;
    const char* Name;
  } const cases[] = {
      {"vfat", "FAT12", "FAT12"},
      {"vfat", "FAT16", "FAT16"},
      {"vfat", "", "FAT"},
      {"vfat", "FAT32", "FAT32"},
      {"ntfs", "", "NTFS"},
      {"exfat", "1.0", "EXFAT"},
      {"ext4", "1.0", "EXT4"},
      {"crypto_LUKS", "2", "CRYPTO_LUKS"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileSystemNameFor(c.Type, c.Version), c.Name) << c.Type << " " << c.Version;
}

// An apostrophe anywhere in the label discards the whole label, not just that character. Spaces
// are kept.
TEST(VolumeNameTest, EmptyLabelsAndLabelsWithAnApostropheShowNoVolume) {
  struct {
    const char* Label;
    const char* Name;
  } const cases[] = {
      {"", "No Volume"},    {"DAD'S CAM", "No Volume"}, {"'", "No Volume"},
      {"CAMERA", "CAMERA"}, {"My Photos", "My Photos"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VolumeNameFor(c.Label), c.Name) << c.Label;
}

// A model wins over everything else. Without one, the media type only has to contain "removable
// media" in any letter case to give "Removable disk"; anything else, even an empty type, gives
// "Disk".
TEST(DriveRowsTest, PhysicalLabelIsTheModelElseTheMediaTypeAndPath) {
  struct {
    const char* Model;
    const char* MediaType;
    const char* Label;
  } const cases[] = {
      {"", "Removable Media", "Removable disk /dev/sdb"},
      {"", "External REMOVABLE MEDIA", "Removable disk /dev/sdb"},
      {"", "Fixed hard disk media", "Disk /dev/sdb"},
      {"", "", "Disk /dev/sdb"},
      {"Samsung SSD 860", "Fixed hard disk media", "Samsung SSD 860"},
      {"Card Reader", "Removable Media", "Card Reader"},
  };
  for (const auto& c : cases) {
    // Starting from CardReader keeps the path at /dev/sdb, so only the two fields under test vary.
    CPhysicalDrives drive = CardReader();
    drive.Model = c.Model;
    drive.MediaType = c.MediaType;
    EXPECT_EQ(PhysicalDriveLabel(drive), c.Label) << c.MediaType;
  }
}

TEST(DriveRowsTest, ExhaustiveModeListsDrivesFirstAndShowsEmptyValuesAsDashes) {
  // The empty file system is what has to come out as a dash in the last row.
  CVolumeInfo unformatted{"/dev/sda2", "No Volume", "", "1.00 KB", 1024};
  std::vector<CDriveRow> rows =
      DriveRows(ERecoveryMode::Advanced, {SystemDisk()}, {CameraCard(), unformatted});
  // Header, one drive, header and two volumes make five rows. The check is fatal because the lines
  // below index up to rows[4].
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].Kind, ERowKind::Header);
  EXPECT_EQ(rows[0].Columns, std::vector<std::string>{"Physical Drives"});
  EXPECT_EQ(rows[1].Kind, ERowKind::Physical);
  EXPECT_EQ(rows[1].DriveText, "/dev/sda");
  EXPECT_EQ(rows[1].Columns,
            (std::vector<std::string>{"Disk /dev/sda", "-", "S3Z9NB0K", "465.76 GB", "ATA"}));
  EXPECT_EQ(rows[2].Columns, std::vector<std::string>{"Logical Drives"});
  EXPECT_EQ(rows[3].Kind, ERowKind::Logical);
  EXPECT_EQ(rows[3].DriveText, "/dev/sdb1");
  EXPECT_EQ(rows[3].Columns, (std::vector<std::string>{"/dev/sdb1", "CAMERA", "FAT32", "7.45 GB"}));
  EXPECT_EQ(rows[4].Columns, (std::vector<std::string>{"/dev/sda2", "No Volume", "-", "1.00 KB"}));
}

// The volumes, then the drives that hold partitions, read all together or one by one.
TEST(DriveRowsTest, QuickAndAdvancedModesListTheVolumesThenTheDisksWithPartitions) {
  // Partition counts are text, and "0" must count as having none: the blank disk is passed in
  // first yet gets no row.
  CPhysicalDrives card = CardReader();
  card.Partitions = "2";
  CPhysicalDrives blank = SystemDisk();
  blank.Partitions = "0";
  for (ERecoveryMode mode : {ERecoveryMode::Deleted, ERecoveryMode::Formatted}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::vector<CDriveRow> rows = DriveRows(mode, {blank, card}, {CameraCard()});
    // One header and one volume, then one header and the card reader, make four rows.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Columns, std::vector<std::string>{"Logical Drives"});
    EXPECT_EQ(rows[1].Kind, ERowKind::Logical);
    EXPECT_EQ(rows[2].Columns, std::vector<std::string>{"Whole Disks"});
    EXPECT_EQ(rows[3].Kind, ERowKind::Physical);
    EXPECT_EQ(rows[3].DriveText, "/dev/sdb");
    EXPECT_EQ(rows[3].Columns, (std::vector<std::string>{"/dev/sdb", "Whole disk: Card Reader",
                                                         "2 partitions", "7.45 GB"}));
    // Neither drive has a partition count here, so the "Whole Disks" header has to vanish with its
    // rows, leaving the volume header and one volume.
    EXPECT_EQ(DriveRows(mode, {SystemDisk(), CardReader()}, {CameraCard()}).size(), 2u);
  }
}

// Attaches real file-system images to loop devices, read-only, and enumerates them.
class LoopDeviceEnumerationTest : public ::testing::Test {
 protected:
  // Folder_ is set last. GoogleTest calls TearDown even when SetUp stops early, and the empty path
  // then tells it that there is nothing to delete.
  void SetUp() override {
    if (geteuid() != 0) ORNAVEL_SKIP_OR_FAIL("loop devices need root");
    REQUIRE_TOOLS("needed to make and attach the images", "losetup", "partx", "sfdisk", "mkfs.fat");
    std::string pattern = (std::filesystem::temp_directory_path() / "drivelist-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string itself, so pattern holds the real folder name
    // afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data())) << "no temporary folder";
    Folder_ = pattern;
  }

  // Devices are detached first because each one keeps its image file open; deleting an open file
  // would not release its space until the device let go.
  void TearDown() override {
    for (const std::string& device : Attached_)
      Run("losetup -d " + device, nullptr);
    if (!Folder_.empty()) std::filesystem::remove_all(Folder_);
  }

  // Runs a shell command; true when it exits with 0. The first output line goes to firstLine.
  static bool Run(const std::string& command, std::string* firstLine) {
    // The redirection is added at the end of the command, so in a pipeline it silences only the
    // last program.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    char buffer[512] = {};
    // A first line longer than 511 characters would be cut. No output at all gives an empty
    // string.
    std::string line = fgets(buffer, sizeof(buffer), pipe) ? buffer : "";
    // The remaining output is read and dropped. Closing the pipe early could kill a command that
    // is still writing, and its status would then look like a failure.
    while (fgets(buffer, sizeof(buffer), pipe)) {
    }
    // pclose waits for the command and returns its wait status, which is 0 only for a normal exit
    // with code 0; a signal or an error of pclose itself also counts as failure.
    int status = pclose(pipe);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (firstLine) *firstLine = line;
    return status == 0;
  }

  // truncate creates a sparse file that reads as zeros. The path goes into the shell command
  // without quotes, so names must be free of spaces and shell characters.
  std::string Image(const char* name, const char* size) {
    std::string path = (Folder_ / name).string();
    EXPECT_TRUE(Run("truncate -s " + std::string(size) + " " + path, nullptr));
    return path;
  }

  // The loop device the image is attached to, read-only; empty when losetup fails.
  std::string Attach(const std::string& image, bool partitions = false) {
    std::string device;
    // -f picks the first free device and --show prints its path, which Run hands back as the first
    // output line.
    if (!Run(std::string("losetup -r -f --show ") + (partitions ? "-P " : "") + image, &device))
      return {};
    // Recorded before partx runs, so TearDown detaches the device whatever happens next.
    Attached_.push_back(device);
    // Kernels without the partition-table parsers leave the partitions to be added by hand.
    if (partitions && !std::filesystem::exists(device + "p1")) Run("partx -a " + device, nullptr);
    return device;
  }

  // The result points into the inventory's own vector, so it is valid only while that inventory
  // exists unchanged. It is null when no volume has exactly this path.
  static const CVolumeInfo* FindVolume(const CDriveInventory& inventory, const std::string& path) {
    auto it = std::find_if(inventory.Volumes.begin(), inventory.Volumes.end(),
                           [&](const CVolumeInfo& v) { return v.DriveText == path; });
    return it == inventory.Volumes.end() ? nullptr : &*it;
  }

  // Same lifetime as the pointer from FindVolume, but matched on the drive's path.
  static const CPhysicalDrives* FindDrive(const CDriveInventory& inventory,
                                          const std::string& path) {
    auto it = std::find_if(inventory.Drives.begin(), inventory.Drives.end(),
                           [&](const CPhysicalDrives& d) { return d.DriveNumber == path; });
    return it == inventory.Drives.end() ? nullptr : &*it;
  }

  std::filesystem::path Folder_;
  std::vector<std::string> Attached_;
};

// An image without a partition table must show up twice under one path, as a volume and as a
// drive. 40 MiB is 41,943,040 bytes, or 81,920 sectors of 512 bytes.
TEST_F(LoopDeviceEnumerationTest, Fat32ImageIsListedAsVolumeAndDrive) {
  std::string image = Image("fat32.img", "40M");
  ASSERT_TRUE(Run("mkfs.fat -F 32 -n PHOTOS " + image, nullptr));
  std::string device = Attach(image);
  if (device.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();

  std::optional<CDriveInventory> inventory = EnumerateDrives();
  ASSERT_TRUE(inventory.has_value());
  const CVolumeInfo* volume = FindVolume(*inventory, device);
  ASSERT_NE(volume, nullptr) << device << " is missing from the volumes";
  EXPECT_EQ(volume->FileSystem, "FAT32");
  EXPECT_EQ(volume->VolumeName, "PHOTOS");
  EXPECT_EQ(volume->Size, "40.00 MB");
  EXPECT_EQ(volume->SizeBytes, 41'943'040u);

  const CPhysicalDrives* drive = FindDrive(*inventory, device);
  ASSERT_NE(drive, nullptr) << device << " is missing from the drives";
  EXPECT_EQ(drive->InterfaceType, "LOOP");
  EXPECT_EQ(drive->Size, "40.00 MB");
  EXPECT_EQ(drive->TotalSectors, "81920");
  EXPECT_EQ(drive->BytesPerSector, "512");
  EXPECT_EQ(drive->Partitions, "0");
  EXPECT_EQ(drive->SerialNumber, kNoSerialNumber);
}

TEST_F(LoopDeviceEnumerationTest, ExfatImageIsListedAsExfatVolume) {
  // Checked here and not in SetUp, so that only this test depends on the exFAT tool.
  REQUIRE_TOOLS("needed to make the image", "mkfs.exfat");
  std::string image = Image("exfat.img", "16M");
  ASSERT_TRUE(Run("mkfs.exfat -L CLIPS " + image, nullptr));
  std::string device = Attach(image);
  if (device.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();

  std::optional<CDriveInventory> inventory = EnumerateDrives();
  ASSERT_TRUE(inventory.has_value());
  const CVolumeInfo* volume = FindVolume(*inventory, device);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->FileSystem, "EXFAT");
  EXPECT_EQ(volume->VolumeName, "CLIPS");
  EXPECT_NE(FindDrive(*inventory, device), nullptr);
}

TEST_F(LoopDeviceEnumerationTest, PartitionedImageListsThePartitionNotTheDisk) {
  std::string image = Image("card.img", "24M");
  // The partition starts at sector 2048, which is 1 MiB in. Of the 24,576 KiB in the image that
  // leaves 23,552 KiB, the "23.00 MB" expected below. Table and file system are both written
  // before attaching, since the device is read-only.
  ASSERT_TRUE(Run("echo 'start=2048, type=06' | sfdisk -q " + image, nullptr));
  // 23552 KiB: the rest of the image after the partition's first sector.
  ASSERT_TRUE(Run("mkfs.fat -F 16 -n CARD --offset 2048 " + image + " 23552", nullptr));
  std::string device = Attach(image, true);
  if (device.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  // Without udev or a kernel partition parser the machine may not offer the partition's node.
  if (!std::filesystem::exists(device + "p1"))
    GTEST_SKIP() << "this machine makes no node for a loop device's partition";

  std::optional<CDriveInventory> inventory = EnumerateDrives();
  ASSERT_TRUE(inventory.has_value());
  const CVolumeInfo* volume = FindVolume(*inventory, device + "p1");
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->FileSystem, "FAT16");
  EXPECT_EQ(volume->VolumeName, "CARD");
  EXPECT_EQ(volume->Size, "23.00 MB");
  // The disk itself holds only a partition table, so it must be absent from the volumes while
  // still being listed as a drive with one partition.
  EXPECT_EQ(FindVolume(*inventory, device), nullptr);
  const CPhysicalDrives* drive = FindDrive(*inventory, device);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->Partitions, "1");
}

TEST_F(LoopDeviceEnumerationTest, IdleAndEmptyDevicesAreLeftOut) {
  std::string idle;
  // losetup -f without a file only prints the first unused device; it attaches nothing.
  ASSERT_TRUE(Run("losetup -f", &idle));
  std::optional<CDriveInventory> inventory = EnumerateDrives();
  ASSERT_TRUE(inventory.has_value());
  EXPECT_EQ(FindDrive(*inventory, idle), nullptr) << idle << " has no backing file";
  // These checks run over the real drives of the machine too, so they state only rules that hold
  // on any of them.
  for (const CPhysicalDrives& drive : inventory->Drives) {
    EXPECT_GT(drive.SizeBytes, 0u) << drive.DriveNumber;
    std::string name = std::filesystem::path(drive.DriveNumber).filename().string();
    EXPECT_FALSE(name.starts_with("ram") || name.starts_with("zram") || name.starts_with("sr"))
        << drive.DriveNumber;
  }
  // The order is that of plain strings, not of numbers: /dev/loop10 comes before /dev/loop2.
  EXPECT_TRUE(std::is_sorted(inventory->Drives.begin(), inventory->Drives.end(),
                             [](const CPhysicalDrives& a, const CPhysicalDrives& b) {
                               return a.DriveNumber < b.DriveNumber;
                             }));
}

}  // namespace
}  // namespace ornavel
