// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/ScannerSet.h"
#include "scan/formats/JpgScanner.h"
#include "storage/StorageMedia.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

// Offers the sector at `sector` of the image to the JPEG type's scanners the way the scan run
// does; 0 when nothing is found there. end, when given, gets the item's completeness mark.
uint64_t Measure(const fs::path& image, uint64_t sector, EItemEnd* end = nullptr) {
  CPhysicalDisk disk;
  EXPECT_TRUE(disk.Open(image.string(), ESourceKind::ImageFile));
  uint8_t head[512] = {};
  disk.ReadSectors(head, 512, sector);
  CScannerSet scanners;
  scanners.AddType(kJpgFormat);
  const auto item = OfferSector(scanners, disk, sector, head);
  disk.Close();
  if (end) *end = item ? item->End : EItemEnd::Unknown;
  return item ? item->Size : 0;
}

// Offset of the first start-of-scan marker, and its number among the markers that follow the
// first segment (the one right after SOI).
std::pair<size_t, int> StartOfScan(const std::vector<uint8_t>& jpeg) {
  size_t at = 2;
  for (int number = 0; at + 4 <= jpeg.size(); ++number) {
    if (jpeg[at + 1] == 0xDA) return {at, number};
    at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
  }
  return {0, 0};
}

// A comment segment of `total` bytes (marker included).
std::vector<uint8_t> Comment(size_t total, uint8_t fill = 'c') {
  std::vector<uint8_t> segment(total, fill);
  segment[0] = 0xFF;
  segment[1] = 0xFE;
  segment[2] = static_cast<uint8_t>((total - 2) >> 8);
  segment[3] = static_cast<uint8_t>(total - 2);
  return segment;
}

std::vector<uint8_t> WithCommentsAfterSoi(std::vector<uint8_t> jpeg, int count, size_t eachBytes) {
  for (int i = 0; i < count; ++i) {
    auto segment = Comment(eachBytes);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  }
  return jpeg;
}

class JpgScanner : public ::testing::Test {
 protected:
  fs::path ImagePath() const { return Dir.Path / "disk.img"; }
  CTempDir Dir;
};

TEST_F(JpgScanner, MeasuresRealEncoderOutputToItsEndMarker) {
  // The Exif file's thumbnail ends inside APP1; the walk steps over it.
  for (const char* name : {"baseline.jpg", "progressive.jpg", "exif-thumb.jpg", "small.jpg"}) {
    const auto jpeg = Fixture(std::string("jpeg/") + name);
    CImageBuilder(400).Noise(0, 400, 7).Put(9, jpeg).Save(ImagePath());
    EItemEnd end = EItemEnd::Unknown;
    EXPECT_EQ(Measure(ImagePath(), 9, &end), jpeg.size()) << name;
    EXPECT_EQ(end, EItemEnd::Complete) << name;
  }
}

TEST_F(JpgScanner, AnEndMarkerAfterDataThatDoesNotDecodeWholeIsCut) {
  // The scan data broken off early and closed with an end-of-image marker: the structure closes,
  // but the picture stops before its last line.
  for (const char* name : {"baseline.jpg", "progressive.jpg"}) {
    auto jpeg = Fixture(std::string("jpeg/") + name);
    jpeg.resize(jpeg.size() * 3 / 5);
    while (jpeg.back() == 0xFF)
      jpeg.pop_back();  // no marker may start at the joint
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    CImageBuilder(400).Noise(0, 400, 7).Put(9, jpeg).Save(ImagePath());
    EItemEnd end = EItemEnd::Unknown;
    EXPECT_EQ(Measure(ImagePath(), 9, &end), jpeg.size()) << name;
    EXPECT_EQ(end, EItemEnd::Cut) << name;
  }
}

TEST_F(JpgScanner, FileOfAThousandBytesEndsAtItsLastByte) {
  auto small = Fixture("jpeg/small.jpg");
  auto jpeg = WithCommentsAfterSoi(small, 1, 1000 - small.size());
  ASSERT_EQ(jpeg.size(), 1000u);
  CImageBuilder(20).Noise(0, 20, 3).Put(2, jpeg).Save(ImagePath());
  EXPECT_EQ(Measure(ImagePath(), 2), 1000u);
}

