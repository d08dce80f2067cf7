// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>
#include <fstream>

#include "platform/SystemError.h"
#include "scan/ScannerSet.h"
#include "scan/formats/AiffScanner.h"
#include "scan/formats/AmrScanner.h"
#include "scan/formats/ChunkWalk.h"
#include "scan/formats/IsoMediaScanners.h"
#include "scan/formats/Mp3Scanner.h"
#include "scan/formats/MpegAudioWalk.h"
#include "scan/formats/MpegScanner.h"
#include "scan/formats/RealScanners.h"
#include "scan/formats/RiffScanners.h"
#include "storage/StorageMedia.h"
#include "tests/FaultySource.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The scanner a type registers first, or at another of its registrations.
CScannerFactory Of(const SFileType& type, size_t registration = 0) {
  return type.Registrations[registration].Create;
}

// The scanners registered under each shared key, in the order the scan tries them with every
// type selected.
const std::vector<CScannerFactory> kFtypOrder = {Of(kM4vFormat), Of(k3gpFormat), Of(kMovFormat),
                                                 Of(kMp4Format), Of(kM4bFormat), Of(kM4aFormat)};
const std::vector<CScannerFactory> kRiffOrder = {Of(kAviFormat), Of(kWavFormat), Of(kMidFormat)};

struct SMeasured {
  std::string Extension;  // of the first scanner that accepted; empty when none did
  uint64_t Size = 0;
  EItemEnd End = EItemEnd::Unknown;
};

class AudioVideoScanners : public ::testing::Test {
 protected:
  void OpenSource(const fs::path& image) {
    Source = std::make_unique<CPhysicalDisk>();
    ASSERT_TRUE(Source->Open(image.string(), ESourceKind::ImageFile));
  }
  // Offers the sector to the scanners in order, the way the scan run does.
  SMeasured Offer(const std::vector<CScannerFactory>& order, uint64_t sector) {
    uint8_t head[512] = {};
    Source->ReadSectors(head, 512, sector);
    for (CScannerFactory create : order) {
      const auto scanner = create();
      const SMeasurement measured = MeasureWith(*scanner, *Source, sector, head);
      if (measured.Verdict == EVerdict::Accepted)
        return {measured.Item.Extension, measured.Item.Size, measured.Item.End};
    }
    return {};
  }
  // Whether one scanner alone accepts the sector.
  bool Accepts(CScannerFactory create, uint64_t sector) {
    return Offer({create}, sector).Extension.size() > 0;
  }
  uint64_t MeasureMp3(const Bytes& stream, CTempDir& dir) {
    CImageBuilder(stream.size() / 512 + 20).Put(3, stream).Save(dir.Path / "mp3.img");
    OpenSource(dir.Path / "mp3.img");
    return Offer({Of(kMp3Format)}, 3).Size;
  }
  // Plants the bytes at sector 9 of a noisy image and opens it.
  void Plant(const Bytes& file, uint64_t sectors = 0) {
    if (sectors == 0) sectors = file.size() / 512 + 30;
    CImageBuilder(sectors).Noise(0, sectors, 5).Put(9, file).Save(Image());
    OpenSource(Image());
  }
  fs::path Image() const { return Dir.Path / "disk.img"; }
  CTempDir Dir;
  std::unique_ptr<CPhysicalDisk> Source;
};

void PutBe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append(Bytes& b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
}
// A chunk with a four-letter name, a length field and length bytes of content.
void AppendChunk(Bytes& b, const char* name, uint32_t length, bool bigEndian, uint8_t fill = 0) {
  const size_t at = b.size();
  Append(b, name);
  b.resize(at + 8 + length, fill);
  bigEndian ? PutBe32(b, at + 4, length) : PutLe32(b, at + 4, length);
}

