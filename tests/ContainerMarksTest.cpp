// SPDX-License-Identifier: GPL-3.0-or-later
// Containers are complete only when their data checks against their own tables: MP4/MOV samples
// against moov's sample tables, AVI chunks against the movi chain. A broken container still
// gives up the photos inside it.

#include <map>
#include <random>
#include <sstream>

#include "app/ScanRun.h"
#include "scan/FileTypeTable.h"
#include "scan/ScannerSet.h"
#include "scan/formats/IsoMediaScanners.h"
#include "scan/formats/IsoSampleCheck.h"
#include "scan/formats/JpgScanner.h"
#include "scan/formats/RiffScanners.h"
#include "storage/StorageMedia.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kAt = 16;  // the sector each file is planted at

// Clips made once with ffmpeg from its test sources: several seconds, so the middle of the data
// holds many samples.
class CClips {
 public:
  CClips() {
    if (!(Problem = MissingTools({"ffmpeg"})).empty()) return;
    const std::string ff = "ffmpeg -hide_banner -loglevel error -y -fflags +bitexact ";
    const std::string video = "-f lavfi -i testsrc=size=160x120:rate=25 ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=22050 ";
    const std::map<std::string, std::string> made = {
        {"h264.mp4", video + audio + "-t 4 -c:v libx264 -preset ultrafast -g 25 -c:a aac"},
        {"faststart.mp4", video + "-t 4 -c:v libx264 -preset ultrafast -movflags +faststart"},
        {"h264-pcm.mov", video + audio + "-t 4 -c:v libx264 -preset ultrafast -c:a pcm_s16le"},
        {"mjpeg.mov", video + "-t 4 -c:v mjpeg"},
        {"hevc.mp4", video + "-t 4 -c:v libx265 -x265-params log-level=none"},
        {"mpeg4.mp4", video + audio + "-t 4 -c:v mpeg4 -c:a aac"},
        {"mjpeg.avi", video + audio + "-t 4 -c:v mjpeg -c:a pcm_s16le"},
        {"mpeg4.avi", video + "-t 4 -c:v mpeg4"},
        // 40,000 frames: more samples than are looked at one by one.
        {"long.mp4",
         "-f lavfi -i testsrc2=size=64x48:rate=500 -t 80 -c:v libx264 -preset ultrafast"},
    };
    for (const auto& [name, args] : made) {
      const fs::path path = Dir.Path / name;
      std::string errors;
      if (RunCommand(ff + args + " " + Quoted(path) + " 2>&1", errors) != 0) {
        Problem = "ffmpeg could not make " + name + ": " + errors;
        return;
      }
    }
  }
  fs::path Path(const std::string& name) const { return Dir.Path / name; }
  Bytes Get(const std::string& name) const {
    return name.find('/') != std::string::npos ? Fixture(name) : ReadFile(Dir.Path / name);
  }
  std::string Problem;

 private:
  CTempDir Dir;
};

const CClips& Clips() {
  static const CClips clips;
  return clips;
}

#define REQUIRE_CLIPS()                    \
  if (!Clips().Problem.empty()) {          \
    ORNAVEL_SKIP_OR_FAIL(Clips().Problem); \
  }

// What overwrites the middle of a file: an eighth of it, at most 16 KiB, from the sector at its
// half (short of the tables at its end).
enum class EDamage { None, Random, Zeros, OtherFile };

uint64_t DamageStart(const Bytes& file) {
  return file.size() / 2 / 512 * 512;
}
uint64_t DamageBytes(const Bytes& file) {
  return std::min<uint64_t>(16384, file.size() / 8 / 512 * 512);
}

Bytes Damaged(Bytes file, EDamage damage) {
  const uint64_t at = DamageStart(file);
  std::mt19937 random(7);
  // Another clip's data: the middle of an MJPEG clip, JPEG frames that are not this file's.
  const Bytes other = Clips().Get("mjpeg.mov");
  for (uint64_t i = 0; i < DamageBytes(file); ++i) {
    switch (damage) {
      case EDamage::None:
        return file;
      case EDamage::Random:
        file[at + i] = static_cast<uint8_t>(random());
        break;
      case EDamage::Zeros:
        file[at + i] = 0;
        break;
      case EDamage::OtherFile:
        file[at + i] = other[other.size() / 2 + i];
        break;
    }
  }
  return file;
}

