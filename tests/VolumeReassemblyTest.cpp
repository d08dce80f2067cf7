// SPDX-License-Identifier: GPL-3.0-or-later
// Deleted photos on a FAT32 card (mkfs.fat + mtools) and an exFAT one (exfat-fuse) written
// around another file that is gone as well: the clusters the file system marks free from the
// photo's first on hold the other file's data too, so only the search for its rest gives it back.
// Recover Deleted and, once the FAT32 card is formatted over, Recover Formatted save it byte for
// byte; a photo in one piece is saved as its clusters hold it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "fs/FatLayout.h"
#include "tests/CliSupport.h"
#include "tests/VolumeTestSupport.h"

namespace ornavel::test {
namespace {

// A width × height picture of gradients and seeded noise.
std::vector<uint8_t> Encode(int width, int height, unsigned seed) {
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&encoder, &out, &size);
  encoder.image_width = static_cast<JDIMENSION>(width);
  encoder.image_height = static_cast<JDIMENSION>(height);
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 90, TRUE);
  jpeg_start_compress(&encoder, TRUE);
  std::mt19937 random(seed);
  std::vector<uint8_t> row(size_t(width) * 3);
  while (encoder.next_scanline < encoder.image_height) {
    const unsigned y = encoder.next_scanline;
    for (size_t x = 0; x < row.size(); ++x)
      row[x] = static_cast<uint8_t>(x / 3 + y + seed * 40 + random() % 64);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&encoder);
  std::free(out);
  return bytes;
}

// Written (with bytes) or deleted, in order.
struct SStep {
  const char* Name;
  const std::vector<uint8_t>* Bytes;
};

class VolumeReassembly : public ::testing::Test {
 protected:
  // A FAT32 card of 512-byte clusters made by the steps in DCIM. The FSInfo next-free hint is
  // cleared before each write, so mtools takes the first free clusters, as a camera does.
  bool Make(const std::vector<SStep>& steps) {
    fs::remove(Image);
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    if (std::system(("mkfs.fat -C -F 32 -s 1 " + Quoted(Image) + " 40960 >/dev/null && " + mtools +
                     "mmd -i " + Quoted(Image) + " ::/DCIM")
                        .c_str()) != 0)
      return false;
    for (const SStep& step : steps) {
      const std::string target = Quoted("::/DCIM/" + std::string(step.Name));
      std::string command;
      if (!step.Bytes) {
        command = "mdel -i " + Quoted(Image) + " " + target;
      } else {
        PatchFile(Image, 512 + fat::fsinfo::NextFree.Offset, std::vector<uint8_t>(4, 0xFF));
        const fs::path payload = Dir.Path / "payload";
        std::ofstream(payload, std::ios::binary)
            .write(reinterpret_cast<const char*>(step.Bytes->data()),
                   std::streamsize(step.Bytes->size()));
        command = "mcopy -i " + Quoted(Image) + " " + Quoted(payload) + " " + target;
      }
      if (std::system((mtools + command).c_str()) != 0) return false;
    }
    return true;
  }
  // An exFAT card of 4 KiB clusters made by the steps through exfat-fuse on a loop device,
  // synced after each.
  bool MakeExfat(const std::vector<SStep>& steps) {
    fs::remove(Image);
    std::string script = "set -e\nmnt=" + Quoted(Dir.Path / "mnt") +
                         "\nmkdir -p \"$mnt\"\ntruncate -s 32M " + Quoted(Image) +
                         "\nmkfs.exfat -c 4K " + Quoted(Image) +
                         " >/dev/null\nloop=$(losetup -f --show " + Quoted(Image) +
                         ")\ntrap 'mountpoint -q \"$mnt\" && umount \"$mnt\"; losetup -d "
                         "\"$loop\"' EXIT\nmount.exfat-fuse \"$loop\" \"$mnt\" >/dev/null\n"
                         "mkdir \"$mnt/DCIM\"\n";
    int written = 0;
    for (const SStep& step : steps) {
      const std::string target = "\"$mnt\"/DCIM/" + Quoted(step.Name);
      if (!step.Bytes) {
        script += "rm " + target + "\nsync\n";
        continue;
      }
      const fs::path payload = Dir.Path / ("payload" + std::to_string(++written));
      std::ofstream(payload, std::ios::binary)
          .write(reinterpret_cast<const char*>(step.Bytes->data()),
                 std::streamsize(step.Bytes->size()));
      script += "cp " + Quoted(payload) + " " + target + "\nsync\n";
    }
    std::ofstream(Dir.Path / "make.sh") << script;
    return std::system(("bash " + Quoted(Dir.Path / "make.sh") + " >/dev/null 2>&1").c_str()) == 0;
  }
  // The files a recovery in mode saves, by name; a save from the session it wrote saves the same.
  std::map<std::string, std::vector<uint8_t>> Recover(const std::string& mode) {
    const fs::path run = Dir.Path / ("run" + std::to_string(++Runs));
    const fs::path out = run / "out", again = run / "again", session = run / "scan.srs";
    fs::create_directories(out);
    fs::create_directories(again);
    const auto scanned = RunCli("recover --mode " + mode + " --source " + Quoted(Image) +
                                " --save-session " + Quoted(session) + " --output " + Quoted(out));
    EXPECT_EQ(scanned.Status, 0) << scanned.Output;
    const auto reopened =
        RunCli("session recover " + Quoted(session) + " --output " + Quoted(again));
    EXPECT_EQ(reopened.Status, 0) << reopened.Output;
    EXPECT_EQ(SavedBytes(again), SavedBytes(out));
    std::map<std::string, std::vector<uint8_t>> byName;
    for (const auto& [path, bytes] : SavedBytes(out))
      byName[fs::path(path).filename().string()] = bytes;
    return byName;
  }
  int Runs = 0;
  CTempDir Dir;
  fs::path Image = Dir.Path / "card.img";
};