TEST_F(AudioVideoScanners, RealEncoderOutputIsToldApartAndMeasuredExactly) {
  struct {
    const char* Fixture;
    std::vector<CScannerFactory> Order;
    const char* Extension;
    uint64_t Size;  // 0: the file's own length
    EItemEnd End = EItemEnd::Complete;
  } const cases[] = {
      {"audio/mpeg1-cbr.mp3", {Of(kMp3Format)}, "MP3", 0},
      {"audio/mpeg25-id3v1.mp3", {Of(kMp3Format)}, "MP3", 0},  // 144-byte frames, ID3v1 after
      {"audio/tone-bext.wav", kRiffOrder, "WAV", 0},
      {"video/clip-fragmented.mp4", kFtypOrder, "MP4", 0},
      {"audio/mpeg1-vbr-id3.mp3", {Of(kMp3Format)}, "MP3", 0},
      {"audio/mpeg2-cbr.mp3", {Of(kMp3Format)}, "MP3", 0},
      {"audio/mpeg2-cbr-id3.mp3", {Of(kMp3Format)}, "MP3", 0},
      {"audio/tone.wav", kRiffOrder, "WAV", 0},
      {"audio/notes-riff.mid", kRiffOrder, "MID", 0},
      {"audio/notes.mid", {Of(kMidFormat)}, "MID", 0},
      {"audio/tone.aiff", {Of(kAiffFormat)}, "AIF", 0},
      {"audio/tone.m4a", kFtypOrder, "M4A", 0},
      {"audio/tone.m4b", kFtypOrder, "M4B", 0},
      {"video/clip.mp4", kFtypOrder, "MP4", 0},
      {"video/clip.m4v", kFtypOrder, "M4V", 0},
      {"video/clip.mov", kFtypOrder, "MOV", 0},
      {"video/clip-3gp4.3gp", kFtypOrder, "3GP", 0},
      {"video/clip-3gp5.3gp", kFtypOrder, "3GP", 0},
      {"video/clip.avi", kRiffOrder, "AVI", 0},
      {"video/mpeg1-ps.mpg", {Of(kMpegFormat)}, "MPG", 0},
      {"video/mpeg2-ps.mpg", {Of(kMpegFormat)}, "MPG", 0},
      // The muxer's DATA chunk claims 10 bytes more than it wrote; its packets end the file.
      {"video/clip.rm", {Of(kRealMediaAudioFormat)}, "RM", 0},
  };
  for (const auto& c : cases) {
    const Bytes file = Fixture(c.Fixture);
    Plant(file);
    const SMeasured got = Offer(c.Order, 9);
    EXPECT_EQ(got.Extension, c.Extension) << c.Fixture;
    EXPECT_EQ(got.Size, c.Size ? c.Size : file.size()) << c.Fixture;
    EXPECT_EQ(got.End, c.End) << c.Fixture;
  }
}

TEST_F(AudioVideoScanners, BrandsSharingTheFtypKeyRefuseEachOther) {
  // An M4A is refused by the MP4 and MOV scanners even though its brand list says "iso".
  Plant(Fixture("audio/tone.m4a"));
  EXPECT_FALSE(Accepts(Of(kMp4Format), 9));
  EXPECT_FALSE(Accepts(Of(kMovFormat), 9));
  EXPECT_FALSE(Accepts(Of(kM4bFormat), 9));
  Plant(Fixture("video/clip.mov"));
  EXPECT_FALSE(Accepts(Of(kMp4Format), 9));
  Plant(Fixture("video/clip.mp4"));
  EXPECT_FALSE(Accepts(Of(kMovFormat), 9));
  EXPECT_FALSE(Accepts(Of(k3gpFormat), 9));

  // An "avc" brand is never QuickTime, whatever follows.
  Bytes avc(64, 0);
  PutBe32(avc, 0, 24);
  std::memcpy(&avc[4], "ftypavc1", 8);
  uint8_t head[512] = {};
  std::memcpy(head, avc.data(), avc.size());
  EXPECT_EQ(CMovScanner().IsHeader(head), 0);
  EXPECT_EQ(CMP4Scanner().IsHeader(head), 1);
}

