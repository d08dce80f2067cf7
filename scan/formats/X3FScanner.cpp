// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/X3FScanner.h"

#include <cstring>
#include <new>

#include "platform/ByteReader.h"
#include "scan/formats/FileWindow.h"
#include "storage/StorageMedia.h"

namespace ornavel {
namespace {

constexpr uint64_t kScanLimit = 19922944;    // 19 MiB
constexpr uint64_t kScanLimitV3 = 75497472;  // 72 MiB: the 3.0 cameras' files are near 50 MiB
constexpr uint32_t kWindowSectors = 63;
constexpr uint32_t kLookahead = 16;  // bytes read past a position: a section header's format
constexpr size_t kMaxImageSections = 64;
constexpr uint32_t kSectionHeader = 28;  // "SECi", version, type, format, columns, rows, row size
constexpr uint32_t kJpegFormat = 18;

bool HasX3fMagic(const uint8_t* p) {
  return std::memcmp(p, "FOVb", 4) == 0;
}

// The header grew with the versions: 2.0 ends after the rotation (40 bytes); 2.1 and 2.2 add the
// white-balance label, 32 extended-data types and their values (232); 2.3 adds a colour-mode
// label (264); 3.0 doubles the extended data (424). The first section follows the header.
uint32_t HeaderBytes(uint32_t version) {
  if (version >= 0x00030000) return 424;
  if (version >= 0x00020003) return 264;
  if (version >= 0x00020001) return 232;
  return 40;
}

uint32_t Version(SectorHead p) {
  return CByteReader(p.data(), p.size()).Le32(4);
}

}  // namespace

int CX3FScanner::IsHeader(SectorHead p) {
  ImageSections.clear();
  return HasX3fMagic(p.data());
}

int CX3FScanner::Validate(const CStorageMedia&, uint64_t, SectorHead p) {
  const uint32_t version = Version(p);
  if (version >= 0x00040000) return std::memcmp(&p[232], "SEC", 3) == 0;  // layout unknown
  return std::memcmp(&p[HeaderBytes(version)], "SEC", 3) == 0;
}

uint64_t CX3FScanner::FinishAtDirectory(const CStorageMedia& source, uint64_t S, uint64_t pos,
                                        uint8_t entries) {
  // Prefer a JPEG image section, then the smallest one.
  CFileWindow window(source, S, 8);
  const uint32_t directoryBytes = uint32_t{entries} * 12;
  const uint8_t* directory = window.Bytes(pos + 12, directoryBytes).Whole();
  const CByteReader entry = directory ? CByteReader(directory, directoryBytes) : CByteReader();
  const SImageSection* best = nullptr;
  uint32_t bestLength = 0;
  for (uint32_t at = 0; at < entry.Size(); at += 12) {
    if (!entry.Matches(at + 8, "IMA2") && !entry.Matches(at + 8, "IMAG")) continue;
    const uint32_t offset = entry.Le32(at), length = entry.Le32(at + 4);
    if (length <= kSectionHeader) continue;
    for (const SImageSection& section : ImageSections) {
      if (section.Position != offset) continue;
      const bool jpeg = section.Format == kJpegFormat;
      const bool bestJpeg = best && best->Format == kJpegFormat;
      if (!best || (jpeg && !bestJpeg) || (jpeg == bestJpeg && length < bestLength)) {
        best = &section;
        bestLength = length;
      }
    }
  }
  if (best) {
    const uint32_t ss = source.BytesPerSector;
    const uint64_t dataAt = best->Position + kSectionHeader;
    PreviewSector = S + dataAt / ss;
    PreviewOffset = static_cast<int>(dataAt % ss);
    PreviewSize = bestLength - kSectionHeader;
  }
  return pos + uint64_t{entries} * 12 + 16;
}

uint64_t CX3FScanner::GetFileSize(const CStorageMedia& source, uint64_t S, SectorHead head) {
  PreviewSector = PreviewSize = 0;
  PreviewOffset = 0;
  ImageSections.clear();
  const uint32_t ss = UsableSectorSize(source);
  if (ss == 0) return 0;
  const uint32_t windowBytes = kWindowSectors * ss;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[windowBytes + kLookahead]);
  if (!data) return 0;
  const CByteReader bytes(data.get(), windowBytes + kLookahead);
  const CFileReader file(source, S);
  const uint64_t limit = Version(head) >= 0x00030000 ? kScanLimitV3 : kScanLimit;

  // Windows overlap by one sector so that a name straddling two reads is still seen whole.
  uint64_t sector = 0;  // relative to the file's start
  uint32_t i = 0;
  for (;;) {
    if (sector * ss >= limit) return limit;  // estimated: no directory in reach
    std::memset(data.get(), 0, windowBytes + kLookahead);
    size_t got = 0;
    const EWindowRead read = file.Read(sector, kWindowSectors, data.get(), &got);
    if (read == EWindowRead::Gone) return 0;
    if (read == EWindowRead::Unreadable) {
      sector += kWindowSectors;
      i = 0;
      continue;
    }
    const uint32_t scanEnd = got == windowBytes ? windowBytes - ss : static_cast<uint32_t>(got);
    for (; i < scanEnd; ++i) {
      const uint64_t pos = sector * ss + i;
      if (pos >= limit) return pos;
      // Another X3F starting on a sector boundary: this one ends there.
      if (i % ss == 0 && pos != 0 && HasX3fMagic(&data[i])) {
        MarkEnd(EItemEnd::Cut);
        return pos;
      }
      if (data[i] != 'S' || std::memcmp(&data[i], "SEC", 3) != 0) continue;
      if (data[i + 3] == 'i' && ImageSections.size() < kMaxImageSections)
        ImageSections.push_back({pos, bytes.Le32(i + 12)});
      if (data[i + 3] == 'd') {
        MarkEnd(EItemEnd::Complete);  // the directory closes the file
        return FinishAtDirectory(source, S, pos, data[i + 8]);
      }
    }
    if (got < windowBytes) {  // the source ended
      MarkEnd(EItemEnd::Cut);
      return sector * ss + got;
    }
    sector += kWindowSectors - 1;
    i -= (kWindowSectors - 1) * ss;
  }
}

namespace {

constexpr SRegistration kX3fRegistrations[] = {{&MakeScanner<CX3FScanner>, {0x464F5662, 4}}};
constexpr SSignature kX3fPatterns[] = {{0x464F5662, 4}};
constexpr const char* kX3fExtensions[] = {"x3f"};

}  // namespace

constinit const SFileType kX3fFormat = {ECategory::Photo,  "X3F",        "X3F,\t",
                                        kX3fRegistrations, kX3fPatterns, kX3fExtensions};

}  // namespace ornavel
