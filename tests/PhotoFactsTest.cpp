// SPDX-License-Identifier: GPL-3.0-or-later
// The date taken, camera and pixel size of carved photos: read from real camera files and from a
// JPEG that exiftool tagged, carved from an image; short and damaged headers give no value.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "scan/PhotoFacts.h"
#include "storage/StorageMedia.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// Seconds for a camera's clock reading, as SPhotoFacts keeps it.
int64_t Seconds(int days, int hour, int minute, int second) {
  return int64_t{days} * 86400 + hour * 3600 + minute * 60 + second;
}

// A 64x48 JPEG from cjpeg, tagged by exiftool; empty when a tool failed.
std::vector<uint8_t> TaggedJpeg(const fs::path& dir) {
  const fs::path ppm = dir / "photo.ppm", jpeg = dir / "photo.jpg";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n64 48\n255\n";
    for (int i = 0; i < 64 * 48 * 3; ++i)
      out.put(static_cast<char>(i * 7));
  }
  const std::string make = "cjpeg -quality 90 '" + ppm.string() + "' > '" + jpeg.string() +
                           "' && exiftool -q -overwrite_original "
                           "'-DateTimeOriginal=2024:07:14 15:32:10' -Make=PENTAX "
                           "'-Model=PENTAX K-1' '" +
                           jpeg.string() + "'";
  if (std::system(make.c_str()) != 0) return {};
  return ReadFile(jpeg);
}

}  // namespace

TEST(PhotoFacts, CameraFilesGiveTheirDateCameraAndSize) {
  struct SCase {
    const char* Sample;
    SPhotoFacts Expected;
  };
  // As exiftool reads them (DateTimeOriginal, Make/Model, ExifImageWidth/Height).
  const SCase cases[] = {
      {"cr2/imagemeta-CR2.exif.cr2",
       {Seconds(13804, 13, 44, 32), "Canon EOS-1Ds Mark III", 5616, 3744}},
      {"arw/imagemeta-ARW.exif.arw", {Seconds(17461, 11, 54, 20), "SONY SLT-A55V", 4928, 3280}},
      // The NEF's EXIF IFD gives no pixel size (its raw IFD does, which is not read).
      {"nef/imagemeta-NEF.exif.nef", {Seconds(15951, 9, 45, 16), "NIKON D7100", 0, 0}},
      // No date in this DNG.
      {"dng/filetype-fixture-Leica-M10.dng", {0, "LEICA M10", 0, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Sample);
    const std::vector<uint8_t> bytes = ReadFile(FixturePath(std::string("raw/") + c.Sample));
    ASSERT_FALSE(bytes.empty());
    const std::optional<SPhotoFacts> facts = PhotoFactsFromBytes(bytes);
    ASSERT_TRUE(facts);
    EXPECT_EQ(*facts, c.Expected);
  }
}

// The JPEG written at a sector of an image and read back as a carved item: the frame header's
// size, exiftool's date and camera. Every shorter or damaged header gives the same values or
// none, never others.
TEST(PhotoFacts, CarvedJpegAndItsDamagedHeaders) {
  REQUIRE_TOOLS("they make the tagged JPEG", "cjpeg", "exiftool");
  CTempDir dir;
  const std::vector<uint8_t> jpeg = TaggedJpeg(dir.Path);
  ASSERT_FALSE(jpeg.empty());
  const fs::path image = dir.Path / "card.img";
  {
    std::vector<uint8_t> bytes(1 << 20);
    std::copy(jpeg.begin(), jpeg.end(), bytes.begin() + 40 * 512);
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  CPhysicalDisk source;
  ASSERT_TRUE(source.Open(image.string(), ESourceKind::ImageFile));
  CNode item;
  item.Start = 40;
  item.Size = jpeg.size();
  const SPhotoFacts expected{Seconds(19918, 15, 32, 10), "PENTAX K-1", 64, 48};
  const std::optional<SPhotoFacts> read = ReadPhotoFacts(source, item);
  source.Close();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, expected);

  const auto noOtherValue = [&](std::span<const uint8_t> head) {
    const std::optional<SPhotoFacts> facts = PhotoFactsFromBytes(head);
    if (!facts) return true;
    return (facts->TakenAt == 0 || facts->TakenAt == expected.TakenAt) &&
           (facts->Camera.empty() || facts->Camera == expected.Camera) &&
           ((facts->Width == 0 && facts->Height == 0) ||
            (facts->Width == expected.Width && facts->Height == expected.Height));
  };
  for (size_t length = 0; length < std::min<size_t>(jpeg.size(), 2048); ++length)
    ASSERT_TRUE(noOtherValue(std::span(jpeg).first(length))) << "cut at " << length;
  // Each byte of the headers in turn set to 0xFF, then to 0x00: lengths, offsets, counts and
  // types run past the bytes, loop or lie.
  for (uint8_t value : {uint8_t{0xFF}, uint8_t{0x00}}) {
    for (size_t at = 2; at < std::min<size_t>(jpeg.size(), 512); ++at) {
      std::vector<uint8_t> damaged = jpeg;
      damaged[at] = value;
      const std::optional<SPhotoFacts> facts = PhotoFactsFromBytes(damaged);
      if (facts) {
        EXPECT_LE(facts->Camera.size(), 64u) << "byte " << at;
      }
    }
  }
  // A header that holds no facts: none read.
  const std::vector<uint8_t> bare = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_FALSE(PhotoFactsFromBytes(bare));
  const std::vector<uint8_t> loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_FALSE(PhotoFactsFromBytes(loop));
}