TEST_F(AudioVideoScanners, MpegAudioHeadersDecodeByVersionLayerAndRate) {
  struct {
    uint8_t B1, B2, B3;
    uint32_t Length;
  } const cases[] = {
      {0xFB, 0x90, 0x00, 417},  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
      {0xFB, 0x92, 0x00, 418},  // the same, padded
      {0xF3, 0x40, 0xC0, 104},  // MPEG-2 layer III, 32 kbit/s, 22.05 kHz: 576 samples a frame
      {0xE3, 0x40, 0x00, 208},  // MPEG-2.5 layer III, 32 kbit/s, 11.025 kHz
      {0xE3, 0x28, 0x00, 144},  // MPEG-2.5 layer III, 16 kbit/s, 8 kHz
      {0xE3, 0x2A, 0x00, 145},  // the same, padded
      {0xFD, 0x80, 0x00, 417},  // MPEG-1 layer II, 128 kbit/s
      {0xFF, 0x90, 0x00, 312},  // MPEG-1 layer I, 288 kbit/s: 4-byte slots
      {0xFF, 0x92, 0x00, 316},  // layer I padding adds one slot
      {0xFB, 0xF0, 0x00, 0},    // bitrate index 15
      {0xFB, 0x00, 0x00, 0},    // free format
      {0xFB, 0x9C, 0x00, 0},    // sampling index 3
      {0xEB, 0x90, 0x00, 0},    // reserved version
      {0xF9, 0x90, 0x00, 0},    // reserved layer
  };
  for (const auto& c : cases) {
    const uint8_t h[4] = {0xFF, c.B1, c.B2, c.B3};
    EXPECT_EQ(MpegAudioFrameLength(h), c.Length) << std::hex << int(c.B1) << " " << int(c.B2);
  }
  // Fixed lengths for four header byte pairs, whatever the fields say.
  const uint8_t a[4] = {0xFF, 0xFB, 0x70, 0x6C}, b[4] = {0xFF, 0xFB, 0x92, 0x6C},
                c[4] = {0xFF, 0xFB, 0x92, 0x88}, d[4] = {0xFF, 0xFB, 0xD8, 0x49};
  EXPECT_EQ(MpegAudioStepLength(a, false), 313u);
  EXPECT_EQ(MpegAudioStepLength(b, false), 418u);
  EXPECT_EQ(MpegAudioStepLength(b, true), 487u);
  EXPECT_EQ(MpegAudioStepLength(c, false), 92u);
  EXPECT_EQ(MpegAudioStepLength(d, false), 256u);
}

// Frames of 417 bytes (MPEG-1 layer III, 128 kbit/s); shortBy shortens the frame at index
// `shortened` so that the next header comes early.
Bytes Mp3Frames(int count, int shortened = -1, int shortBy = 0) {
  Bytes stream;
  for (int i = 0; i < count; ++i) {
    Bytes frame(417, 0x55);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x44;
    if (i == shortened) frame.resize(417 - shortBy);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

TEST_F(AudioVideoScanners, Mp3NeedsFiveThousandOneHundredTwentyBytes) {
  EXPECT_EQ(MeasureMp3(Mp3Frames(12), Dir), 0u);  // 5,004 bytes
  EXPECT_EQ(MeasureMp3(Mp3Frames(13), Dir), 13u * 417);
}

TEST_F(AudioVideoScanners, Mp3WalkStepsBackUpToThreeBytesToFindTheChain) {
  // A frame three bytes short: the next header is found three bytes back, the walk goes on.
  EXPECT_EQ(MeasureMp3(Mp3Frames(20, 5, 3), Dir), 20u * 417 - 3);
  // Four bytes short is beyond the step-back: the walk ends where that frame claimed to end.
  EXPECT_EQ(MeasureMp3(Mp3Frames(20, 14, 4), Dir), 15u * 417);
}

TEST_F(AudioVideoScanners, Mp3TagsBehindTheLastFrameBelongToTheFile) {
  Bytes id3v1 = {'T', 'A', 'G'};
  id3v1.resize(128, ' ');
  // APEv2 with its header: the stated size (items and footer) leaves the header out.
  Bytes ape = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  ape.resize(32, 0);
  PutLe32(ape, 8, 2000);
  PutLe32(ape, 12, 20 + 32);
  PutLe32(ape, 16, 1);
  PutLe32(ape, 20, 0xA0000000);  // header present; this is the header
  ape.resize(32 + 20, 'i');
  Append(ape, "APETAGEX");
  ape.resize(32 + 20 + 32, 0);
  Bytes lyrics;
  Append(lyrics, "LYRICSBEGININD0000210000020LYRICS200");
  Bytes apeWithoutHeader = ape;
  PutLe32(apeWithoutHeader, 20, 0);  // footer-only tags cannot be found from the front
  struct {
    const char* Name;
    std::vector<Bytes> Tags;
    size_t Kept;  // how many of the tags the measure takes
  } const cases[] = {
      {"ID3v1", {id3v1}, 1},
      {"APEv2", {ape}, 1},
      {"Lyrics3", {lyrics}, 1},
      {"all three", {ape, lyrics, id3v1}, 3},
      {"APEv2 without its header", {apeWithoutHeader, id3v1}, 0},
      {"not a tag", {Bytes{'T', 'A', 'X', 0}}, 0},
  };
  for (const auto& c : cases) {
    Bytes file = Mp3Frames(14);
    size_t expected = file.size();
    for (size_t i = 0; i < c.Tags.size(); ++i) {
      file.insert(file.end(), c.Tags[i].begin(), c.Tags[i].end());
      if (i < c.Kept) expected = file.size();
    }
    EXPECT_EQ(MeasureMp3(file, Dir), expected) << c.Name;
  }
}

TEST_F(AudioVideoScanners, Mp3BehindAnId3TagStartsAtTheFirstFrameAfterTheTag) {
  Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x08, 0x00};  // synchsafe 1,024 bytes
  Bytes body(1024, 0);
  body[100] = 0xFF, body[101] = 0xFB, body[102] = 0x90, body[103] = 0x44;  // looks like a frame
  tagged.insert(tagged.end(), body.begin(), body.end());
  const Bytes frames = Mp3Frames(14);
  tagged.insert(tagged.end(), frames.begin(), frames.end());
  EXPECT_EQ(MeasureMp3(tagged, Dir), tagged.size());
  tagged[3] = 10;  // a major version of 10 or more is not a tag this scanner reads
  EXPECT_EQ(MeasureMp3(tagged, Dir), 0u);
}

// Where the last start code (00 00 01) in the bytes begins.
size_t LastStartCode(const Bytes& b) {
  size_t last = 0;
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) last = i;
  return last;
}

