// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>
#include <functional>
#include <memory>

#include "scan/ScannerSet.h"
#include "scan/formats/BmpScanner.h"
#include "scan/formats/CanonCRWScanner.h"
#include "scan/formats/FujiRAFScanners.h"
#include "scan/formats/GifScanner.h"
#include "scan/formats/MrwScanner.h"
#include "scan/formats/PngScanner.h"
#include "scan/formats/PsdScanner.h"
#include "scan/formats/X3FScanner.h"
#include "storage/StorageMedia.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

struct SResult {
  bool Recognised = false;  // IsHeader and Validate both said 1
  uint64_t Size = 0;
  uint64_t PreviewSize = 0;
  uint64_t PreviewSector = 0;
  int PreviewOffset = 0;
  EItemEnd End = EItemEnd::Unknown;
};

// Offers the sector at `sector` of the image to the scanner the way the scan run does.
SResult Measure(CScanner& scanner, const fs::path& image, uint64_t sector) {
  CPhysicalDisk disk;
  EXPECT_TRUE(disk.Open(image.string(), ESourceKind::ImageFile));
  uint8_t head[512] = {};
  disk.ReadSectors(head, 512, sector);
  const SMeasurement measured = MeasureWith(scanner, disk, sector, head);
  EXPECT_NE(measured.Verdict, EVerdict::NoBuffer);
  const SFoundItem& item = measured.Item;
  const SResult result = {measured.Verdict == EVerdict::Accepted,
                          item.Size,
                          item.Preview.Size,
                          item.Preview.Sector,
                          item.Preview.Offset,
                          item.End};
  disk.Close();
  return result;
}

void PutBe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t ReadLe32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

class PhotoScanners : public ::testing::Test {
 protected:
  fs::path ImagePath() const { return Dir.Path / "disk.img"; }
  // The file at sector 9 of an image of noise, with room after it.
  SResult MeasureAlone(CScanner& scanner, const std::vector<uint8_t>& file,
                       uint64_t extraSectors = 64) {
    const uint64_t sectors = 9 + file.size() / 512 + extraSectors;
    CImageBuilder(sectors).Noise(0, sectors, 5).Put(9, file).Save(ImagePath());
    return Measure(scanner, ImagePath(), 9);
  }
  // Each PSD in `folder` measures to its end but for the bytes after its image data.
  void ExpectPsdsMeasure(const fs::path& folder,
                         const std::vector<std::pair<const char*, uint64_t>>& trailing) {
    for (const auto& [name, extra] : trailing) {
      const auto psd = ReadFile(folder / name);
      ASSERT_FALSE(psd.empty()) << folder / name;
      CPsdScanner scanner;
      const SResult r = MeasureAlone(scanner, psd);
      EXPECT_TRUE(r.Recognised) << name;
      EXPECT_EQ(r.Size, psd.size() - extra) << name;
    }
  }
  CTempDir Dir;
};

// --- Completeness marks ---------------------------------------------------------------------

TEST_F(PhotoScanners, EachFormatSaysHowItsEndWasDecided) {
  // A PNG that ends at IEND and a GIF at its trailer are complete; a PNG whose walk stops at a
  // chunk outside the known list (eXIf here) or a GIF at a block it does not know is estimated.
  auto png = Fixture("png/rgb.png");
  auto unknownChunk = png;
  std::memcpy(&unknownChunk[unknownChunk.size() - 8], "eXIf", 4);
  auto gif = Fixture("gif/still.gif");
  auto unknownBlock = gif;
  unknownBlock.back() = '#';
  struct {
    const char* Name;
    CScannerFactory Create;
    std::vector<uint8_t> File;
    EItemEnd End;
  } const cases[] = {
      {"png", &MakeScanner<CPNGScanner>, png, EItemEnd::Complete},
      {"png, unknown chunk", &MakeScanner<CPNGScanner>, unknownChunk, EItemEnd::Estimated},
      {"gif", &MakeScanner<CGIFScanner>, gif, EItemEnd::Complete},
      {"gif, unknown block", &MakeScanner<CGIFScanner>, unknownBlock, EItemEnd::Estimated},
      {"psd", &MakeScanner<CPsdScanner>, Fixture("psd/layered.psd"), EItemEnd::Complete},
      {"bmp", &MakeScanner<CBMPScanner>, Fixture("bmp/rgb.bmp"), EItemEnd::Complete},
  };
  for (const auto& c : cases) {
    const auto scanner = c.Create();
    const SResult r = MeasureAlone(*scanner, c.File);
    EXPECT_TRUE(r.Recognised) << c.Name;
    EXPECT_EQ(r.End, c.End) << c.Name;
  }
}

