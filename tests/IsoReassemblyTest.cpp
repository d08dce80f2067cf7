// SPDX-License-Identifier: GPL-3.0-or-later
// MP4 and MOV clips from the real encoder stored in two pieces, the way a card's file system fills
// the gap a deleted file left: a photo or other clusters between the halves. The scan must put
// each back together byte for byte from its pieces, and leave an unbroken clip as it was.

#include <map>
#include <string_view>

#include "app/ScanRun.h"
#include "scan/formats/IsoMediaScanners.h"
#include "scan/formats/JpgScanner.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kCluster = 4096;
constexpr uint64_t kAt = 4 * kCluster;  // the clip's first byte on the image

// Clips made once with ffmpeg from its test sources.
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
        // Large frames between runs of PCM samples, which have nothing to check.
        {"pcm-runs.mov",
         "-f lavfi -i testsrc2=size=640x360:rate=25:duration=2,noise=alls=12:allf=t:all_seed=7 "
         "-f lavfi -i sine=frequency=500:duration=2 -c:v libx264 -preset veryfast -crf 26 "
         "-c:a pcm_s16le -ac 1"},
    };
    for (const auto& [name, args] : made) {
      std::string errors;
      if (RunCommand(ff + args + " " + Quoted(Dir.Path / name) + " 2>&1", errors) != 0) {
        Problem = "ffmpeg could not make " + name + ": " + errors;
        return;
      }
    }
  }
  Bytes Get(const std::string& name) const { return ReadFile(Dir.Path / name); }
  std::string Problem;

 private:
  CTempDir Dir;
};

const CClips& Clips() {
  static const CClips clips;
  return clips;
}

// What lies between the pieces: nothing (one piece), a photo, clusters of noise, of zeros or of
// text, another clip (whose header stops the walk through mdat), or noise with the second piece
// never written.
enum class EGap { None, Photo, Random, Zeros, Text, Clip, Missing };

struct SCase {
  const char* Clip;
  double Split;  // where the first piece ends, as a part of the clip (cluster-rounded)
  EGap Gap;
};

const SCase kCases[] = {
    {"h264.mp4", 0.5, EGap::Photo},
    {"h264.mp4", 0.3, EGap::Random},
    {"h264-pcm.mov", 0.5, EGap::Photo},
    {"h264-pcm.mov", 0.6, EGap::Random},
    {"faststart.mp4", 0.5, EGap::Photo},
    {"faststart.mp4", 0.4, EGap::Random},
    {"h264.mp4", 0, EGap::None},
    {"h264-pcm.mov", 0, EGap::None},
    {"faststart.mp4", 0, EGap::None},
    {"h264.mp4", 0.4, EGap::Clip},
    {"h264-pcm.mov", 0.5, EGap::Clip},
    {"h264.mp4", 0.5, EGap::Missing},
    {"faststart.mp4", 0.5, EGap::Missing},
    // Breaks among PCM samples before the next video sample: only the photo's clusters tell
    // where the first piece ends.
    {"pcm-runs.mov", 0.3, EGap::Photo},
    {"pcm-runs.mov", 0.5, EGap::Photo},
    {"pcm-runs.mov", 0.7, EGap::Photo},
    {"pcm-runs.mov", 0.9, EGap::Photo},
    {"pcm-runs.mov", 0.3, EGap::Zeros},
    {"pcm-runs.mov", 0.5, EGap::Zeros},
    {"pcm-runs.mov", 0.7, EGap::Zeros},
    {"pcm-runs.mov", 0.9, EGap::Zeros},
    {"pcm-runs.mov", 0.3, EGap::Text},
    {"pcm-runs.mov", 0.5, EGap::Text},
    {"pcm-runs.mov", 0.7, EGap::Text},
    {"pcm-runs.mov", 0.9, EGap::Text},
};

uint64_t Clusters(uint64_t bytes) {
  return (bytes + kCluster - 1) / kCluster * kCluster;
}

struct SItem {
  EItemEnd End = EItemEnd::Unknown;
  size_t Pieces = 0;
  uint64_t Size = 0;
  Bytes Data;  // read from the image through its pieces
};