TEST_F(AudioVideoScanners, ProgramStreamEndsAtItsEndCodeOrItsLastWholePacket) {
  // An MPEG-2 pack header with three stuffing bytes, a padding packet and the end code.
  Bytes stuffed = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xFB, 0xFF, 0xFF, 0xFF};
  stuffed.insert(stuffed.end(), {0, 0, 1, 0xBE, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF});
  Bytes withEnd = stuffed;
  withEnd.insert(withEnd.end(), {0, 0, 1, 0xB9});
  Plant(withEnd);
  EXPECT_EQ(Offer({Of(kMpegFormat)}, 9).Size, 17u + 10 + 4);
  // Without an end code the walk ends after the last packet, at the first bytes that are not a
  // start code.
  Bytes unended = stuffed;
  unended.insert(unended.end(), {0, 0, 1, 0xE0, 0, 3, 1, 2, 3, 0, 0, 2});
  Plant(unended);
  EXPECT_EQ(Offer({Of(kMpegFormat)}, 9).Size, 27u + 9);

  for (const char* name : {"video/mpeg1-ps.mpg", "video/mpeg2-ps.mpg"}) {
    const Bytes ps = Fixture(name);
    Bytes ended = ps;
    ended.insert(ended.end(), {0, 0, 1, 0xB9});
    Plant(ended);
    EXPECT_EQ(Offer({Of(kMpegFormat)}, 9).Size, ps.size() + 4) << name;
    // A stream cut inside its last packet is measured to where that packet says it ends.
    Plant(Bytes(ps.begin(), ps.end() - 100));
    EXPECT_EQ(Offer({Of(kMpegFormat)}, 9).Size, ps.size()) << name;
  }
}

