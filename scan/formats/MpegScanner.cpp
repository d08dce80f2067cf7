// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/MpegScanner.h"

#include "scan/formats/MpegStreamWalk.h"

namespace ornavel {

// Recognizes two kinds of MPEG video by the start code in the first four bytes and measures each
// with its own walk. IsHeader notes the kind in ProgramStream; Validate and GetFileSize both
// branch on it, and GetFileSize also needs the PictureBytes that Validate derives for an
// elementary stream.
int CMpegScanner::IsHeader(SectorHead h) {
  PictureBytes = 0;
  ProgramStream = h[3] == 0xBA;
  return h[0] == 0 && h[1] == 0 && h[2] == 1 && (h[3] == 0xBA || h[3] == 0xB3);
}

int CMpegScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  if (ProgramStream) return IsPlausibleProgramStream(h);
  // A picture of 352 by 240 gives 352 * 240 * 3 = 253,440, which later bounds how far the walk
  // goes without a start code. An accepted header gives at least 1, so 0 always means refusal.
  PictureBytes = ElementaryStreamPictureBytes(h);
  return PictureBytes != 0;
}

uint64_t CMpegScanner::GetFileSize(const CStorageMedia& source, uint64_t startSector, SectorHead) {
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  const SMeasured walk =
      ProgramStream ? WalkProgramStream(window) : WalkElementaryStream(window, PictureBytes);
  MarkEnd(walk.How);
  return walk.Size;
}

namespace {

constexpr SRegistration kMpegRegistrations[] = {{&MakeScanner<CMpegScanner>, {0x1BA, 4}},
                                                {&MakeScanner<CMpegScanner>, {0x1B3, 4}}};
constexpr SSignature kMpegPatterns[] = {{0x1BA, 4}, {0x1B3, 4}};
constexpr const char* kMpegExtensions[] = {"mpg", "mpeg"};

}  // namespace

constinit const SFileType kMpegFormat = {
    ECategory::Video, "MPG, MPEG",     "MPG,\t", kMpegRegistrations,
    kMpegPatterns,    kMpegExtensions, true};

}  // namespace ornavel
