// SPDX-License-Identifier: GPL-3.0-or-later
// The file-system table: which file system a volume opens with, and why one does not open — the
// read failed, no file system of the table is there, it is damaged (the backup tried), or two
// file systems accept it. Volumes are made by mkfs.fat, mkfs.exfat and mkntfs.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "fs/ExfatLayout.h"
#include "fs/FatLayout.h"
#include "fs/FatVolume.h"
#include "fs/FileSystemTable.h"
#include "fs/NtfsLayout.h"
#include "pages/DriveList.h"
#include "platform/SystemError.h"
#include "tests/CliSupport.h"
#include "tests/FaultySource.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

using EOpen = SOpenResult::EOpen;

constexpr const char* kSupported = "FAT12, FAT16, FAT32, exFAT or NTFS";

// A fresh volume image made by command, "IMG" standing for its path, in size MiB.
struct SVolumeKind {
  const char* Name;     // as the table names it, or the name the probe reports
  const char* Command;  // the mkfs command line
  int MiB;
};

constexpr SVolumeKind kFat12{"FAT12", "mkfs.fat -F 12 IMG", 4};
// Below 65,536 sectors a FAT16 volume keeps its size in the 16-bit field.
constexpr SVolumeKind kSmallFat16{"FAT16", "mkfs.fat -F 16 IMG", 16};
constexpr SVolumeKind kFat16{"FAT16", "mkfs.fat -F 16 IMG", 40};
constexpr SVolumeKind kFat32{"FAT32", "mkfs.fat -F 32 IMG", 40};
constexpr SVolumeKind kExfat{"exFAT", "mkfs.exfat IMG", 16};
constexpr SVolumeKind kNtfs{"NTFS", "mkntfs -F -q -Q IMG", 16};

class VolumeOpening : public ::testing::Test {
 protected:
  fs::path Make(const SVolumeKind& kind) {
    const fs::path image = Dir.Path / (std::string(kind.Name) + ".img");
    std::ofstream(image).close();
    fs::resize_file(image, uintmax_t(kind.MiB) << 20);
    std::string command = kind.Command;
    command.replace(command.find("IMG"), 3, Quoted(image));
    EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    return image;
  }
  CTempDir Dir;
};

// Sets the byte at of the 512 bytes at offset in the image.
void Patch(const fs::path& image, uint64_t offset, size_t at, uint8_t value) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset + at));
  file.put(static_cast<char>(value));
}

void ZeroSector(const fs::path& image, uint64_t offset) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  const std::string zeros(512, '\0');
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

#define REQUIRE_MKFS() REQUIRE_TOOLS("volumes are made by them", "mkfs.fat", "mkfs.exfat", "mkntfs")

TEST_F(VolumeOpening, EachRealVolumeOpensWithItsOwnFileSystem) {
  REQUIRE_MKFS();
  for (const SVolumeKind& kind : {kFat12, kSmallFat16, kFat16, kFat32, kExfat, kNtfs}) {
    SCOPED_TRACE(std::string(kind.Name) + " of " + std::to_string(kind.MiB) + " MiB");
    const SOpenResult result = OpenVolumeReader(Make(kind).string());
    ASSERT_EQ(result.Open, EOpen::Opened) << result.Reason;
    ASSERT_EQ(result.FileSystems.size(), 1u);
    EXPECT_STREQ(result.FileSystems.front()->Name, kind.Name);
    EXPECT_FALSE(result.FromBackup);
    ASSERT_TRUE(result.Reader);
    EXPECT_GT(result.Reader->HighestCluster, 1u);
  }
}

// What no reader takes: the probe names it, and the message lists what can be read.
TEST_F(VolumeOpening, AVolumeNoReaderTakesSaysWhatItHolds) {
  REQUIRE_TOOLS("the volume is made by it", "mkfs.ext4");
  const SOpenResult result = OpenVolumeReader(Make({"EXT4", "mkfs.ext4 -q -F IMG", 8}).string());
  EXPECT_EQ(result.Open, EOpen::NotThisFileSystem);
  EXPECT_EQ(result.Reason, std::string("holds no ") + kSupported + " file system (found EXT4)");
  EXPECT_FALSE(result.Reader);
}

