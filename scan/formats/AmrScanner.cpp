// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/AmrScanner.h"

#include <cstring>

#include "scan/formats/FileWindow.h"

namespace ornavel {
namespace {

// Sizes of the speech frame types 0 to 7 (narrow band) and 0 to 8 (wide band), whose header
// bytes are 04, 0C, 14 ... (type << 3 | quality bit).
constexpr uint32_t kNarrowBand[] = {13, 14, 16, 18, 20, 21, 27, 32};
constexpr uint32_t kWideBand[] = {18, 24, 33, 37, 41, 47, 51, 59, 61};

}  // namespace

uint32_t CAmrScanner::FrameSize(uint8_t header, bool wideBand) {
  if ((header & 0x07) != 0x04) return 0;
  const uint32_t type = header >> 3;
  if (wideBand) return type < std::size(kWideBand) ? kWideBand[type] : 0;
  return type < std::size(kNarrowBand) ? kNarrowBand[type] : 0;
}

int CAmrScanner::IsHeader(SectorHead h) {
  if (std::memcmp(h.data(), "#!AMR-WB", 8) == 0) {
    WideBand = true;
    FirstFrame = 9;
    return 1;
  }
  WideBand = false;
  FirstFrame = 6;
  return std::memcmp(h.data(), "#!AMR", 5) == 0;
}

int CAmrScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  return FrameSize(h[FirstFrame], WideBand) != 0;
}

uint64_t CAmrScanner::GetFileSize(const CStorageMedia& source, uint64_t startSector, SectorHead) {
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  uint64_t pos = FirstFrame;
  bool gone = false;
  uint8_t header = 0;
  // Frames carry no end mark: the first byte that is no frame header ends the stream.
  EItemEnd end = EItemEnd::Complete;
  for (;;) {
    if (!window.Peek(pos, &header, 1, gone)) {
      // An unreadable stretch or the 2 GiB bound stopped the frames; at the source's end they
      // simply ran out.
      if (pos < window.SourceEnd()) end = EItemEnd::Estimated;
      break;
    }
    const uint32_t size = FrameSize(header, WideBand);
    if (size == 0) break;
    if (pos + size > window.Limit()) {
      end = window.EndPast(pos + size);
      break;
    }
    pos += size;
  }
  MarkEnd(end);
  return gone ? 0 : pos;
}

namespace {

constexpr SRegistration kAmrRegistrations[] = {{&MakeScanner<CAmrScanner>, {0x2321414D522D5742, 8}},
                                               {&MakeScanner<CAmrScanner>, {0x2321414D52, 5}}};
constexpr SSignature kAmrPatterns[] = {{0x2321414D52, 5}, {0x2321414D522D5742, 8}};
constexpr const char* kAmrExtensions[] = {"amr"};

}  // namespace

constinit const SFileType kAmrFormat = {ECategory::Audio,  "AMR",        "AMR,\t",
                                        kAmrRegistrations, kAmrPatterns, kAmrExtensions};

}  // namespace ornavel