TEST_F(VolumeReassembly, APhotoWrittenAroundAnotherFileGoneSinceIsSavedWhole) {
  REQUIRE_TOOLS("the card is made by dosfstools and mtools", "mkfs.fat", "mcopy", "mmd", "mdel");
  // X leaves a gap that P fills before it goes on after Y; Z follows P in one piece.
  const std::vector<uint8_t> gap(5 * 4096, 0x5A);
  const std::vector<uint8_t> p = Encode(320, 240, 1), y = Encode(160, 160, 2),
                             z = Encode(128, 96, 3);
  ASSERT_GT(p.size(), gap.size() + 2 * 4096);
  const std::vector<SStep> written = {{"x.dat", &gap},
                                      {"photo y.jpg", &y},
                                      {"x.dat", nullptr},
                                      {"photo p.jpg", &p},
                                      {"photo z.jpg", &z}};
  struct SCase {
    const char* Mode;
    std::vector<SStep> Then;  // after the files are written
    bool FormatOver;
    bool Exfat = false;
  };
  const std::vector<SStep> deleteAll = {
      {"photo y.jpg", nullptr}, {"photo p.jpg", nullptr}, {"photo z.jpg", nullptr}};
  const SCase cases[] = {
      {"deleted", deleteAll, false},
      {"formatted", {}, true},
      {"deleted", deleteAll, false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.Exfat ? "exFAT " : "FAT32 ") + c.Mode);
    if (c.Exfat) {
      REQUIRE_TOOLS("the exFAT card is made by exfatprogs and exfat-fuse", "mkfs.exfat",
                    "mount.exfat-fuse", "losetup");
      if (geteuid() != 0) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
    }
    std::vector<SStep> steps = written;
    steps.insert(steps.end(), c.Then.begin(), c.Then.end());
    ASSERT_TRUE(c.Exfat ? MakeExfat(steps) : Make(steps));
    // A quick format over the card: new FATs and root, the data left as it was.
    if (c.FormatOver) {
      ASSERT_EQ(std::system(("mkfs.fat -F 32 -s 1 " + Quoted(Image) + " >/dev/null").c_str()), 0);
    }
    const auto saved = Recover(c.Mode);
    ASSERT_TRUE(saved.count("photo p.jpg"));
    EXPECT_TRUE(saved.at("photo p.jpg") == p);
    ASSERT_TRUE(saved.count("photo y.jpg"));
    EXPECT_TRUE(saved.at("photo y.jpg") == y);
    ASSERT_TRUE(saved.count("photo z.jpg"));
    EXPECT_TRUE(saved.at("photo z.jpg") == z);
  }
}

}  // namespace
}  // namespace ornavel::test