// A boot sector that passes its checks but whose FATs would end past the volume.
TEST_F(VolumeOpening, ABootSectorWhoseLayoutCannotBeReadIsDamaged) {
  REQUIRE_MKFS();
  const fs::path image = Make(kFat32);
  Patch(image, 0, fat::boot32::SectorsPerFat32.Offset + 3, 0x7F);
  const SOpenResult result = OpenVolumeReader(image.string());
  EXPECT_EQ(result.Open, EOpen::Damaged);
  EXPECT_EQ(result.Reason,
            "holds a damaged FAT32 file system: its boot sector passes the checks but its layout "
            "cannot be read");
  EXPECT_FALSE(result.Reader);
}

TEST_F(VolumeOpening, AZeroedBootSectorIsNoFileSystemOfTheTable) {
  REQUIRE_MKFS();
  const fs::path image = Make(kFat16);  // no backup boot sector to fall back to
  ZeroSector(image, 0);
  const SOpenResult result = OpenVolumeReader(image.string());
  EXPECT_EQ(result.Open, EOpen::NotThisFileSystem);
  EXPECT_EQ(result.Reason,
            std::string("holds no ") + kSupported + " file system (none recognised)");
  EXPECT_EQ(SupportedFileSystemsText(), kSupported);

  const SCommandResult cli = RunCli("recover --mode deleted --list --source " + Quoted(image));
  EXPECT_NE(cli.Status, 0);
  EXPECT_NE(cli.Output.find(image.string() + " holds no " + kSupported +
                            " file system (none recognised); --mode advanced searches any source"),
            std::string::npos)
      << cli.Output;
}

// The first boot sector keeps its file system's marks but not its fields: the volume is read
// from its backup; with the backup damaged too it is damaged, and the message says the backup
// was tried.
TEST_F(VolumeOpening, ADamagedBootSectorFallsBackToTheBackupAndSaysSo) {
  REQUIRE_MKFS();
  struct SCase {
    SVolumeKind Kind;
    size_t Field;  // a byte the boot check refuses when it is Damage
    uint8_t Damage;
    int64_t Backup;  // the backup's sector; -1: the last
    const char* BackupText;
  } const cases[] = {
      {kFat32, fat::boot::FatCount.Offset, 0, 6, "sector 6"},
      {kExfat, exfat::boot::MustBeZero.Offset, 1, exfat::region::kBackupSector, "sector 12"},
      {kNtfs, ntfs::boot::DriveNumber.Offset, 0, -1, "the last sector"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Kind.Name);
    const fs::path image = Make(c.Kind);
    const uint64_t backup = c.Backup < 0 ? fs::file_size(image) - 512 : uint64_t(c.Backup) * 512;
    Patch(image, 0, c.Field, c.Damage);

    const SOpenResult fromBackup = OpenVolumeReader(image.string());
    ASSERT_EQ(fromBackup.Open, EOpen::Opened) << fromBackup.Reason;
    EXPECT_STREQ(fromBackup.FileSystems.front()->Name, c.Kind.Name);
    EXPECT_TRUE(fromBackup.FromBackup);
    EXPECT_NE(fromBackup.Reason.find(std::string("backup boot sector (") + c.BackupText + ")"),
              std::string::npos)
        << fromBackup.Reason;

    Patch(image, backup, c.Field, c.Damage);
    const SOpenResult damaged = OpenVolumeReader(image.string());
    EXPECT_EQ(damaged.Open, EOpen::Damaged);
    EXPECT_FALSE(damaged.Reader);
    EXPECT_EQ(damaged.Reason, std::string("holds a damaged ") + c.Kind.Name +
                                  " file system: its boot sector does not pass the checks, nor "
                                  "does the backup boot sector (" +
                                  c.BackupText + "), which was tried")
        << damaged.Reason;
  }
}

TEST_F(VolumeOpening, ADamagedFat32SaysSoInTheCli) {
  REQUIRE_MKFS();
  const fs::path image = Make(kFat32);
  Patch(image, 0, fat::boot::FatCount.Offset, 0);
  Patch(image, 6 * 512, fat::boot::FatCount.Offset, 0);
  const SCommandResult cli = RunCli("recover --mode deleted --list --source " + Quoted(image));
  EXPECT_NE(cli.Status, 0);
  EXPECT_NE(cli.Output.find(image.string() +
                            " holds a damaged FAT32 file system: its boot sector does not pass "
                            "the checks, nor does the backup boot sector (sector 6), which was "
                            "tried"),
            std::string::npos)
      << cli.Output;
}