// --- PNG ---------------------------------------------------------------------------------------

TEST_F(PhotoScanners, PngFromTheEncoderMeasuresExactlyToItsEnd) {
  for (const char* name : {"rgb.png", "palette-interlaced.png", "gray16.png"}) {
    const auto png = Fixture(std::string("png/") + name);
    CPNGScanner scanner;
    const SResult r = MeasureAlone(scanner, png);
    EXPECT_TRUE(r.Recognised) << name;
    EXPECT_EQ(r.Size, png.size()) << name;
    EXPECT_EQ(r.PreviewSize, 0u) << name;
  }
}

TEST_F(PhotoScanners, PngWithAnImplausibleHeaderMeasuresZero) {
  const auto good = Fixture("png/rgb.png");
  const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> cases = {
      {"colour type 5", [](auto& b) { b[25] = 5; }},
      {"bit depth 3", [](auto& b) { b[24] = 3; }},
      {"bit depth 0", [](auto& b) { b[24] = 0; }},
      {"bit depth 18", [](auto& b) { b[24] = 18; }},
      {"width 0", [](auto& b) { PutBe32(b, 16, 0); }},
      {"height with its top bit set", [](auto& b) { PutBe32(b, 20, 0x80000010); }},
      {"compression 1", [](auto& b) { b[26] = 1; }},
      {"filter 1", [](auto& b) { b[27] = 1; }},
      {"interlace 2", [](auto& b) { b[28] = 2; }},
      {"IHDR not first", [](auto& b) { std::memcpy(&b[12], "gAMA", 4); }},
  };
  for (const auto& [what, spoil] : cases) {
    auto png = good;
    spoil(png);
    CPNGScanner scanner;
    EXPECT_EQ(MeasureAlone(scanner, png).Size, 0u) << what;
  }
}

TEST_F(PhotoScanners, PngWalkEndsAtTheFirstChunkOutsideTheKnownSet) {
  // An eXIf chunk before the data: the walk stops there, 12 bytes past its start.
  auto png = Fixture("png/rgb.png");
  const std::vector<uint8_t> exif = {0, 0, 0, 4, 'e', 'X', 'I', 'f', 1, 2, 3, 4, 9, 9, 9, 9};
  png.insert(png.begin() + 33, exif.begin(), exif.end());
  CPNGScanner scanner;
  EXPECT_EQ(MeasureAlone(scanner, png).Size, 33u + 12);

  // A chunk length with the top bit set is not acceptable either.
  auto negative = Fixture("png/rgb.png");
  PutBe32(negative, 33, 0x80000004);
  EXPECT_EQ(MeasureAlone(scanner, negative).Size, 33u + 12);
}

// --- GIF ---------------------------------------------------------------------------------------

TEST_F(PhotoScanners, GifMeasuresToItsTrailer) {
  // The animation carries the NETSCAPE2.0 looping extension (two sub-blocks) and graphic
  // controls before each frame.
  for (const char* name : {"still.gif", "animated.gif"}) {
    const auto gif = Fixture(std::string("gif/") + name);
    CGIFScanner scanner;
    const SResult r = MeasureAlone(scanner, gif);
    EXPECT_TRUE(r.Recognised) << name;
    EXPECT_EQ(r.Size, gif.size()) << name;
  }
  const auto animated = Fixture("gif/animated.gif");
  const std::string text(animated.begin(), animated.end());
  EXPECT_NE(text.find("NETSCAPE2.0"), std::string::npos);
}

