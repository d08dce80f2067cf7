// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/Mp3Scanner.h"

#include <cstring>

#include "scan/formats/MpegAudioWalk.h"

namespace ornavel {

// Accepts an MP3 by an "ID3" tag or a frame sync in its first bytes and measures it by walking
// from frame to frame. The three methods share state, so they must run in order on the same
// object: IsHeader records in TagFirst which kind of start it saw, Validate uses that to set
// FirstFrame, and GetFileSize walks from there.
int CMP3Scanner::IsHeader(SectorHead h) {
  TagFirst = std::memcmp(h.data(), "ID3", 3) == 0;
  FirstFrame = 0;
  return TagFirst || IsMpegAudioSync(h.data());
}

// Without a tag the frame sits at offset 0, so FirstFrame stays 0 and only the header is decoded:
// FF FB 90 00 gives 128 * 144,000 / 44,100 = 417 bytes, which passes. Behind a tag a frame starts
// at offset 10 or later, so 0 can only mean that none was found.
int CMP3Scanner::Validate(const CStorageMedia& source, uint64_t startSector, SectorHead h) {
  FirstFrame = 0;
  if (!TagFirst) return MpegAudioFrameLength(h.data()) != 0;
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  bool gone = false;
  FirstFrame = FindFirstMpegAudioFrame(window, h.data(), gone);
  return FirstFrame != 0;
}

uint64_t CMP3Scanner::GetFileSize(const CStorageMedia& source, uint64_t startSector, SectorHead) {
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  // The walk answers an offset from startSector, so the bytes of a leading tag count towards the
  // size.
  const SMeasured walk = WalkMpegAudioFrames(window, FirstFrame);
  MarkEnd(walk.How);
  return walk.Size;
}

namespace {

constexpr SRegistration kMp3Registrations[] = {{&MakeScanner<CMP3Scanner>, {0xFFFB, 2}},
                                               {&MakeScanner<CMP3Scanner>, {0x494433, 3}},
                                               {&MakeScanner<CMP3Scanner>, {0xFFFA, 2}},
                                               {&MakeScanner<CMP3Scanner>, {0xFFE3, 2}},
                                               {&MakeScanner<CMP3Scanner>, {0xFFF3, 2}}};
constexpr SSignature kMp3Patterns[] = {
    {0x494433, 3}, {0xFFFB, 2}, {0xFFFA, 2}, {0xFFE3, 2}, {0xFFF3, 2}};
constexpr const char* kMp3Extensions[] = {"mp3"};

}  // namespace

constinit const SFileType kMp3Format = {
    ECategory::Audio, "MP3", "MP3,\t", kMp3Registrations, kMp3Patterns, kMp3Extensions, true};

}  // namespace ornavel
