// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/BlockReader.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

// Reads a 300-sector image through one block reader in steps of 63 sectors and compares each block
// with the generated bytes. It then cuts the file to 150 sectors and at last closes the disk, to
// see what the same reader returns each time.
TEST(BlockReader, ServesBlocksFromLargerReadsAndZerosWhatAShrunkenImageLost) {
  CTempDir dir;
  CImageBuilder image(300);
  image.Noise(0, 300, 9);
  image.Save(dir.Path / "disk.img");
  CPhysicalDisk disk;
  ASSERT_TRUE(disk.Open((dir.Path / "disk.img").string(), ESourceKind::ImageFile));
  CBlockReader reader(disk, 300, 126);

  for (uint64_t sector : {0u, 63u, 126u, 189u, 252u}) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(63, 300 - sector));
    const uint8_t* block = reader.Read(sector, n);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::equal(block, block + n * 512, image.Bytes.begin() + sector * 512)) << sector;
  }

  // The image loses its second half while it is being scanned.
  fs::resize_file(dir.Path / "disk.img", 150 * 512);
  // Sectors 126 to 149 survive the cut, so the first 24 of the 63 must match the image and the
  // other 39 must be zero.
  const uint8_t* block = reader.Read(126, 63);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(std::equal(block, block + 24 * 512, image.Bytes.begin() + 126 * 512));
  EXPECT_TRUE(std::all_of(block + 24 * 512, block + 63 * 512, [](uint8_t b) { return b == 0; }));

  disk.Close();
  EXPECT_EQ(reader.Read(200, 63), nullptr);
  EXPECT_EQ(reader.Read(0, 127), nullptr);  // more than it can hold
}

}  // namespace
}  // namespace ornavel::test