TEST_F(AudioVideoScanners, ElementaryStreamEndsAtSequenceEndOrLastCompleteUnit) {
  // The encoder writes no sequence end code: the last slice runs into unrelated bytes and
  // cannot be told from them, so the stream ends where that slice begins.
  const Bytes es = Fixture("video/mpeg1-es.m1v");
  Plant(es);
  EXPECT_EQ(Offer({Of(kMpegFormat)}, 9).Size, LastStartCode(es));
  CImageBuilder(200).Put(9, es).Save(Image());  // zeros after it
  OpenSource(Image());
  EXPECT_EQ(Offer({Of(kMpegFormat)}, 9).Size, LastStartCode(es));
  // A sequence end code closes the stream; another stream's start code ends it before itself.
  for (uint8_t code : {0xB7, 0xBA}) {
    Bytes closed = es;
    closed.insert(closed.end(), {0, 0, 1, code});
    Plant(closed);
    EXPECT_EQ(Offer({Of(kMpegFormat)}, 9).Size, es.size() + (code == 0xB7 ? 4 : 0));
  }
}

// A WAV of "fmt " and "data" chunks.
Bytes Wav(uint32_t dataBytes, uint8_t fill = 0) {
  Bytes wav;
  Append(wav, "RIFF");
  wav.resize(8);
  Append(wav, "WAVE");
  AppendChunk(wav, "fmt ", 16, false);
  AppendChunk(wav, "data", dataBytes, false, fill);
  PutLe32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
  return wav;
}

TEST_F(AudioVideoScanners, SmallChunksAreSearchedForANewFileAndLargeOnesArePassed) {
  // A RIFF header on a sector boundary inside a small data chunk starts a new file there.
  Bytes small = Wav(100'000, 0x33);
  std::memcpy(&small[50 * 512], "RIFF", 4);
  Plant(small);
  EXPECT_EQ(Offer(kRiffOrder, 9).Size, 50u * 512);
  // Inside a chunk of more than 3 MiB it is not looked for.
  Bytes large = Wav(3'200'000, 0x33);
  std::memcpy(&large[50 * 512], "RIFF", 4);
  AppendChunk(large, "LIST", 10, false);
  Plant(large);
  EXPECT_EQ(Offer(kRiffOrder, 9).Size, large.size());
  // A WAV is kept only when two chunks were recognised.
  Bytes fmtOnly = Wav(0);
  fmtOnly.resize(12 + 24);
  Plant(fmtOnly);
  EXPECT_EQ(Offer(kRiffOrder, 9).Size, 0u);
}

// A sparse image file: the given pieces at byte offsets, zeros (holes) elsewhere.
void SparseImage(const fs::path& path, uint64_t bytes,
                 const std::vector<std::pair<uint64_t, Bytes>>& pieces) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& [at, piece] : pieces) {
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(piece.data()),
              static_cast<std::streamsize>(piece.size()));
  }
  out.close();
  fs::resize_file(path, bytes);
}

TEST_F(AudioVideoScanners, AviWalksThroughItsExtensionPartsUpToTwoGibibytes) {
  constexpr uint64_t kGiB = 1ull << 30;
  // RIFF AVI: hdrl list, a 1 GiB movi list; then a RIFF AVIX part with another 1 GiB list two
  // bytes off a sector boundary; then a JUNK chunk that would cross the 2 GiB bound.
  Bytes head;
  Append(head, "RIFF");
  head.resize(8);
  Append(head, "AVI ");
  AppendChunk(head, "LIST", 100, false);
  const uint64_t movi = head.size();
  const uint32_t moviLength = static_cast<uint32_t>(kGiB - 2 - movi - 8);
  Bytes moviHeader;
  AppendChunk(moviHeader, "LIST", 0, false);
  PutLe32(moviHeader, 4, moviLength);
  const uint64_t part = movi + 8 + moviLength;  // kGiB - 2
  Bytes avix;
  Append(avix, "RIFF");
  avix.resize(8);
  Append(avix, "AVIX");
  AppendChunk(avix, "LIST", 0, false);
  PutLe32(avix, 16, static_cast<uint32_t>(kGiB - 100));
  const uint64_t partEnd = part + 12 + 8 + (kGiB - 100);
  Bytes junk;
  AppendChunk(junk, "JUNK", 0, false);
  PutLe32(junk, 4, 200);
  const fs::path image = Dir.Path / "big.img";
  SparseImage(image, 3 * kGiB,
              {{512, head}, {512 + movi, moviHeader}, {512 + part, avix}, {512 + partEnd, junk}});
  OpenSource(image);
  // The chunk that crosses the bound ends inside the source: it is taken by its length.
  EXPECT_EQ(Offer(kRiffOrder, 1).Size, partEnd + 208);
  ASSERT_GT(partEnd + 208, 2 * kGiB);
}