TEST_F(PhotoScanners, GifCommentOfThreeSubBlocksEndsTheWalkEarly) {
  // The walk steps over two sub-blocks; the third one's length byte is taken as a block and the
  // answer is its position plus a sector.
  const auto gif = Fixture("gif/comment.gif");
  const std::string text(gif.begin(), gif.end());
  const size_t comment = text.find("\x21\xFE");
  ASSERT_NE(comment, std::string::npos);
  const size_t third = comment + 2 + 1 + gif[comment + 2];
  ASSERT_EQ(gif[comment + 2], 255);
  ASSERT_EQ(gif[third], 255);
  CGIFScanner scanner;
  EXPECT_EQ(MeasureAlone(scanner, gif).Size, third + 1 + 255 + 512);
}

TEST_F(PhotoScanners, GifNeedsAKnownVersionAndEndsOnTheSource) {
  auto gif = Fixture("gif/still.gif");
  gif[4] = '8';  // "GIF88a"
  CGIFScanner scanner;
  EXPECT_FALSE(MeasureAlone(scanner, gif).Recognised);

  // Cut before its trailer at the very end of the source: no end established.
  auto cut = Fixture("gif/still.gif");
  cut.resize(600);
  CImageBuilder(2).Put(0, cut).Save(ImagePath());
  EXPECT_EQ(Measure(scanner, ImagePath(), 0).Size, 0u);
}

// --- BMP ---------------------------------------------------------------------------------------

TEST_F(PhotoScanners, BmpTakesItsStatedLengthUpToTheCap) {
  const auto bmp = Fixture("bmp/rgb.bmp");
  CBMPScanner scanner;
  SResult r = MeasureAlone(scanner, bmp);
  EXPECT_TRUE(r.Recognised);
  EXPECT_EQ(r.Size, bmp.size());

  auto huge = bmp;
  PutLe32(huge, 2, 100'000'000);
  EXPECT_EQ(MeasureAlone(scanner, huge).Size, 62'914'560u);

  auto reserved = bmp;
  reserved[7] = 1;
  EXPECT_FALSE(MeasureAlone(scanner, reserved).Recognised);
  // The other header versions writers use: version 5 (124 bytes) and OS/2 1.x (12 bytes).
  for (const char* name : {"bmp/v5.bmp", "bmp/os2.bmp"}) {
    const auto other = Fixture(name);
    r = MeasureAlone(scanner, other);
    EXPECT_TRUE(r.Recognised) << name;
    EXPECT_EQ(r.Size, other.size()) << name;
  }
  // A header size no writer uses is not a bitmap.
  auto odd = bmp;
  PutLe32(odd, 14, 44);
  EXPECT_FALSE(MeasureAlone(scanner, odd).Recognised);
}

// --- PSD ---------------------------------------------------------------------------------------

TEST_F(PhotoScanners, PsdMeasuresExactlyToTheEndOfItsImageData) {
  // layered.psd: a merged picture and two PackBits layers with "norm" blend keys.
  for (const char* name : {"flat.psd", "layered.psd"}) {
    const auto psd = Fixture(std::string("psd/") + name);
    CPsdScanner scanner;
    const SResult r = MeasureAlone(scanner, psd);
    EXPECT_TRUE(r.Recognised) << name;
    EXPECT_EQ(r.Size, psd.size()) << name;
  }
}

TEST_F(PhotoScanners, PsdFromOtherWritersMeasuresExactly) {
  // Samples from two more writers.
  ExpectPsdsMeasure(FixturePath("raw/psd"),
                    {{"filetype-fixture.psd", 0}, {"mei-8x4x8bit-Grayscale.psd", 0}});
}

