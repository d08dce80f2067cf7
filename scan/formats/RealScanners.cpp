#include "scan/formats/RealScanners.h"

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
  return walk.Gone || walk.Chunks == 0 ? 0 : walk.End;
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