// Sector 0 answers with a read error. FAT16 keeps no backup: the read failed, and the message
// says where and why. FAT32 is read from its backup, saying why the first was not (the reader
// reads the image itself, so there sector 0 is zeroed as the bad sector would leave it).
TEST_F(VolumeOpening, AnUnreadableBootSectorSaysTheReadFailedAtSectorZero) {
  REQUIRE_MKFS();
  std::string systemText;
  FormatSystemError(systemText, SystemErrorFromErrno(EIO));
  const std::string failure = "the read of sector 0, its boot sector, failed (" + systemText + ")";

  CFaultySource fat16;
  ASSERT_TRUE(fat16.Open(Make(kFat16).string(), ESourceKind::ImageFile));
  fat16.BadSectors[0] = EIO;
  const SOpenResult failed = OpenVolumeReader(ornavel::FileSystemTable(), fat16);
  EXPECT_EQ(failed.Open, EOpen::ReadFailed);
  EXPECT_EQ(failed.Sector, 0u);
  EXPECT_EQ(failed.Error, SystemErrorFromErrno(EIO));
  EXPECT_EQ(failed.Reason, "cannot be read: " + failure);
  EXPECT_FALSE(failed.Reader);

  const fs::path image = Make(kFat32);
  ZeroSector(image, 0);
  CFaultySource fat32;
  ASSERT_TRUE(fat32.Open(image.string(), ESourceKind::ImageFile));
  fat32.BadSectors[0] = EIO;
  const SOpenResult fromBackup = OpenVolumeReader(ornavel::FileSystemTable(), fat32);
  ASSERT_EQ(fromBackup.Open, EOpen::Opened) << fromBackup.Reason;
  EXPECT_STREQ(fromBackup.FileSystems.front()->Name, "FAT32");
  EXPECT_TRUE(fromBackup.FromBackup);
  EXPECT_EQ(fromBackup.Reason, "is read from its backup boot sector (sector 6): " + failure);
}

// Two checks that both accept a boot sector: the result names both and opens neither.
TEST_F(VolumeOpening, TwoFileSystemsThatAcceptAVolumeAreBothNamed) {
  REQUIRE_MKFS();
  static const SFileSystem kAcceptsAnything = {"ANYFS",
                                               [](const CByteReader&) { return EBootCheck::Yes; },
                                               MakeVolumeReader<CFAT32>, nullptr};
  CPhysicalDisk volume;
  ASSERT_TRUE(volume.Open(Make(kFat32).string(), ESourceKind::ImageFile));
  const SOpenResult result = OpenVolumeReader({&kFat32FileSystem, &kAcceptsAnything}, volume);
  EXPECT_EQ(result.Open, EOpen::Ambiguous);
  ASSERT_EQ(result.FileSystems.size(), 2u);
  EXPECT_EQ(result.Reason,
            "has a boot sector that both FAT32 and ANYFS accept, so it is read as "
            "neither");
  EXPECT_FALSE(result.Reader);
}

// The drive list names the file systems as the table does; others as the probe does.
TEST(FileSystemTableNames, TheDriveListShowsTheTablesNames) {
  struct {
    const char* Probed;
    const char* Shown;
  } const cases[] = {
      {"EXFAT", "exFAT"}, {"FAT16", "FAT16"}, {"FAT32", "FAT32"},
      {"NTFS", "NTFS"},   {"FAT12", "FAT12"}, {"EXT4", "EXT4"},
  };
  for (const auto& c : cases) {
    CVolumeInfo volume;
    volume.DriveText = "/dev/sdz1";
    volume.FileSystem = c.Probed;
    const std::vector<CDriveRow> rows = DriveRows(ERecoveryMode::Deleted, {}, {volume});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Columns[2], c.Shown) << c.Probed;
    const std::tm now{};
    EXPECT_NE(VolumeLine(volume, now).find(std::string("\t") + c.Shown + "\t"), std::string::npos)
        << c.Probed;
  }
}

}  // namespace
}  // namespace ornavel::test