class ContainerMarks : public ::testing::Test {
 protected:
  // Plants the file at kAt in an image between noise and opens it.
  void Plant(const Bytes& file) {
    const uint64_t sectors = kAt + file.size() / 512 + 40;
    CImageBuilder(sectors).Noise(0, sectors, 3).Put(kAt, file).Save(Dir.Path / "disk.img");
    Source = std::make_unique<CPhysicalDisk>();
    ASSERT_TRUE(Source->Open((Dir.Path / "disk.img").string(), ESourceKind::ImageFile));
  }
  // What the scan makes of the item at kAt, its whole-item check run.
  std::optional<SFoundItem> Offer(const SFileType& type) {
    CScannerSet scanners;
    scanners.AddType(type);
    Bytes head(512);
    Source->ReadSectors(head.data(), 512, kAt);
    return OfferSector(scanners, *Source, kAt, head);
  }
  CTempDir Dir;
  std::unique_ptr<CPhysicalDisk> Source;
};

const char* DamageName(EDamage damage) {
  switch (damage) {
    case EDamage::None:
      return "intact";
    case EDamage::Random:
      return "random";
    case EDamage::Zeros:
      return "zeros";
    case EDamage::OtherFile:
      return "another file";
  }
  return "";
}

TEST_F(ContainerMarks, IsCompleteOnlyWhenItsDataChecks) {
  REQUIRE_CLIPS();
  using FCheck = SDataCheck (*)(const CStorageMedia&, uint64_t, uint64_t);
  struct SCase {
    const char* Clip;
    const SFileType& Type;
    EDamage Damage;
    FCheck Check = &CheckIsoSamples;
  };
  const SCase cases[] = {
      {"h264.mp4", kMp4Format, EDamage::None},
      {"faststart.mp4", kMp4Format, EDamage::None},
      {"h264-pcm.mov", kMovFormat, EDamage::None},
      {"mjpeg.mov", kMovFormat, EDamage::None},
      {"hevc.mp4", kMp4Format, EDamage::None},
      {"mpeg4.mp4", kMp4Format, EDamage::None},
      {"video/clip.mp4", kMp4Format, EDamage::None},
      {"video/clip.mov", kMovFormat, EDamage::None},
      {"video/clip-3gp4.3gp", k3gpFormat, EDamage::None},
      {"video/clip.m4v", kM4vFormat, EDamage::None},
      {"video/clip-fragmented.mp4", kMp4Format, EDamage::None},
      {"audio/tone.m4a", kM4aFormat, EDamage::None},
      {"h264.mp4", kMp4Format, EDamage::Random},
      {"h264.mp4", kMp4Format, EDamage::Zeros},
      {"h264.mp4", kMp4Format, EDamage::OtherFile},
      {"faststart.mp4", kMp4Format, EDamage::OtherFile},
      {"h264-pcm.mov", kMovFormat, EDamage::Random},
      {"h264-pcm.mov", kMovFormat, EDamage::OtherFile},
      {"mjpeg.mov", kMovFormat, EDamage::Zeros},
      {"hevc.mp4", kMp4Format, EDamage::Random},
      {"mpeg4.mp4", kMp4Format, EDamage::Zeros},
      {"mjpeg.avi", kAviFormat, EDamage::None, &CheckAviChunks},
      {"mpeg4.avi", kAviFormat, EDamage::None, &CheckAviChunks},
      {"video/clip.avi", kAviFormat, EDamage::None, &CheckAviChunks},
      {"mjpeg.avi", kAviFormat, EDamage::Random, &CheckAviChunks},
      {"mjpeg.avi", kAviFormat, EDamage::Zeros, &CheckAviChunks},
      {"mpeg4.avi", kAviFormat, EDamage::OtherFile, &CheckAviChunks},
  };
  for (const auto& c : cases) {
    const Bytes clip = Clips().Get(c.Clip);
    const Bytes file = Damaged(clip, c.Damage);
    Plant(file);
    const std::string label = std::string(c.Clip) + ", " + DamageName(c.Damage);
    const auto item = Offer(c.Type);
    ASSERT_TRUE(item) << label;
    // The damage leaves every atom size as it was: the walk measures the whole file either way.
    EXPECT_EQ(item->Size, file.size()) << label;
    EXPECT_EQ(item->End, c.Damage == EDamage::None ? EItemEnd::Complete : EItemEnd::Cut) << label;
    const SDataCheck check = c.Check(*Source, kAt, file.size());
    EXPECT_EQ(check.Whole, c.Damage == EDamage::None) << label;
    if (c.Damage != EDamage::None) {
      // The first sample or chunk whose first bytes the damage reaches is the first that fails.
      EXPECT_GT(check.FirstBad + 8, DamageStart(file)) << label;
      EXPECT_LT(check.FirstBad, DamageStart(file) + DamageBytes(file)) << label;
    }
  }
}