TEST_F(PhotoScanners, PsdFromTheSharedSamplesMeasuresExactly) {
  for (const char* name :
       {"exiftool-Photoshop.psd", "kimageformats-duotone.psb", "kimageformats-8bit-photoshop.psb"})
    REQUIRE_SHARED_CAMERA_SAMPLE(std::string("psd/") + name);
  // Bitmap, indexed, RGB, CMYK, 16-bit RLE and 53 alpha channels, from several writers. The
  // exiftool sample carries a 75-byte trailer after its image data.
  const fs::path folder = SharedCameraSamples() / "psd";
  ExpectPsdsMeasure(folder, {
                                {"exiftool-Photoshop.psd", 75},
                                {"kimageformats-16bit-rle.psd", 0},
                                {"kimageformats-53alphas.psd", 0},
                                {"kimageformats-bitmap.psd", 0},
                                {"kimageformats-cmyk8_testcard.psd", 0},
                                {"kimageformats-indexed.psd", 0},
                                {"kimageformats-rgb-gimp-2.8.10.psd", 0},
                            });
  // The large-document variant (version 2, PSB) with its 8-byte lengths.
  for (const char* name : {"kimageformats-duotone.psb", "kimageformats-8bit-photoshop.psb"}) {
    const auto psb = ReadFile(folder / name);
    CPsdScanner scanner;
    const SResult r = MeasureAlone(scanner, psb);
    EXPECT_TRUE(r.Recognised) << name;
    EXPECT_EQ(r.Size, psb.size()) << name;
  }
}

TEST_F(PhotoScanners, PsdWithAnUnknownBlendModeEndsAfterItsImageResources) {
  auto psd = Fixture("psd/layered.psd");
  const std::string text(psd.begin(), psd.end());
  const size_t key = text.find("8BIMnorm");
  ASSERT_NE(key, std::string::npos);
  std::memcpy(&psd[key + 4], "xxxx", 4);
  // Colour-mode data at 26 (4-byte length), then the resources; their end is the last sound one.
  const uint64_t colourEnd = 26 + 4 + (psd[26] << 24 | psd[27] << 16 | psd[28] << 8 | psd[29]);
  const uint64_t resourcesEnd = colourEnd + 4 +
                                (uint64_t{psd[colourEnd]} << 24 | psd[colourEnd + 1] << 16 |
                                 psd[colourEnd + 2] << 8 | psd[colourEnd + 3]);
  CPsdScanner scanner;
  EXPECT_EQ(MeasureAlone(scanner, psd).Size, resourcesEnd);
}

TEST_F(PhotoScanners, PsdHeaderChecks) {
  const auto good = Fixture("psd/flat.psd");
  const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> cases = {
      {"colour mode 5", [](auto& b) { b[25] = 5; }},
      {"height 0", [](auto& b) { PutBe32(b, 14, 0); }},
      {"width with its top bit set", [](auto& b) { PutBe32(b, 18, 0x80000040); }},
      {"bitmap of depth 8", [](auto& b) { b[25] = 0; }},
      {"depth 12", [](auto& b) { b[23] = 12; }},
      {"reserved byte set", [](auto& b) { b[9] = 1; }},
  };
  for (const auto& [what, spoil] : cases) {
    auto psd = good;
    spoil(psd);
    CPsdScanner scanner;
    EXPECT_FALSE(MeasureAlone(scanner, psd).Recognised) << what;
  }
}

// --- CRW ---------------------------------------------------------------------------------------

// The real sample's header and records, with its root record table moved past the first MiB and
// followed directly by the trailer that points at it, as cameras write it.
std::vector<uint8_t> CrwBeyondFirstMiB(const std::vector<uint8_t>& sample, uint32_t tableAt) {
  constexpr uint32_t kSampleTable = 6220;  // root record table: 3 records, 32 bytes
  std::vector<uint8_t> crw(tableAt + 32 + 4, 0);
  std::copy_n(sample.begin(), kSampleTable, crw.begin());
  std::copy_n(sample.begin() + kSampleTable, 32, crw.begin() + tableAt);
  PutLe32(crw, tableAt + 32, tableAt - 26);
  return crw;
}

