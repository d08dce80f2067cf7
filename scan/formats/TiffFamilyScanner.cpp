// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/TiffFamilyScanner.h"

#include <algorithm>

namespace ornavel {

using namespace tiff;

namespace {

// How far a cut file is searched for the next file's header.
constexpr uint64_t kNextFileSearch = 16 * kMiB;

bool IsTiffHeader(const uint8_t* p) {
  return (p[0] == 'I' && p[1] == 'I' && p[3] == 0 && p[2] != 0) ||
         (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] != 0);
}

}  // namespace

int CTiffFamilyScanner::IsHeader(SectorHead p) {
  return (p[0] == 'I' && p[1] == 'I' && p[2] == Member.Magic && p[3] == 0) ||
         (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == Member.Magic);
}

int CTiffFamilyScanner::Validate(const CStorageMedia& source, uint64_t startSector,
                                 SectorHead header) {
  CTiffReader tiff;
  if (!tiff.Begin(source, startSector, header)) return 0;
  if (tiff.Ifd0Offset < 8 || tiff.Ifd0Offset > Member.Ifd0Limit) return 0;
  const auto ifd0 = tiff.ReadIfd(tiff.Ifd0Offset, 10);
  if (!ifd0) return 0;

  // Two of the three DNG tags as bytes or text make the file a DNG and nothing else.
  int dngTags = 0;
  for (const auto& entry : ifd0->Entries) {
    const bool dngTag = entry.Tag == kTagDngVersion || entry.Tag == kTagDngBackwardVersion ||
                        entry.Tag == kTagUniqueCameraModel;
    if (dngTag && (entry.Type == kTypeByte || entry.Type == kTypeAscii) && ++dngTags == 2)
      return Member.IsDng ? 1 : 0;
  }
  return Identify(tiff, *ifd0, header) ? 1 : 0;
}

uint64_t CTiffFamilyScanner::GetFileSize(const CStorageMedia& source, uint64_t startSector,
                                         SectorHead header) {
  Preview = {};
  CTiffReader tiff;
  if (!tiff.Begin(source, startSector, header)) return 0;
  const auto ifd0 = tiff.ReadIfd(tiff.Ifd0Offset, 10);
  if (!ifd0) return 0;
  const uint64_t measured = Measure(tiff, *ifd0);
  // What the member needs lies past a break: the file is kept as far as it goes.
  if (measured == 0) return CutAtBreak(tiff);
  if (!Member.EndsAtStructure || !Ifd0Near(tiff)) return measured;
  // The member's rule estimates; where the whole structure can be followed and lies on the
  // source, the file ends where the last part of it does (the raw image data, in the cameras'
  // own files). A structure running past the source's end keeps the rule's size.
  const auto end = StructureEnd(tiff);
  const uint64_t sourceEnd = tiff.File->SectorsLeft() * uint64_t{tiff.SectorSize};
  if (!end || *end > sourceEnd) return measured;
  MarkEnd(EItemEnd::Complete);
  return *end;
}

uint64_t CTiffFamilyScanner::CutAtBreak(const CTiffReader& tiff) {
  const auto reach = StructureReach(tiff);
  if (!reach || reach->Break == 0) return 0;
  const uint64_t sourceEnd = tiff.File->SectorsLeft() * uint64_t{tiff.SectorSize};
  uint64_t end = std::min({reach->End, reach->Break, sourceEnd});
  if (end > k200MiB) return 0;
  // Nor past the next TIFF-structured file's header on a sector boundary.
  CFileWindow window = tiff.Window(kFileStartSectors);
  const uint64_t searchEnd = std::min(end, kNextFileSearch);
  for (uint64_t at = tiff.SectorSize; at < searchEnd; at += tiff.SectorSize) {
    const SWindowBytes head = window.Bytes(at, 4);
    if (head.Read == EWindowRead::Gone) return 0;
    if (head.Ok() && IsTiffHeader(head.Data())) {
      end = at;
      break;
    }
  }
  MarkEnd(EItemEnd::Cut);
  return end;
}

std::string CTiffFamilyScanner::Text(const CTiffReader& tiff, const STiffIfd& ifd, uint16_t tag,
                                     size_t length) {
  const SIfdEntry* entry = ifd.Find(tag);
  return entry ? tiff.String(*entry, length) : std::string();
}

}  // namespace ornavel