TEST_F(ContainerMarks, AFileWithoutItsSampleTablesIsNotComplete) {
  REQUIRE_CLIPS();
  // The moov at the end lost (another file's data over it): the sizes of ftyp and mdat still
  // add up, but nothing says what the mdat holds.
  Bytes file = Clips().Get("h264.mp4");
  std::string text(file.begin(), file.end());
  const size_t at = text.rfind("moov");
  ASSERT_NE(at, std::string::npos);
  file.resize(at - 4);
  Plant(file);
  const auto item = Offer(kMp4Format);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->End, EItemEnd::Cut);
  EXPECT_FALSE(CheckIsoSamples(*Source, kAt, item->Size).Whole);
}

// The first IFD's offset, from a TIFF's header.
uint32_t Ifd0Offset(const Bytes& file) {
  const CByteReader header(file);
  return file[0] == 'I' ? header.Le32(4) : header.Be32(4);
}

TEST_F(ContainerMarks, ATiffWhoseStructureRunsIntoABreakIsKeptAsFarAsItGoes) {
  struct {
    const char* Fixture;
    uint64_t BreakAt;  // the file's bytes from here on are overwritten
    EDamage Damage;
    const char* Extension;
    uint64_t NextFileAt = 0;  // another TIFF planted here, inside the damage
  } const cases[] = {
      // Page one and its IFD, then the next IFD lost.
      {"tiff/three-pages.tif", 7168, EDamage::Random, "TIF"},
      {"tiff/three-pages.tif", 7168, EDamage::Zeros, "TIF"},
      {"tiff/three-pages.tif", 12800, EDamage::Random, "TIF"},
      // A camera's IFD0 up front, its SubIFD's raw image, GPS IFD and strips lost.
      {"raw/nef/imagemeta-NEF.exif.nef", 65536, EDamage::Random, "NEF"},
      {"raw/nef/imagemeta-NEF.exif.nef", 65536, EDamage::Zeros, "NEF"},
      // ... and the next photo written into the gap: the cut stops where it begins.
      {"raw/nef/imagemeta-NEF.exif.nef", 65536, EDamage::Zeros, "NEF", 69632},
  };
  CLogCapture log;
  CScannerSet scanners = BuildScannersFromStoredSelection({}, log.Log);  // every type
  for (const auto& c : cases) {
    Bytes file = Fixture(c.Fixture);
    std::mt19937 random(11);
    for (uint64_t i = c.BreakAt; i < file.size(); ++i)
      file[i] = c.Damage == EDamage::Zeros ? 0 : static_cast<uint8_t>(random());
    if (c.NextFileAt != 0) {
      const Bytes next = Fixture("tiff/strip-be.tif");
      std::copy(next.begin(), next.end(), file.begin() + static_cast<std::ptrdiff_t>(c.NextFileAt));
    }
    Plant(file);
    const std::string label = std::string(c.Fixture) + " from " + std::to_string(c.BreakAt);
    Bytes head(512);
    Source->ReadSectors(head.data(), 512, kAt);
    const auto item = OfferSector(scanners, *Source, kAt, head);
    ASSERT_TRUE(item) << label;
    EXPECT_EQ(item->Extension, c.Extension) << label;
    EXPECT_EQ(item->End, EItemEnd::Cut) << label;
    // IFD0 and what it holds are kept; nothing past the first part that does not read.
    EXPECT_GT(item->Size, Ifd0Offset(file)) << label;
    EXPECT_LE(item->Size, c.NextFileAt != 0 ? c.NextFileAt : file.size()) << label;
  }
}