TEST_F(PhotoScanners, CrwMeasuresToItsTrailerAndReportsTheJpegRecord) {
  REQUIRE_SHARED_CAMERA_SAMPLE("crw/exiftool-CanonRaw.crw");
  const auto sample = ReadFile(SharedCameraSamples() / "crw/exiftool-CanonRaw.crw");
  const auto crw = CrwBeyondFirstMiB(sample, 1'300'001);
  CCanonCRWScanner scanner;
  const SResult r = MeasureAlone(scanner, crw);
  EXPECT_TRUE(r.Recognised);
  EXPECT_EQ(r.Size, crw.size());
  // JpgFromRaw: 29 bytes at heap offset 0x16, the heap starting at 26.
  EXPECT_EQ(r.PreviewSize, 29u);
  EXPECT_EQ(r.PreviewSector, 9u);
  EXPECT_EQ(r.PreviewOffset, 26 + 0x16);
}

TEST_F(PhotoScanners, CrwOfAFewKiBMeasuresToItsTrailer) {
  REQUIRE_SHARED_CAMERA_SAMPLE("crw/exiftool-CanonRaw.crw");
  const auto sample = ReadFile(SharedCameraSamples() / "crw/exiftool-CanonRaw.crw");
  CCanonCRWScanner scanner;
  // The sample's root table (3 records) at 6,220 and the trailer behind it: the search starts
  // right after the header, so a small file is found.
  const SResult r = MeasureAlone(scanner, sample, 2200);
  EXPECT_TRUE(r.Recognised);
  EXPECT_EQ(r.Size, 6220u + 32 + 4);
  EXPECT_EQ(r.PreviewSize, 29u);
}

TEST_F(PhotoScanners, CrwWithoutATrailerInReachIsCutWhereTheSearchEnds) {
  REQUIRE_SHARED_CAMERA_SAMPLE("crw/exiftool-CanonRaw.crw");
  auto sample = ReadFile(SharedCameraSamples() / "crw/exiftool-CanonRaw.crw");
  CCanonCRWScanner scanner;
  std::fill_n(sample.begin() + 6252, 4, 0);  // the trailer
  const SResult r = MeasureAlone(scanner, sample, 2200);
  EXPECT_TRUE(r.Recognised);
  EXPECT_EQ(r.Size, (sample.size() / 512 + 2200) * 512);  // to the source's end
  EXPECT_EQ(r.End, EItemEnd::Cut);
  EXPECT_EQ(r.PreviewSize, 0u);

  // Another CRW starting on a sector boundary before the trailer ends the search there.
  auto crw = CrwBeyondFirstMiB(sample, 1'300'001);
  std::copy(sample.begin(), sample.begin() + 512, crw.begin() + 2100 * 512);
  const SResult next = MeasureAlone(scanner, crw);
  EXPECT_EQ(next.Size, 2100u * 512);
  EXPECT_EQ(next.End, EItemEnd::Cut);
}

// --- RAF ---------------------------------------------------------------------------------------

TEST_F(PhotoScanners, RafSampleMeasuresToItsSecondCfaAndReportsItsJpeg) {
  REQUIRE_SHARED_CAMERA_SAMPLE("raf/exiftool-FujiFilm.raf");
  const auto raf = ReadFile(SharedCameraSamples() / "raf/exiftool-FujiFilm.raf");
  CFujiRAFScanners scanner;
  const SResult r = MeasureAlone(scanner, raf);
  EXPECT_TRUE(r.Recognised);
  EXPECT_EQ(r.Size, raf.size());
  EXPECT_EQ(r.PreviewSize, 12167u);
  EXPECT_EQ(r.PreviewSector, 9u);
  EXPECT_EQ(r.PreviewOffset, 148);
}

TEST_F(PhotoScanners, RafSizeFollowsTheCfaRules) {
  REQUIRE_SHARED_CAMERA_SAMPLE("raf/exiftool-FujiFilm.raf");
  const auto sample = ReadFile(SharedCameraSamples() / "raf/exiftool-FujiFilm.raf");
  struct SCase {
    const char* What;
    uint32_t HeaderOffset, HeaderLength, CfaOffset, CfaLength;
    uint64_t Size;
  };
  const SCase cases[] = {
      {"CFA right after its header", 20000, 4000, 24000, 900000, 924000},
      {"CFA as long as its header", 20000, 4000, 30000, 4000, 28000},
      {"neither", 20000, 4000, 30000, 5000, 24000},
      {"over 40 MiB", 20000, 50'000'000, 0, 0, 31'457'280},
      {"exactly 40 MiB", 0, 41'943'040, 1, 0, 41'943'040},
  };
  for (const SCase& c : cases) {
    auto raf = sample;
    PutBe32(raf, 100, c.HeaderOffset);
    PutBe32(raf, 104, c.HeaderLength);
    PutBe32(raf, 128, c.CfaOffset);
    PutBe32(raf, 132, c.CfaLength);
    CFujiRAFScanners scanner;
    EXPECT_EQ(MeasureAlone(scanner, raf).Size, c.Size) << c.What;
  }
  auto noTiff = sample;
  noTiff[160] = 'X';
  CFujiRAFScanners scanner;
  EXPECT_FALSE(MeasureAlone(scanner, noTiff).Recognised);
}

