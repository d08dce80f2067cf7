// SPDX-License-Identifier: GPL-3.0-or-later
// The date taken, camera and pixel size of carved photos: read from real camera files and from a
// JPEG that exiftool tagged, carved from an image; short and damaged headers give no value.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "scan/PhotoFacts.h"
#include "storage/StorageMedia.h"
#include "tests/CliSupport.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// Seconds for a camera's clock reading, as SPhotoFacts keeps it.
int64_t Seconds(int days, int hour, int minute, int second) {
  return int64_t{days} * 86400 + hour * 3600 + minute * 60 + second;
}

// A 64x48 JPEG from cjpeg, tagged by exiftool (unless plain); empty when a tool failed.
std::vector<uint8_t> TaggedJpeg(const fs::path& dir, bool plain = false) {
  const fs::path ppm = dir / "photo.ppm", jpeg = dir / "photo.jpg";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n64 48\n255\n";
    for (int i = 0; i < 64 * 48 * 3; ++i)
      out.put(static_cast<char>(i * 7));
  }
  std::string make = "cjpeg -quality 90 '" + ppm.string() + "' > '" + jpeg.string() +
                     "' && exiftool -q -overwrite_original "
                     "'-DateTimeOriginal=2024:07:14 15:32:10' -Make=PENTAX "
                     "'-Model=PENTAX K-1' '" +
                     jpeg.string() + "'";
  if (plain) make = make.substr(0, make.find(" && "));
  if (std::system(make.c_str()) != 0) return {};
  return ReadFile(jpeg);
}

// An image of the given files, each at its sector.
void WriteImage(const fs::path& image,
                const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& files) {
  std::vector<uint8_t> bytes(1 << 20);
  for (const auto& [sector, file] : files)
    std::copy(file.begin(), file.end(), bytes.begin() + static_cast<ptrdiff_t>(sector * 512));
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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
  WriteImage(image, {{40, jpeg}});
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

// A saved photo's file is dated when it was taken, by the camera's clock read as local time; a
// photo that says nothing keeps the time it was saved.
TEST(PhotoFacts, SavedPhotosTakeTheirDateTaken) {
  REQUIRE_TOOLS("they make the tagged JPEG", "cjpeg", "exiftool");
  CTempDir dir;
  const std::vector<uint8_t> tagged = TaggedJpeg(dir.Path);
  const std::vector<uint8_t> plain = TaggedJpeg(dir.Path, true);
  ASSERT_FALSE(tagged.empty() || plain.empty());
  const fs::path image = dir.Path / "card.img";
  WriteImage(image, {{40, tagged}, {400, plain}});
  const time_t before = time(nullptr);
  const auto result = RunCli("recover --mode advanced --source " + Quoted(image) + " --output " +
                             Quoted(dir.Path / "out") + " --log " + Quoted(dir.Path / "log.txt"));
  ASSERT_EQ(result.Status, 0) << result.Output;
  std::tm taken{};
  taken.tm_year = 2024 - 1900;
  taken.tm_mon = 6;
  taken.tm_mday = 14;
  taken.tm_hour = 15;
  taken.tm_min = 32;
  taken.tm_sec = 10;
  taken.tm_isdst = -1;
  const time_t expected = mktime(&taken);
  std::map<std::vector<uint8_t>, time_t> times;
  for (const fs::path& file : SavedFiles(dir.Path / "out")) {
    struct stat st {};
    ASSERT_EQ(stat((dir.Path / "out" / file).c_str(), &st), 0);
    times[ReadFile(dir.Path / "out" / file)] = st.st_mtim.tv_sec;
  }
  ASSERT_TRUE(times.count(tagged) && times.count(plain));
  EXPECT_EQ(times[tagged], expected);
  EXPECT_GE(times[plain], before);
}