TEST_F(AudioVideoScanners, ReadErrorsSkipAStretchOrEndTheMeasurement) {
  const Bytes wav = Wav(200'000, 0x33);
  Plant(wav);
  // A bad stretch inside the data chunk is passed; a vanished drive ends the measurement.
  for (int error : {EIO, ENODEV}) {
    CFaultySource card;
    ASSERT_TRUE(card.Open(Image().string(), ESourceKind::ImageFile));
    for (uint64_t sector = 9 + 101; sector < 9 + 300; ++sector)
      card.BadSectors[sector] = error;
    auto buffer = std::make_unique<uint8_t[]>(63 * 512);
    CFileWindow window(card, 9, kWorkBufferSectors, buffer.get());
    auto step = [](const CFileWindow& w, uint64_t pos) -> SChunkStep {
      const CByteReader chunk = w.Reader(pos);
      if (!chunk.Matches(0, "fmt ") && !chunk.Matches(0, "data")) return {};
      return {pos + 8 + chunk.Le32(4)};
    };
    const auto walk = CChunkWalk(window, step, &CWavScanner::Magic).Run(12, 0);
    EXPECT_EQ(walk.Gone, error == ENODEV);
    if (error == EIO) {
      EXPECT_EQ(walk.End, wav.size());
    }
    card.Close();
  }
  // The real scanner answers 0 when the drive has gone between its checks and its walk.
  uint8_t head[512] = {};
  Source->ReadSectors(head, 512, 9);
  CWavScanner scanner;
  ASSERT_TRUE(scanner.AllocateWorkBuffer(512, 63));
  ASSERT_EQ(scanner.IsHeader(head) + scanner.Validate(*Source, 9, head), 2);
  Source->Close();
  EXPECT_EQ(scanner.GetFileSize(*Source, 9, head), 0u);
}

TEST_F(AudioVideoScanners, HeaderOnlyFormatsAndFrameTables) {
  // RealAudio: the length is in the header.
  Bytes ra = {0x2E, 0x72, 0x61, 0xFD, 0, 4, 0, 0, '.', 'r', 'a', '4', 0, 0, 0, 0};
  ra.resize(512);
  struct {
    uint32_t Declared;
    uint64_t Size;
  } const raCases[] = {
      {0, 0}, {1000, 1040}, {0xA0000000u - 40, 0xA0000000u}, {0xA0000000u - 39, 1024}};
  for (const auto& c : raCases) {
    PutBe32(ra, 12, c.Declared);
    Plant(ra);
    EXPECT_EQ(Offer({Of(kRealMediaAudioFormat, 1)}, 9).Size, c.Size) << c.Declared;
  }
  // AMR: one 12.2 kbit/s narrow-band frame; wide-band frames start after the longer magic.
  Bytes amr = {'#', '!', 'A', 'M', 'R', '\n', 0x3C};
  amr.resize(6 + 32, 0x11);
  Plant(amr);
  EXPECT_EQ(Offer({Of(kAmrFormat)}, 9).Size, 38u);
  Bytes wide = {'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'};
  for (uint8_t header : {0x44, 0x04, 0x2C}) {
    const size_t at = wide.size();
    wide.resize(at + CAmrScanner::FrameSize(header, true), 0x11);
    wide[at] = header;
  }
  Plant(wide);
  EXPECT_EQ(Offer({Of(kAmrFormat)}, 9).Size, 9u + 61 + 18 + 47);
  // AIFF: NAME and ANNO chunks carry one byte more than their length says.
  Bytes aiff;
  Append(aiff, "FORM");
  aiff.resize(8);
  Append(aiff, "AIFF");
  AppendChunk(aiff, "COMM", 18, true);
  AppendChunk(aiff, "NAME", 5, true, 'n');
  aiff.push_back(0);
  AppendChunk(aiff, "SSND", 300, true);
  Plant(aiff);
  EXPECT_EQ(Offer({Of(kAiffFormat)}, 9).Size, 12u + 26 + 14 + 308);
}

}  // namespace
}  // namespace ornavel::test