// Every item of a MOV, MP4 and JPEG scan of the image by its first byte.
std::map<uint64_t, SItem> Scan(const fs::path& image) {
  CLogCapture log;
  CRecovery recovery(log.Log);
  recovery.Scanners.AddType(kMovFormat);
  recovery.Scanners.AddType(kMp4Format);
  recovery.Scanners.AddType(kJpgFormat);
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.string();
  recovery.SourceKind = ESourceKind::ImageFile;
  CRecordingSink sink;
  CScriptedPrompter prompter;
  CScanRun run(recovery, sink, prompter);
  RunToEnd(run, sink);
  const Bytes bytes = ReadFile(image);
  std::map<uint64_t, SItem> items;
  for (const CNode* node : run.FoundItems()) {
    SItem& item = items[node->Start * 512];
    item = {node->End, node->Pieces.size(), node->Size, {}};
    std::vector<SItemPiece> pieces = node->Pieces;
    if (pieces.empty()) pieces.push_back({node->Start, node->Size});
    for (const SItemPiece& piece : pieces) {
      const uint64_t from = std::min<uint64_t>(piece.Sector * 512, bytes.size());
      const uint64_t to = std::min<uint64_t>(from + piece.Bytes, bytes.size());
      item.Data.insert(item.Data.end(), bytes.begin() + from, bytes.begin() + to);
    }
  }
  return items;
}

TEST(IsoReassembly, AClipInTwoPiecesComesBackWhole) {
  if (!Clips().Problem.empty()) {
    ORNAVEL_SKIP_OR_FAIL(Clips().Problem);
  }
  CTempDir dir;
  const Bytes photo = Fixture("jpeg/baseline.jpg");
  const Bytes other = Clips().Get("faststart.mp4");
  const Bytes zeros(5 * kCluster, 0);
  Bytes text;
  while (text.size() < 5 * kCluster)
    for (const char letter : std::string_view("The quick brown fox jumps over the lazy dog.\n"))
      text.push_back(static_cast<uint8_t>(letter));
  for (const SCase& c : kCases) {
    const Bytes clip = Clips().Get(c.Clip);
    const std::string what = std::string(c.Clip) + " split at " + std::to_string(c.Split);
    const bool fragmented = c.Gap != EGap::None;
    const uint64_t split =
        fragmented ? uint64_t(clip.size() * c.Split) / kCluster * kCluster : clip.size();
    const std::map<EGap, const Bytes*> fillings = {
        {EGap::Photo, &photo}, {EGap::Clip, &other}, {EGap::Zeros, &zeros}, {EGap::Text, &text}};
    const Bytes* filling = fillings.count(c.Gap) ? fillings.at(c.Gap) : nullptr;
    const bool anItem = c.Gap == EGap::Photo || c.Gap == EGap::Clip;
    const uint64_t gap = filling ? Clusters(filling->size()) : 5 * kCluster;
    const uint64_t second = kAt + split + (fragmented ? gap : 0);
    const uint64_t imageBytes = second + Clusters(clip.size() - split) + 8 * kCluster;
    CImageBuilder image(imageBytes / 512);
    image.Noise(0, imageBytes / 512, 3);
    image.Put(kAt / 512, Bytes(clip.begin(), clip.begin() + split));
    if (filling) image.Put((kAt + split) / 512, *filling);
    if (fragmented && c.Gap != EGap::Missing)
      image.Put(second / 512, Bytes(clip.begin() + split, clip.end()));
    const std::map<uint64_t, SItem> items = Scan(image.Save(dir.Path / "clip.img"));

    ASSERT_TRUE(items.count(kAt)) << what;
    const SItem& item = items.at(kAt);
    if (c.Gap == EGap::Missing) {
      EXPECT_EQ(item.End, EItemEnd::Cut) << what;
      EXPECT_EQ(item.Pieces, 0u) << what;
      continue;
    }
    EXPECT_EQ(item.End, fragmented ? EItemEnd::Reassembled : EItemEnd::Complete) << what;
    EXPECT_EQ(item.Pieces, fragmented ? 2u : 0u) << what;
    EXPECT_EQ(item.Size, clip.size()) << what;
    EXPECT_TRUE(item.Data == clip) << what;
    if (anItem) {
      // The file in the gap is an item of its own, whole.
      ASSERT_TRUE(items.count(kAt + split)) << what;
      EXPECT_EQ(items.at(kAt + split).End, EItemEnd::Complete) << what;
      EXPECT_TRUE(items.at(kAt + split).Data == *filling) << what;
    }
  }
}

}  // namespace
}  // namespace ornavel::test