TEST_F(ContainerMarks, ATiffSignatureWithoutAnIfdIsStillTurnedDown) {
  CLogCapture log;
  CScannerSet scanners = BuildScannersFromStoredSelection({}, log.Log);  // every type
  for (const uint8_t filler : {uint8_t{0x00}, uint8_t{0x5A}}) {
    // A TIFF header pointing at an IFD of zeros (no entries) or of bytes no IFD holds.
    Bytes file(4096, filler);
    const uint8_t header[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    std::copy(std::begin(header), std::end(header), file.begin());
    Plant(file);
    Bytes head(512);
    Source->ReadSectors(head.data(), 512, kAt);
    EXPECT_FALSE(OfferSector(scanners, *Source, kAt, head)) << int{filler};
  }
}

TEST_F(ContainerMarks, ABreakIsFoundToTheSampleInALongClip) {
  REQUIRE_CLIPS();
  REQUIRE_TOOLS("the clip's sample offsets", "ffprobe");
  const Bytes file = Damaged(Clips().Get("long.mp4"), EDamage::Zeros);
  // The offset of every video sample, from ffprobe.
  std::vector<uint64_t> samples;
  std::istringstream lines(
      RunCommand("ffprobe -v error -select_streams v -show_entries "
                 "packet=pos -of csv=p=0 " +
                 Quoted(Clips().Path("long.mp4"))));
  for (uint64_t pos = 0; lines >> pos;)
    samples.push_back(pos);
  ASSERT_GT(samples.size(), 8 * 4096u);
  // The first sample that starts inside the zeros has a NAL length of 0; one that starts just
  // before them may already fail.
  const uint64_t start = DamageStart(file);
  const auto inside = std::lower_bound(samples.begin(), samples.end(), start);
  ASSERT_NE(inside, samples.end());
  Plant(file);
  const SDataCheck check = CheckIsoSamples(*Source, kAt, file.size());
  EXPECT_FALSE(check.Whole);
  EXPECT_LE(check.FirstBad, *inside);
  EXPECT_GE(check.FirstBad + 8, start);
  EXPECT_TRUE(std::binary_search(samples.begin(), samples.end(), check.FirstBad));
}

class ContainerScan : public ::testing::Test {
 protected:
  // Scans the image for MOV and JPEG with the given number of check threads.
  std::vector<std::pair<std::string, EItemEnd>> Scan(const fs::path& image, unsigned threads) {
    Recovery.Tree.Reset();
    Recovery.Scanners.Clear();
    Recovery.Scanners.AddType(kMovFormat);
    Recovery.Scanners.AddType(kJpgFormat);
    Recovery.Mode = ERecoveryMode::Advanced;
    Recovery.SourceName = image.string();
    Recovery.SourceKind = ESourceKind::ImageFile;
    Recovery.Source.reset();
    CScanRun run(Recovery, Sink, Prompter);
    run.CheckThreads = threads;
    RunToEnd(run, Sink);
    std::vector<std::pair<std::string, EItemEnd>> found;
    ForEachBelow(Recovery.Tree.Root(), [&found](CNode* node) {
      if (!node->IsFolder())
        found.emplace_back(
            node->Name.substr(node->Name.find('.') + 1) + "@" + std::to_string(node->Start),
            node->End);
    });
    std::sort(found.begin(), found.end());
    return found;
  }
  CTempDir Dir;
  CLogCapture Log;
  CRecovery Recovery{Log.Log};
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
};

TEST_F(ContainerScan, APhotoInsideABrokenMovIsOffered) {
  REQUIRE_CLIPS();
  const Bytes movie = Clips().Get("h264-pcm.mov");
  const Bytes photo = Fixture("jpeg/baseline.jpg");
  // The photo written over the middle of the movie's data, as a camera fills a gap.
  const uint64_t photoSector = kAt + DamageStart(movie) / 512;
  const uint64_t sectors = kAt + movie.size() / 512 + 40;
  // Checks run at once or beside the scan.
  for (const unsigned threads : {0u, 2u}) {
    CImageBuilder image(sectors);
    image.Noise(0, sectors, 9).Put(kAt, movie);
    const fs::path intact = image.Save(Dir.Path / "intact.img");
    image.Put(photoSector, photo);
    const fs::path broken = image.Save(Dir.Path / "broken.img");

    using Found = std::vector<std::pair<std::string, EItemEnd>>;
    EXPECT_EQ(Scan(intact, threads), (Found{{"MOV@16", EItemEnd::Complete}})) << threads;
    EXPECT_EQ(Scan(broken, threads),
              (Found{{"JPG@" + std::to_string(photoSector), EItemEnd::Complete},
                     {"MOV@16", EItemEnd::Cut}}))
        << threads;
  }
}

}  // namespace
}  // namespace ornavel::test
