// SPDX-License-Identifier: GPL-3.0-or-later
// JPEGs from the real encoder stored in pieces, the way a card's file system fills the gaps of
// deleted files: the scan must say where each breaks, and put together those whose pieces are
// all there, byte for byte, and never call complete what is not.

#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "app/ScanRun.h"
#include "fs/FatLayout.h"
#include "platform/ByteReader.h"
#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"
#include "scan/formats/JpegDecode.h"
#include "tests/TestSupport.h"
#include "tree/CarvedTree.h"

namespace ornavel::test {
namespace {

enum class ECoding { Standard, Restarts, Progressive };

// A width × height picture of gradients and seeded noise.
std::vector<uint8_t> Encode(int width, int height, ECoding coding, unsigned seed) {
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
  if (coding == ECoding::Restarts) encoder.restart_interval = 5;
  if (coding == ECoding::Progressive) jpeg_simple_progression(&encoder);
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

enum class EFiller { Random, Zeros, OtherJpeg, OtherJpegsData };
enum class EExpect { Reassembled, CutWithPlace };

struct SCase {
  const char* Name;
  ECoding Coding;
  uint64_t Cluster;            // bytes
  std::vector<double> Splits;  // where pieces end, as parts of the file (cluster-rounded)
  EFiller Filler;
  uint64_t GapClusters;  // per gap (Random, Zeros)
  bool MissingPiece;     // the last piece is never written
  EExpect Expect;
  bool SecondFirst = false;  // two pieces: the second stored before the first
  bool Thumbnail = false;    // the photo holds a small one that starts off the clusters
};

const SCase kCases[] = {
    {"two pieces, zero gap, 4 KiB",
     ECoding::Standard,
     4096,
     {0.5},
     EFiller::Zeros,
     2,
     false,
     EExpect::Reassembled},
    {"two pieces, random gap, 32 KiB",
     ECoding::Standard,
     32768,
     {0.45},
     EFiller::Random,
     1,
     false,
     EExpect::Reassembled},
    {"two pieces, random gap, 4 KiB",
     ECoding::Standard,
     4096,
     {0.4},
     EFiller::Random,
     3,
     false,
     EExpect::Reassembled},
    {"two pieces, zero gap, 32 KiB",
     ECoding::Standard,
     32768,
     {0.6},
     EFiller::Zeros,
     2,
     false,
     EExpect::Reassembled},
    {"another photo in the gap, 4 KiB",
     ECoding::Standard,
     4096,
     {0.5},
     EFiller::OtherJpeg,
     0,
     false,
     EExpect::Reassembled},
    {"another photo in the gap, 32 KiB",
     ECoding::Standard,
     32768,
     {0.4},
     EFiller::OtherJpeg,
     0,
     false,
     EExpect::Reassembled},
    {"restart markers, random gap",
     ECoding::Restarts,
     4096,
     {0.5},
     EFiller::Random,
     4,
     false,
     EExpect::Reassembled},
    {"three pieces",
     ECoding::Standard,
     4096,
     {0.3, 0.7},
     EFiller::Random,
     2,
     false,
     EExpect::Reassembled},
    {"progressive, random gap",
     ECoding::Progressive,
     4096,
     {0.5},
     EFiller::Random,
     3,
     false,
     EExpect::CutWithPlace},
    {"missing piece",
     ECoding::Standard,
     4096,
     {0.5},
     EFiller::Random,
     0,
     true,
     EExpect::CutWithPlace},
    {"another photo's data in the gap",
     ECoding::Standard,
     4096,
     {0.5},
     EFiller::OtherJpegsData,
     0,
     false,
     EExpect::CutWithPlace},
    {"a thumbnail inside, off the clusters",
     ECoding::Standard,
     4096,
     {0.5},
     EFiller::Random,
     2,
     false,
     EExpect::Reassembled,
     false,
     true},
};

// The photo with a small one in a comment segment, starting at the photo's third sector as a
// camera's thumbnail may: the scan finds it as an item of its own, off the clusters.
std::vector<uint8_t> WithThumbnail(const std::vector<uint8_t>& photo) {
  const std::vector<uint8_t> small = Encode(64, 48, ECoding::Standard, 7);
  constexpr size_t kThumbnailAt = 1024;
  constexpr size_t kSegmentData = 6;  // SOI, the COM marker and its length
  const size_t length = 2 + (kThumbnailAt - kSegmentData) + small.size();
  std::vector<uint8_t> bytes{0xFF, 0xD8, 0xFF, 0xFE, uint8_t(length >> 8), uint8_t(length)};
  bytes.resize(kThumbnailAt, 0);
  bytes.insert(bytes.end(), small.begin(), small.end());
  bytes.insert(bytes.end(), photo.begin() + 2, photo.end());
  return bytes;
}

constexpr uint64_t kImageBytes = uint64_t{8} << 20;

struct SPlanted {
  fs::path Image;
  std::vector<uint8_t> Photo;  // the fragmented one, as encoded
  uint64_t Start = 0;          // its first sector
  uint64_t FirstBreak = 0;     // the byte its first piece ends at
};

SPlanted Plant(const SCase& c, const fs::path& folder) {
  SPlanted planted;
  planted.Photo = Encode(480, 360, c.Coding, 1);
  if (c.Thumbnail) planted.Photo = WithThumbnail(planted.Photo);
  const std::vector<uint8_t>& photo = planted.Photo;
  CImageBuilder image(kImageBytes / 512);
  image.Noise(0, kImageBytes / 512, 5);
  const uint64_t cluster = c.Cluster;
  uint64_t at = cluster;  // bytes
  if (c.SecondFirst) {
    const uint64_t first = uint64_t(photo.size() * c.Splits[0]) / cluster * cluster;
    const std::vector<uint8_t> second(photo.begin() + first, photo.end());
    image.Put(at / 512, second);
    at += (second.size() + cluster - 1) / cluster * cluster + c.GapClusters * cluster;
    planted.Start = at / 512;
    planted.FirstBreak = first;
    image.Put(at / 512, std::vector<uint8_t>(photo.begin(), photo.begin() + first));
    planted.Image = image.Save(folder / "fragmented.img");
    return planted;
  }
  planted.Start = at / 512;
  uint64_t from = 0;
  for (size_t i = 0; i <= c.Splits.size(); ++i) {
    const uint64_t to = i < c.Splits.size()
                            ? uint64_t(photo.size() * c.Splits[i]) / cluster * cluster
                            : photo.size();
    EXPECT_GT(to, from) << c.Name;
    if (i == 0) planted.FirstBreak = to;
    if (i == c.Splits.size() && c.MissingPiece) break;
    image.Put(at / 512, std::vector<uint8_t>(photo.begin() + from, photo.begin() + to));
    at += (to - from + cluster - 1) / cluster * cluster;
    from = to;
    if (i == c.Splits.size()) break;
    std::vector<uint8_t> gap;
    switch (c.Filler) {
      case EFiller::Random:
        at += c.GapClusters * cluster;  // the noise already there
        continue;
      case EFiller::Zeros:
        gap.assign(c.GapClusters * cluster, 0);
        break;
      case EFiller::OtherJpeg:
        gap = Encode(200, 150, ECoding::Standard, 2 + unsigned(i));
        break;
      case EFiller::OtherJpegsData: {
        // The second half of a larger photo of the same tables, its end marker last: a walk
        // through it goes on to an end marker.
        const std::vector<uint8_t> other = Encode(640, 480, ECoding::Standard, 9);
        gap.assign(other.begin() + other.size() / 2, other.end());
        break;
      }
    }
    gap.resize((gap.size() + cluster - 1) / cluster * cluster, 0);
    image.Put(at / 512, gap);
    at += gap.size();
  }
  EXPECT_LT(at + cluster, kImageBytes);
  planted.Image = image.Save(folder / "fragmented.img");
  return planted;
}

// The item at sector start after a JPEG scan of the image; its bytes through its pieces.
struct SScanned {
  EItemEnd End = EItemEnd::Unknown;
  uint64_t Size = 0;
  uint64_t CutAt = 0;
  std::vector<uint8_t> Bytes;
  size_t Pieces = 0;
};

SScanned ScanFor(const fs::path& image, uint64_t start, unsigned threads) {
  CLogCapture log;
  CRecordingSink sink;
  CScriptedPrompter prompter;
  CRecovery recovery(log.Log);
  recovery.SourceName = image.string();
  recovery.SourceKind = ESourceKind::ImageFile;
  std::string unknown;
  recovery.Scanners = BuildScanners(*SelectTypes("JPG", unknown), log.Log);
  CScanRun run(recovery, sink, prompter);
  run.CheckThreads = threads;
  RunToEnd(run, sink);
  SScanned scanned;
  const std::vector<uint8_t> bytes = ReadFile(image);
  for (const CNode* item : run.FoundItems()) {
    if (item->Start != start) continue;
    scanned = {item->End, item->Size, item->CutAt, {}, item->Pieces.size()};
    std::vector<SItemPiece> pieces = item->Pieces;
    if (pieces.empty()) pieces.push_back({item->Start, item->Size});
    for (const SItemPiece& piece : pieces) {
      const uint64_t from = std::min<uint64_t>(piece.Sector * 512, bytes.size());
      const uint64_t to = std::min<uint64_t>(from + piece.Bytes, bytes.size());
      scanned.Bytes.insert(scanned.Bytes.end(), bytes.begin() + from, bytes.begin() + to);
    }
  }
  return scanned;
}

TEST(JpegReassembly, PiecesComeBackWholeOrCutWhereTheyBreak) {
  CTempDir dir;
  for (const SCase& c : kCases) {
    const SPlanted planted = Plant(c, dir.Path);
    // Checked in line and on threads beside the scan: the same answer.
    for (const unsigned threads : {0u, 3u}) {
      const SScanned item = ScanFor(planted.Image, planted.Start, threads);
      const std::string what = std::string(c.Name) + ", threads " + std::to_string(threads);
      EXPECT_NE(item.End, EItemEnd::Complete) << what;
      if (c.Expect == EExpect::Reassembled) {
        EXPECT_EQ(item.End, EItemEnd::Reassembled) << what;
        EXPECT_EQ(item.Pieces, c.Splits.size() + 1) << what;
        EXPECT_EQ(item.Size, planted.Photo.size()) << what;
        EXPECT_TRUE(item.Bytes == planted.Photo) << what;
      } else {
        EXPECT_EQ(item.End, EItemEnd::Cut) << what;
        // Where the first piece ends, or a little after: the walk notices a break within a
        // cluster; the decoder of a progressive file only by the scan it was in.
        EXPECT_GT(item.CutAt, 0u) << what;
        if (c.Coding != ECoding::Progressive && c.Filler != EFiller::OtherJpegsData) {
          EXPECT_GE(item.CutAt + 64, planted.FirstBreak) << what;
          EXPECT_LT(item.CutAt, planted.FirstBreak + c.Cluster) << what;
        }
        if (item.End == EItemEnd::Reassembled) EXPECT_TRUE(item.Bytes == planted.Photo) << what;
      }
    }
  }
}

// The search tries each candidate by going on from a walk's state at a cluster boundary, and
// walks a piece in chunks: both must end exactly where the straight walk does, whole files and
// broken ones alike.
TEST(JpegReassembly, AWalkGoesOnFromAStateAsItWouldHave) {
  std::vector<std::vector<uint8_t>> files;
  for (const ECoding coding : {ECoding::Standard, ECoding::Restarts}) {
    std::vector<uint8_t> jpeg = Encode(240, 180, coding, 5);
    files.push_back(jpeg);
    for (size_t at = jpeg.size() / 2; at < jpeg.size() / 2 + 900; ++at)  // noise over the middle
      jpeg[at] = static_cast<uint8_t>(at * 2654435761u >> 13);
    files.push_back(jpeg);
  }
  for (size_t f = 0; f < files.size(); ++f) {
    const std::vector<uint8_t>& bytes = files[f];
    const std::optional<SBaselineScan> shape = ReadBaselineScan(bytes);
    ASSERT_TRUE(shape);
    CScanWalker walker;
    ASSERT_TRUE(walker.Prepare(shape->Scan));
    SWalkMarks marks;
    marks.Stride = 509;
    const SWalkState begin = walker.Begin(shape->DataStart);
    const SWalkResult straight =
        walker.Walk(std::span(bytes).subspan(begin.Byte), begin, false, &marks);
    EXPECT_EQ(straight.End, f % 2 ? EWalkEnd::Broke : EWalkEnd::Whole) << f;
    ASSERT_GT(marks.At.size(), 10u);
    for (const auto& [boundary, state] : marks.At) {
      ASSERT_LE(state.Byte, boundary);
      const SWalkResult resumed = walker.Walk(std::span(bytes).subspan(state.Byte), state, false);
      EXPECT_EQ(resumed.End, straight.End) << f << " from " << boundary;
      EXPECT_EQ(resumed.At, straight.At) << f << " from " << boundary;
    }
    SWalkState from = begin;
    for (int chunks = 0;; ++chunks) {
      ASSERT_LT(chunks, 10000);
      const size_t end = std::min(bytes.size(), size_t(from.Byte) + 1000);
      const SWalkResult part = walker.Walk(std::span(bytes).subspan(from.Byte, end - from.Byte),
                                           from, end < bytes.size());
      if (part.End != EWalkEnd::RanOut) {
        EXPECT_EQ(part.End, straight.End) << f;
        EXPECT_EQ(part.At, straight.At) << f;
        break;
      }
      ASSERT_GT(part.Last.Byte, from.Byte);
      from = part.Last;
    }
  }
}

// On a FAT volume whose data area is not 4 KiB aligned, with a photo off the cluster grid among
// the items, their alignment says nothing: the clusters are the boot sector's.
TEST(JpegReassembly, TheVolumesBootSectorGivesTheClusters) {
  REQUIRE_TOOLS("the FAT volume is made by mkfs.fat", "mkfs.fat");
  CTempDir dir;
  const fs::path volume = dir.Path / "card.img";
  ASSERT_EQ(
      RunCommand("truncate -s 32M '" + volume.string() + "' && mkfs.fat -a -F 16 -s 8 -R 3 '" +
                 volume.string() + "' >/dev/null && echo ok"),
      "ok\n");
  CImageBuilder image(0);
  image.Bytes = ReadFile(volume);
  const CByteReader boot(std::span(image.Bytes).first(512));
  const uint64_t perFat = boot.Get(fat::boot::SectorsPerFat16);
  const uint64_t data = boot.Get(fat::boot::ReservedSectors) +
                        boot.Get(fat::boot::FatCount) * perFat +
                        uint64_t{boot.Get(fat::boot::RootEntries)} * fat::entry::kSize / 512;
  ASSERT_EQ(boot.Get(fat::boot::SectorsPerCluster), 8);
  ASSERT_NE(data % 8, 0u) << "the data area must lie off the 4 KiB grid";
  const std::vector<uint8_t> photo = Encode(480, 360, ECoding::Standard, 3);
  const uint64_t first = photo.size() / 2 / 4096 * 4096;
  const uint64_t start = data + 8 * 10;               // cluster 12
  const uint64_t rest = start + first / 512 + 8 * 3;  // after three clusters of noise
  image.Noise(start, rest - start + 8 * 40, 9);
  image.Put(start, std::vector<uint8_t>(photo.begin(), photo.begin() + first));
  image.Put(rest, std::vector<uint8_t>(photo.begin() + first, photo.end()));
  // A photo inside another file, off the cluster grid, as a document or an archive holds one.
  image.Put(rest + photo.size() / 512 + 8 * 5 + 3, Encode(64, 64, ECoding::Standard, 4));
  image.Save(volume);

  const SScanned item = ScanFor(volume, start, 2);
  EXPECT_EQ(item.End, EItemEnd::Reassembled);
  EXPECT_EQ(item.Pieces, 2u);
  EXPECT_TRUE(item.Bytes == photo);
}

}  // namespace
}  // namespace ornavel::test