TEST_F(JpgScanner, AFileCutShortEndsWhereItsScanDataBreaks) {
  const auto baseline = Fixture("jpeg/baseline.jpg");
  std::vector<uint8_t> cut(baseline.begin(), baseline.begin() + 20000);  // no end marker
  const std::vector<uint8_t> otherKind = [&] {
    auto other = baseline;
    other[3] = 0xE1;
    return other;
  }();
  // Whatever kind of JPEG follows, its start of image breaks the cut file's scan data: the cut
  // file ends at the boundary and nothing of the next file is taken.
  for (const std::vector<uint8_t>* next : {&baseline, &otherKind}) {
    CImageBuilder(300).Put(4, cut).Put(44, *next).Save(ImagePath());
    EItemEnd end = EItemEnd::Unknown;
    EXPECT_EQ(Measure(ImagePath(), 4, &end), 40u * 512);
    EXPECT_EQ(end, EItemEnd::Cut);
    EXPECT_EQ(Measure(ImagePath(), 44), next->size());
  }
  // Random bytes after the cut hold a marker that cannot stand in scan data within a few hundred
  // bytes; the file is cut there instead of running on for 30 MiB.
  CImageBuilder(300).Noise(0, 300, 5).Put(4, cut).Save(ImagePath());
  EItemEnd end = EItemEnd::Unknown;
  const uint64_t size = Measure(ImagePath(), 4, &end);
  EXPECT_GE(size, cut.size());
  EXPECT_LT(size, cut.size() + 4096);
  EXPECT_EQ(end, EItemEnd::Cut);
  // Cut by the source's end: everything up to it, marked cut.
  const std::vector<uint8_t> toEnd(baseline.begin(), baseline.begin() + 40 * 512);
  CImageBuilder(44).Put(4, toEnd).Save(ImagePath());
  EXPECT_EQ(Measure(ImagePath(), 4, &end), 40u * 512);
  EXPECT_EQ(end, EItemEnd::Cut);
}

TEST_F(JpgScanner, StartOfScanMustBeAmongTheFirstSixteenMarkers) {
  const auto small = Fixture("jpeg/small.jpg");
  const int number = StartOfScan(small).second;
  ASSERT_GT(number, 0);
  ASSERT_LT(number, 16);
  const auto sixteenth = WithCommentsAfterSoi(small, 16 - number, 8);
  ASSERT_EQ(StartOfScan(sixteenth).second, 16);
  CImageBuilder(40).Put(1, sixteenth).Save(ImagePath());
  EXPECT_EQ(Measure(ImagePath(), 1), sixteenth.size());

  const auto seventeenth = WithCommentsAfterSoi(small, 17 - number, 8);
  CImageBuilder(40).Put(1, seventeenth).Save(ImagePath());
  EXPECT_EQ(Measure(ImagePath(), 1), 0u);
}

TEST_F(JpgScanner, RejectsAMarkerChainThatLosesItsWay) {
  auto jpeg = Fixture("jpeg/baseline.jpg");
  const size_t second = 2 + 2 + (jpeg[4] << 8 | jpeg[5]);
  jpeg[second + 2 + (jpeg[second + 2] << 8 | jpeg[second + 3])] = 0x00;  // the third marker
  CImageBuilder(200).Put(3, jpeg).Save(ImagePath());
  EXPECT_EQ(Measure(ImagePath(), 3), 0u);

  auto broken = Fixture("jpeg/baseline.jpg");
  broken[second] = 0x12;  // the marker after the first segment
  CImageBuilder(200).Put(3, broken).Save(ImagePath());
  EXPECT_EQ(Measure(ImagePath(), 3), 0u);
}

// Hand-made entropy data places the end marker exactly where the search window slides.
TEST_F(JpgScanner, FindsAnEndMarkerSplitAcrossTheWindowSlide) {
  const auto baseline = Fixture("jpeg/baseline.jpg");
  const size_t sos = StartOfScan(baseline).first;
  const size_t headerEnd = sos + 2 + (baseline[sos + 2] << 8 | baseline[sos + 3]);
  for (uint32_t markerAt : {32252u, 32253u, 32254u}) {
    std::vector<uint8_t> jpeg(baseline.begin(), baseline.begin() + headerEnd);
    const size_t window = sos / 512 * 512;  // the search starts in the sector of the SOS marker
    jpeg.resize(window + markerAt, 0x5A);
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    CImageBuilder(200).Put(5, jpeg).Save(ImagePath());
    EXPECT_EQ(Measure(ImagePath(), 5), jpeg.size()) << markerAt;
  }
}

TEST_F(JpgScanner, DropsAFileWithNoEndWithinThirtyMiB) {
  const auto baseline = Fixture("jpeg/baseline.jpg");
  std::vector<uint8_t> header(baseline.begin(), baseline.begin() + 2000);
  CImageBuilder image(8);
  image.Put(0, header).Save(ImagePath());
  fs::resize_file(ImagePath(), 31u << 20);  // zeros to 31 MiB, stored sparse
  EXPECT_EQ(Measure(ImagePath(), 0), 0u);

  // The same file ending just inside the limit is kept.
  CImageBuilder(8).Put(0, header).Save(ImagePath());
  fs::resize_file(ImagePath(), 31u << 20);
  {
    std::fstream f(ImagePath(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(30 * 1024 * 1024 - 4);
    f.write("\xFF\xD9", 2);
  }
  EXPECT_EQ(Measure(ImagePath(), 0), 30u * 1024 * 1024 - 2);
}

}  // namespace
}  // namespace ornavel::test