// --- MRW ---------------------------------------------------------------------------------------

TEST_F(PhotoScanners, MrwSampleMeasuresFromItsPrdBlock) {
  REQUIRE_SHARED_CAMERA_SAMPLE("mrw/exiftool-Minolta.mrw");
  const auto mrw = ReadFile(SharedCameraSamples() / "mrw/exiftool-Minolta.mrw");
  CMrwScanner scanner;
  const SResult r = MeasureAlone(scanner, mrw);
  EXPECT_TRUE(r.Recognised);
  // Header 2,572 bytes + 8, then 3272 x 2456 packed 12-bit pixels.
  EXPECT_EQ(r.Size, 2580u + 12'054'048);
}

TEST_F(PhotoScanners, MrwStorageModeAndBlockWalk) {
  REQUIRE_SHARED_CAMERA_SAMPLE("mrw/exiftool-Minolta.mrw");
  const auto sample = ReadFile(SharedCameraSamples() / "mrw/exiftool-Minolta.mrw");
  const uint64_t dataStart = 2572 + 8;
  auto sensor = [](std::vector<uint8_t>& b, size_t prd, uint8_t mode) {
    b[prd + 16] = 2000 >> 8;
    b[prd + 17] = 2000 & 0xFF;
    b[prd + 18] = 3000 >> 8;
    b[prd + 19] = 3000 & 0xFF;
    b[prd + 26] = mode;
  };
  struct SCase {
    const char* What;
    uint8_t Mode;
    uint64_t Size;
  };
  for (const SCase& c : {SCase{"Y", 'Y', dataStart + 9'000'000},
                         SCase{"R", 'R', dataStart + 12'000'000}, SCase{"other", 'X', 0}}) {
    auto mrw = sample;
    sensor(mrw, 8, c.Mode);
    CMrwScanner scanner;
    EXPECT_EQ(MeasureAlone(scanner, mrw).Size, c.Size) << c.What;
  }

  // A PAD block first: the walk steps over it to the PRD block.
  std::vector<uint8_t> padded(sample.begin(), sample.begin() + 8);
  const std::vector<uint8_t> pad = {0, 'P', 'A', 'D', 0, 0, 0x04, 0};
  padded.insert(padded.end(), pad.begin(), pad.end());
  padded.resize(padded.size() + 0x400, 0);
  padded.insert(padded.end(), sample.begin() + 8, sample.end());
  PutBe32(padded, 4, 2572 + 0x408);
  CMrwScanner scanner;
  EXPECT_EQ(MeasureAlone(scanner, padded).Size, dataStart + 0x408 + 12'054'048);

  // An unknown block name ends the walk where it stands.
  auto unknown = padded;
  std::memcpy(&unknown[16 + 0x400], "\0XYZ", 4);
  EXPECT_EQ(MeasureAlone(scanner, unknown).Size, 16u + 0x400);

  // Another MRW on a sector boundary the walk passes: this one was cut short.
  auto cut = padded;
  std::copy(sample.begin(), sample.begin() + 16, cut.begin() + 512);
  EXPECT_EQ(MeasureAlone(scanner, cut).Size, 0u);
}

// --- X3F ---------------------------------------------------------------------------------------

