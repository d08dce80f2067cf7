// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/RealScanners.h"

#include <algorithm>

#include "platform/ByteReader.h"
#include "scan/formats/ChunkWalk.h"

namespace ornavel {
namespace {

constexpr uint64_t kRaHeaderBytes = 40;
constexpr uint64_t kRaImplausible = 0xA000'0001;
constexpr uint64_t kRaFallback = 1'024;
constexpr uint64_t kRmFirstChunk = 18;
constexpr uint32_t kRmMaxChunks = 32'767;

bool IsRmChunk(uint32_t name) {
  switch (name) {
    case FourCC("CONT"):
    case FourCC("DATA"):
    case FourCC("INDX"):
    case FourCC("MDPR"):
    case FourCC("PROP"):
      return true;
    default:
      return false;
  }
}

SChunkStep RmStep(const CFileWindow& window, uint64_t pos) {
  const CByteReader chunk = window.Reader(pos);
  if (!IsRmChunk(chunk.Be32(0))) return {};
  return {pos + chunk.Be32(4)};
}

constexpr uint64_t kDataHeaderBytes = 18;  // name, size, version, packet count, next header
constexpr uint32_t kPacketHeaderBytes = 12;
constexpr uint64_t kClosingHeaderBytes = 8;  // an empty chunk header some writers close with

// Where the packets of the DATA chunk at pos end, walked by the packet count and each packet's
// length; 0 when a packet is unsound or lies past statedEnd. Writers get the chunk's size wrong
// (ffmpeg counts a header twice), never the packets.
uint64_t PacketsEnd(CFileWindow& window, uint64_t pos, uint64_t statedEnd) {
  bool gone = false;
  uint8_t header[kDataHeaderBytes];
  if (!window.Peek(pos, header, 16, gone) || !window.Peek(pos + 16, header + 16, 2, gone)) return 0;
  const uint32_t packets = CByteReader(header, sizeof header).Be32(10);
  uint64_t at = pos + kDataHeaderBytes;
  for (uint32_t i = 0; i < packets; ++i) {
    uint8_t packet[4];
    if (!window.Peek(at, packet, 4, gone)) return 0;
    const uint16_t length = CByteReader(packet, 4).Be16(2);
    if (CByteReader(packet, 4).Be16(0) > 1 || length < kPacketHeaderBytes) return 0;
    at += length;
    if (at > statedEnd) return 0;
  }
  return at;
}

// The true end of a RealMedia file whose chunk walk ended at walkEnd: when the last chunk was a
// DATA chunk whose packets end before its stated size, the packets' end (and a closing empty
// header after them).
uint64_t TrueRmEnd(CFileWindow& window, uint64_t walkEnd) {
  bool gone = false;
  uint8_t chunk[8];
  uint64_t pos = kRmFirstChunk;
  for (uint32_t n = 0; n < kRmMaxChunks && pos < walkEnd; ++n) {
    if (!window.Peek(pos, chunk, 8, gone)) return walkEnd;
    const uint64_t next = pos + CByteReader(chunk, 8).Be32(4);
    if (next <= pos) return walkEnd;
    if (next == walkEnd && CByteReader(chunk, 8).Be32(0) == FourCC("DATA")) {
      const uint64_t end = PacketsEnd(window, pos, walkEnd);
      if (end == 0) return walkEnd;
      uint8_t closing[kClosingHeaderBytes];
      const bool closed =
          window.Peek(end, closing, sizeof closing, gone) &&
          std::all_of(closing, closing + sizeof closing, [](uint8_t b) { return b == 0; });
      return closed && end + kClosingHeaderBytes <= walkEnd ? end + kClosingHeaderBytes : end;
    }
    pos = next;
  }
  return walkEnd;
}

}  // namespace

int CRaScanner::IsHeader(SectorHead h) {
  return CByteReader(h).Be32(0) == 0x2E7261FD;  // ".ra" FD
}

int CRaScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  return CByteReader(h).Be32(8) == FourCC(".ra4");
}

uint64_t CRaScanner::GetFileSize(const CStorageMedia&, uint64_t, SectorHead h) {
  const uint64_t dataSize = CByteReader(h).Be32(12);
  if (dataSize == 0) return 0;
  const uint64_t size = dataSize + kRaHeaderBytes;
  return size >= kRaImplausible ? kRaFallback : size;
}

bool CRmScanner::Magic(SectorHead h) {
  return CByteReader(h).Be32(0) == FourCC(".RMF");
}

int CRmScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  return IsRmChunk(CByteReader(h).Be32(kRmFirstChunk));
}

uint64_t CRmScanner::GetFileSize(const CStorageMedia& source, uint64_t startSector, SectorHead) {
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  const auto walk = CChunkWalk(window, &RmStep, &Magic).Run(kRmFirstChunk, 0, kRmMaxChunks);
  MarkEnd(walk.How);
  if (walk.Gone || walk.Chunks == 0) return 0;
  return walk.How == EItemEnd::Complete ? TrueRmEnd(window, walk.End) : walk.End;
}

namespace {

constexpr SRegistration kRealMediaRegistrations[] = {{&MakeScanner<CRmScanner>, {0x2E524D46, 4}},
                                                     {&MakeScanner<CRaScanner>, {0x2E7261FD, 4}}};
constexpr SSignature kRealMediaPatterns[] = {{0x2E524D46, 4}, {0x2E7261FD, 4}};
constexpr const char* kRealMediaExtensions[] = {"ra", "rm"};

}  // namespace

constinit const SFileType kRealMediaAudioFormat = {ECategory::Audio,   "RA, RM",
                                                   "RA,RM,\t",         kRealMediaRegistrations,
                                                   kRealMediaPatterns, kRealMediaExtensions};
constinit const SFileType kRealMediaVideoFormat = {ECategory::Video,   "RA, RM",
                                                   "RA,RM,\t",         kRealMediaRegistrations,
                                                   kRealMediaPatterns, kRealMediaExtensions};

}  // namespace ornavel
