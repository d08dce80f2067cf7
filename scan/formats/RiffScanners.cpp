// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/RiffScanners.h"

#include "platform/ByteReader.h"
#include "scan/formats/ChunkWalk.h"

namespace ornavel {
namespace {

constexpr uint32_t kRiff = FourCC("RIFF");
constexpr uint32_t kMThd = FourCC("MThd");

// A RIFF form seen inside a walk, away from a sector boundary, with one of the given form types.
bool IsInnerRiffForm(const CFileWindow& window, uint64_t pos, uint32_t formA, uint32_t formB) {
  if (pos % window.SectorSize() == 0 || window.Reader(pos).Be32(0) != kRiff) return false;
  const uint32_t form = window.Reader(pos).Be32(8);
  return form == formA || form == formB;
}

// A chunk name of four printable characters, as every RIFF writer uses.
bool IsPrintableName(const CByteReader& chunk) {
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t c = chunk.U8(i);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// riffEnd: where the RIFF header says the form ends.
SChunkStep WavStep(const CFileWindow& window, uint64_t pos, uint64_t riffEnd) {
  const CByteReader chunk = window.Reader(pos);
  const uint64_t chunkEnd = pos + 8 + uint64_t{chunk.Le32(4)};
  switch (chunk.Be32(0)) {
    case FourCC("fmt "):
    case FourCC("data"):
    case FourCC("fact"):
    case FourCC("LIST"):
    case FourCC("JUNK"):
    case FourCC("levl"):
    case FourCC("mext"):
    case FourCC("aux "):
      return {chunkEnd};
    case FourCC("BWF "):
      return {pos + window.Reader(pos - 4).Le32(0)};
    default:
      // Another RIFF WAVE form right behind the first continues the recording.
      if (IsInnerRiffForm(window, pos, FourCC("WAVE"), FourCC("WAVE"))) return {pos + 12};
      // Any other chunk inside the form ("bext", "cue ", "smpl", "iXML"...), padded to an even
      // length, is passed by its length.
      if (pos < riffEnd && IsPrintableName(chunk) && chunkEnd + (chunkEnd & 1) <= riffEnd)
        return {chunkEnd + (chunkEnd & 1)};
      return {};
  }
}

SChunkStep AviStep(const CFileWindow& window, uint64_t pos) {
  const CByteReader chunk = window.Reader(pos);
  switch (chunk.Be32(0)) {
    case FourCC("LIST"):
    case FourCC("JUNK"):
    case FourCC("hdrl"):
    case FourCC("idx1"):
    case FourCC("IDIT"):
      return {pos + 8 + uint64_t{chunk.Le32(4)}};
    default:
      // An OpenDML extension part: walk on into its chunks.
      if (IsInnerRiffForm(window, pos, FourCC("AVI "), FourCC("AVIX"))) return {pos + 12};
      return {};
  }
}

bool IsMidiChunk(uint32_t name) {
  switch (name) {
    case FourCC("RMID"):
    case FourCC("MThd"):
    case FourCC("MTrk"):
    case FourCC("LIST"):
    case FourCC("data"):
    case FourCC("DISP"):
      return true;
    default:
      return false;
  }
}

SChunkStep MidiStep(const CFileWindow& window, uint64_t pos) {
  const CByteReader chunk = window.Reader(pos);
  switch (chunk.Be32(0)) {
    case FourCC("RMID"):
      return {pos + 12};  // the form type and the "data" chunk's header
    case FourCC("MThd"):
    case FourCC("MTrk"):
      return {pos + 8 + uint64_t{chunk.Be32(4)}};
    case FourCC("LIST"):
      return {pos + 8 + uint64_t{chunk.Le32(4)}};
    case FourCC("data"):
      return {pos + chunk.Be32(4)};
    case FourCC("DISP"):
      return {pos + 9 + uint64_t{chunk.Le32(4)}};
    default:
      return {};
  }
}

// A walk that ended on its own is complete when it met the end that the RIFF header gives.
EItemEnd RiffEnd(const SChunkWalkResult& walk, uint64_t riffEnd) {
  if (walk.How == EItemEnd::Complete && walk.End < riffEnd) return EItemEnd::Estimated;
  return walk.How;
}

}  // namespace

bool CWavScanner::Magic(SectorHead h) {
  return CByteReader(h).Be32(0) == kRiff;
}

int CWavScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  return CByteReader(h).Be32(8) == FourCC("WAVE");
}

uint64_t CWavScanner::GetFileSize(const CStorageMedia& source, uint64_t startSector, SectorHead h) {
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  const uint64_t riffEnd = uint64_t{CByteReader(h).Le32(4)} + 8;
  auto step = [riffEnd](const CFileWindow& w, uint64_t pos) { return WavStep(w, pos, riffEnd); };
  const auto walk = CChunkWalk(window, step, &Magic).Run(12, 0);
  MarkEnd(RiffEnd(walk, riffEnd));
  return walk.Gone || walk.Chunks < 2 ? 0 : walk.End;
}

bool CAviScanner::Magic(SectorHead h) {
  return CByteReader(h).Be32(0) == kRiff;
}

int CAviScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  const uint32_t form = CByteReader(h).Be32(8);
  return form == FourCC("AVI ") || form == FourCC("AVIX");
}

