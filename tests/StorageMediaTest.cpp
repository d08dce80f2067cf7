// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"
#include "storage/StorageMedia.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

// Checks sector reads from image files and a loop device, then the error codes and texts that go
// with failures. Open fills in the sector size and count, ReadSectors takes a buffer, a byte count
// and a starting sector, and Close puts Handle back to -1. After a failed call the tests fetch its
// code with GetLastSystemError, and the last two tests cover how errno values become such codes
// and how codes become text.
TEST(StorageMedia, ImageFileSectorsIgnoreAPartialLastSector) {
  CTempDir dir;
  std::vector<uint8_t> bytes(1'000'000);
  // Every byte holds its sector number modulo 256, so sector 10 is all 0x0A and a read from a
  // neighbouring sector shows.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i / 512);
  WriteFile(dir.Path / "image.img", bytes);

  CPhysicalDisk disk;
  ASSERT_TRUE(disk.Open((dir.Path / "image.img").string(), ESourceKind::ImageFile));
  EXPECT_EQ(disk.BytesPerSector, 512u);
  // 1,000,000 / 512 is 1953.125; the 64 bytes after sector 1952 aren't counted.
  EXPECT_EQ(disk.TotalSectors, 1953u);
  EXPECT_EQ(disk.FirstSector, 0u);
  EXPECT_EQ(disk.DeviceType, 0u);  // image files have no device type

  // Sector 10 starts at byte 5120.
  std::vector<uint8_t> sector(512);
  ASSERT_TRUE(disk.ReadSectors(sector.data(), 512, 10));
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.begin() + 5120));

  // Reading past the end is a short read: a success whose missing part is zeros, never what the
  // buffer held before.
  std::vector<uint8_t> tail(4 * 512, 0xAB);
  ASSERT_TRUE(disk.ReadSectors(tail.data(), 4 * 512, 1952));
  // Sector 1952 starts at byte 999,424, which leaves 576 bytes: one full sector and the 64
  // uncounted ones. The other 1,472 must be zeros, and the 0xAB fill shows any that were left
  // untouched.
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 576, bytes.begin() + 1952 * 512));
  EXPECT_TRUE(std::all_of(tail.begin() + 576, tail.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(disk.Close());
  EXPECT_EQ(disk.Handle, -1);
}

TEST(StorageMedia, OpenRefusesUnknownKindsAndMissingFiles) {
  CPhysicalDisk disk;
  EXPECT_FALSE(disk.Open("", ESourceKind::ImageFile));
  EXPECT_FALSE(disk.Open("/nonexistent/image.img", ESourceKind::ImageFile));
  EXPECT_EQ(GetLastSystemError(), kErrorPathNotFound);
  EXPECT_EQ(disk.Handle, -1);
}

TEST(StorageMedia, NeverOpensTheSourceForWriting) {
  CTempDir dir;
  WriteFile(dir.Path / "ro.img", std::vector<uint8_t>(4096, 1));
  chmod((dir.Path / "ro.img").c_str(), 0444);
  CPhysicalDisk disk;
  ASSERT_TRUE(disk.Open((dir.Path / "ro.img").string(), ESourceKind::ImageFile));
  // Mode 0444 doesn't stop root from opening a file for writing, so the test tries the descriptor
  // itself.
  EXPECT_EQ(write(disk.Handle, "x", 1), -1);
  disk.Close();
}

TEST(StorageMedia, ReadingAClosedSourceReportsTheDeviceGone) {
  CPhysicalDisk disk;
  uint8_t sector[512];
  EXPECT_FALSE(disk.ReadSectors(sector, 512, 0));
  EXPECT_EQ(GetLastSystemError(), kErrorDeviceGone);
}

// A loop device with 4096-byte logical sectors stands in for a 4K-native drive.
TEST(StorageMedia, DeviceReportsItsSectorSizeAndKind) {
  CTempDir dir;
  WriteFile(dir.Path / "disk.img", std::vector<uint8_t>(8 << 20, 0));
  // Declared after dir, so it is destroyed before the directory that holds its backing file.
  CLoopDevice loop(dir.Path / "disk.img", 4096);
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();

  CPhysicalDisk disk;
  ASSERT_TRUE(disk.Open(loop.Path, ESourceKind::Device));
  EXPECT_EQ(disk.BytesPerSector, 4096u);
  EXPECT_EQ(disk.DeviceType, 1u);  // a whole disk
  // 8,388,608 bytes / 4096 = 2048 sectors, counted in the device's own sector size, not in
  // 512-byte units.
  EXPECT_EQ(disk.TotalSectors, (8u << 20) / 4096);
  disk.Close();
}

TEST(SystemError, ErrnoMapsToTheCodesTheLogShows) {
  struct {
    int Errno;
    // Changes the result for EEXIST here: 80 for a file, 183 for a folder.
    bool Folder;
    uint32_t Code;
  } const cases[] = {
      {EACCES, false, 5},         {EPERM, false, 5},        {ENODEV, false, 55},
      {ENXIO, false, 55},         {ENOMEDIUM, false, 55},   {EIO, false, 23},
      {ETIMEDOUT, false, 1117},   {EREMOTEIO, false, 1117}, {EEXIST, false, 80},
      {EEXIST, true, 183},        {ENOENT, false, 3},       {ENOTDIR, false, 3},
      {ENAMETOOLONG, false, 206},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SystemErrorFromErrno(c.Errno, c.Folder), c.Code) << c.Errno;
  // Unmapped errno values stay distinct from every mapped code.
  EXPECT_EQ(SystemErrorFromErrno(ENOSPC), kErrnoCodeBit | ENOSPC);
}

TEST(SystemError, FormatsTheSystemsTextOrSaysItHasNone) {
  std::string text;
  EXPECT_GT(FormatSystemError(text, kErrorAccessDenied), 0);
  EXPECT_EQ(text, "Permission denied");
  EXPECT_GT(FormatSystemError(text, SystemErrorFromErrno(ENOSPC)), 0);
  EXPECT_EQ(text, "No space left on device");
  // An unknown code still fills the string, so the return value of 0 is what tells the fallback
  // from a real text.
  EXPECT_EQ(FormatSystemError(text, 999999), 0);
  EXPECT_EQ(text, "failed to retrieve system error");
}

}  // namespace
}  // namespace ornavel::test
