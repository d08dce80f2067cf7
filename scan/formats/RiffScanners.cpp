// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/RiffScanners.h"

#include <algorithm>
#include <optional>

#include "platform/ByteReader.h"
#include "scan/formats/ChunkWalk.h"
#include "scan/formats/RiffLayout.h"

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

constexpr uint32_t kChainSectors = 2;        // enough for a chunk's header
constexpr uint32_t kChainChunks = 1u << 22;  // a chain of more is checked this far

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A chunk of a movi list: a stream's data ("00dc", "01wb"...), its index ("ix00"), padding, or a
// LIST ("rec ") that groups them.
bool IsMoviChunkName(uint32_t name) {
  if (name == FourCC("JUNK") || name == FourCC("LIST")) return true;
  const uint8_t c[4] = {uint8_t(name >> 24), uint8_t(name >> 16), uint8_t(name >> 8),
                        uint8_t(name)};
  if (c[0] == 'i' && c[1] == 'x') return IsDigit(c[2]) && IsDigit(c[3]);
  return IsDigit(c[0]) && IsDigit(c[1]) && IsLetter(c[2]) && IsLetter(c[3]);
}

// The offset of the first chunk in [first, end) that is not a movi chunk or runs past end;
// end when the chain reaches it; nothing when the device vanished.
std::optional<uint64_t> MoviChainBreak(CFileWindow& window, uint64_t first, uint64_t end) {
  uint64_t pos = first;
  for (uint32_t chunks = 0; pos < end && chunks < kChainChunks; ++chunks) {
    const SWindowBytes header = window.Bytes(pos, riff::kListHeader);
    if (header.Read == EWindowRead::Gone) return std::nullopt;
    if (header.Read == EWindowRead::Unreadable) return end;  // what follows cannot be judged
    const CByteReader chunk = header.Reader();
    const uint32_t name = chunk.Get(riff::Name);
    const uint64_t length = chunk.Get(riff::Length);
    if (!header.Ok() || end - pos < riff::kHeader || !IsMoviChunkName(name)) return pos;
    if (name == FourCC("LIST")) {
      if (length < riff::kListHeader - riff::kHeader || length > end - pos - riff::kHeader)
        return pos;
      pos += riff::kListHeader;  // its chunks are walked as part of the chain
      continue;
    }
    const uint64_t next = pos + riff::kHeader + length + (length & 1);
    // The last chunk's pad byte may be left out.
    if (next > end + 1) return pos;
    pos = next;
  }
  return end;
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
  const EItemEnd end = RiffEnd(walk, uint64_t{CByteReader(h).Le32(4)} + 8);
  // Chunk sizes that add up say nothing of the movi list's contents: complete once they check.
  if (end == EItemEnd::Complete && !walk.Gone && walk.Chunks != 0)
    MarkCompleteIf(&AviChunksWholeAt);
  else
    MarkEnd(end);
  return walk.Gone || walk.Chunks == 0 ? 0 : walk.End;
}

SDataCheck CheckAviChunks(const CStorageMedia& source, uint64_t startSector, uint64_t size) {
  CFileWindow window(source, startSector, kChainSectors);
  if (!window.Usable()) return {false, 0};
  size = std::min(size, window.Limit());
  bool movi = false;
  uint64_t pos = riff::kListHeader;
  while (pos < size && size - pos >= riff::kListHeader) {
    const SWindowBytes header = window.Bytes(pos, riff::kListHeader);
    if (!header.Ok()) return {false, 0};
    const CByteReader chunk = header.Reader();
    const uint32_t name = chunk.Get(riff::Name);
    const uint64_t end = std::min(size, pos + riff::kHeader + chunk.Get(riff::Length));
    if (name == FourCC("RIFF")) {  // an OpenDML part: its chunks follow its type
      pos += riff::kListHeader;
      continue;
    }
    if (name == FourCC("LIST") && chunk.Get(riff::ListType) == FourCC("movi")) {
      movi = true;
      const auto broken = MoviChainBreak(window, pos + riff::kListHeader, end);
      if (!broken) return {false, 0};
      if (*broken < end) return {false, *broken};
    }
    pos = end + (end & 1);
  }
  return {movi, 0};
}

SItemCheck AviChunksWholeAt(const CStorageMedia& source, uint64_t startSector, uint64_t size) {
  return CheckAviChunks(source, startSector, size).Answer();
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