TEST_F(PhotoScanners, X3fSampleMeasuresToItsDirectoryAndReportsAnImageSection) {
  REQUIRE_SHARED_CAMERA_SAMPLE("x3f/exiftool-Sigma.x3f");
  const auto x3f = ReadFile(SharedCameraSamples() / "x3f/exiftool-Sigma.x3f");
  CX3FScanner scanner;
  const SResult r = MeasureAlone(scanner, x3f);
  EXPECT_TRUE(r.Recognised);
  EXPECT_EQ(r.Size, x3f.size());
  // Three 48-byte image sections, none JPEG: the first of the smallest, past its 28-byte header.
  EXPECT_EQ(r.PreviewSize, 48u - 28);
  EXPECT_EQ(r.PreviewSector, 9u);
  EXPECT_EQ(r.PreviewOffset, 232 + 28);
}

TEST_F(PhotoScanners, X3fHeadersOfLaterVersionsAreLongerAndStillMeasured) {
  REQUIRE_SHARED_CAMERA_SAMPLE("x3f/exiftool-Sigma.x3f");
  const auto sample = ReadFile(SharedCameraSamples() / "x3f/exiftool-Sigma.x3f");
  // The 2.2 sample rewritten as a later version: its header grows after the white-balance
  // label (2.3: a colour-mode label; 3.0: twice the extended data too), and every section and
  // the directory move by as much.
  struct {
    uint32_t Version;
    uint32_t Grown;
  } cases[] = {{0x00020003, 32}, {0x00030000, 32 + 32 + 128}};
  for (const auto& c : cases) {
    std::vector<uint8_t> x3f(sample.begin(), sample.begin() + 72);
    x3f.resize(72 + c.Grown, 0);
    x3f.insert(x3f.end(), sample.begin() + 72, sample.end());
    PutLe32(x3f, 4, c.Version);
    const size_t directory = 1388 + c.Grown;
    for (size_t entry = directory + 12; entry + 12 <= x3f.size() - 4; entry += 12)
      PutLe32(x3f, entry, ReadLe32(x3f, entry) + c.Grown);
    PutLe32(x3f, x3f.size() - 4, static_cast<uint32_t>(directory));
    CX3FScanner scanner;
    const SResult r = MeasureAlone(scanner, x3f);
    EXPECT_TRUE(r.Recognised) << std::hex << c.Version;
    EXPECT_EQ(r.Size, x3f.size()) << std::hex << c.Version;
    EXPECT_EQ(r.PreviewSector * 512 + r.PreviewOffset, 9 * 512 + 232 + c.Grown + 28)
        << std::hex << c.Version;
  }
}

TEST_F(PhotoScanners, X3fPrefersAJpegImageSection) {
  REQUIRE_SHARED_CAMERA_SAMPLE("x3f/exiftool-Sigma.x3f");
  auto x3f = ReadFile(SharedCameraSamples() / "x3f/exiftool-Sigma.x3f");
  PutLe32(x3f, 328 + 12, 18);  // the third image section holds a JPEG
  CX3FScanner scanner;
  const SResult r = MeasureAlone(scanner, x3f);
  EXPECT_EQ(r.Size, x3f.size());
  EXPECT_EQ(r.PreviewOffset, 328 + 28);
}

TEST_F(PhotoScanners, X3fEndsAtTheNextFileOrAtTheWindow) {
  REQUIRE_SHARED_CAMERA_SAMPLE("x3f/exiftool-Sigma.x3f");
  const auto sample = ReadFile(SharedCameraSamples() / "x3f/exiftool-Sigma.x3f");
  // Cut before its directory, with another X3F two sectors on.
  std::vector<uint8_t> cut(sample.begin(), sample.begin() + 1000);
  cut.resize(1024, 0);
  cut.insert(cut.end(), sample.begin(), sample.end());
  CX3FScanner scanner;
  EXPECT_EQ(MeasureAlone(scanner, cut).Size, 1024u);

  // No directory at all in 20 MiB of noise: the window's length.
  std::vector<uint8_t> head(sample.begin(), sample.begin() + 1000);
  EXPECT_EQ(MeasureAlone(scanner, head, 40'000).Size, 19'922'944u);
}

}  // namespace
}  // namespace ornavel::test