uint64_t CAviScanner::GetFileSize(const CStorageMedia& source, uint64_t startSector, SectorHead h) {
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  const auto walk = CChunkWalk(window, &AviStep, &Magic).Run(12, 0);
  MarkEnd(RiffEnd(walk, uint64_t{CByteReader(h).Le32(4)} + 8));
  return walk.Gone || walk.Chunks == 0 ? 0 : walk.End;
}

bool CMIDIScanner::Magic(SectorHead h) {
  const uint32_t name = CByteReader(h).Be32(0);
  return name == kRiff || name == kMThd;
}

int CMIDIScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  if (CByteReader(h).Be32(0) == kRiff) return IsMidiChunk(CByteReader(h).Be32(8));
  const uint64_t first = uint64_t{CByteReader(h).Be32(4)} + 8;
  return first + 4 <= h.size() && IsMidiChunk(CByteReader(h).Be32(first));
}

uint64_t CMIDIScanner::GetFileSize(const CStorageMedia& source, uint64_t startSector,
                                   SectorHead h) {
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  // A RIFF-wrapped file is walked from its form type, a bare one from its header chunk.
  const uint64_t start = CByteReader(h).Be32(0) == kRiff ? 8 : 0;
  const auto walk = CChunkWalk(window, &MidiStep, &Magic).Run(start, 0);
  MarkEnd(walk.How);
  return walk.Gone || walk.Chunks == 0 ? 0 : walk.End;
}

namespace {

constexpr SRegistration kMidRegistrations[] = {{&MakeScanner<CMIDIScanner>, {0x52494646, 4}},
                                               {&MakeScanner<CMIDIScanner>, {0x4D546864, 4}}};
constexpr SSignature kMidPatterns[] = {{0x52494646, 4}, {0x4D546864, 4}};
constexpr const char* kMidExtensions[] = {"mid", "midi"};
constexpr SRegistration kWavRegistrations[] = {{&MakeScanner<CWavScanner>, {0x52494646, 4}}};
constexpr SSignature kWavPatterns[] = {{0x52494646, 4}};
constexpr const char* kWavExtensions[] = {"wav"};
constexpr SRegistration kAviRegistrations[] = {{&MakeScanner<CAviScanner>, {0x52494646, 4}}};
constexpr SSignature kAviPatterns[] = {{0x52494646, 4}};
constexpr const char* kAviExtensions[] = {"avi"};

}  // namespace

constinit const SFileType kMidFormat = {ECategory::Audio,  "MID",        "MID,\t",
                                        kMidRegistrations, kMidPatterns, kMidExtensions};
constinit const SFileType kWavFormat = {ECategory::Audio,  "WAV",        "WAV,\t",
                                        kWavRegistrations, kWavPatterns, kWavExtensions};
constinit const SFileType kAviFormat = {ECategory::Video,  "AVI",        "AVI,\t",
                                        kAviRegistrations, kAviPatterns, kAviExtensions};

}  // namespace ornavel
