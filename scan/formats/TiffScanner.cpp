// SPDX-License-Identifier: GPL-3.0-or-later
// Generic TIFF: the end of the structure its IFDs describe; where that cannot be read, the largest
// image-data extent over the first IFDs of the chain and a margin.

#include <algorithm>

#include "scan/formats/TiffScanner.h"

namespace ornavel {

using namespace tiff;

namespace {
constexpr uint32_t kChainLimit = 5;
constexpr uint64_t kTrailer = 2048;
}  // namespace

bool CTiffScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead p) {
  if (p[8] == 'C' && p[9] == 'R') return false;  // a Canon CR2
  const SIfdEntry* make = ifd0.Find(kTagMake);
  Make = make ? tiff.String(*make, std::min<uint32_t>(make->Count, 512)) : std::string();
  // Image data in strips or, as large and compressed pictures often keep it, in tiles.
  return ifd0.Find(kTagStripOffsets) || ifd0.Find(kTagStripByteCounts) ||
         ifd0.Find(kTagTileOffsets) || ifd0.Find(kTagTileByteCounts);
}

uint64_t CTiffScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  const bool canon = Make == "Canon";
  if (auto end = StructureEnd(tiff); end && *end <= k200MiB) {
    // Canon keeps a JPEG behind its maker note, which no IFD points at.
    const SIfdEntry* exif = ifd0.Find(kTagExifIfd);
    if (canon && exif) *end = std::max(*end, MakerNoteJpegEnd(tiff, exif->Value));
    const uint64_t sourceEnd = tiff.File->SectorsLeft() * uint64_t{tiff.SectorSize};
    MarkEnd(*end <= sourceEnd ? EItemEnd::Complete : EItemEnd::Cut);
    return std::min(*end, sourceEnd);
  }
  if (const uint64_t cut = CutAtBreak(tiff); cut != 0) return cut;
  // The structure cannot be read whole: the largest image data seen, and a margin for what
  // follows it.
  uint64_t largest = TiffExtent(tiff, ifd0, canon);
  uint32_t next = ifd0.Next;
  for (uint32_t walked = 1; walked < kChainLimit && next != 0; ++walked) {
    const auto ifd = tiff.ReadIfd(next, 10);
    if (!ifd) break;
    largest = std::max(largest, TiffExtent(tiff, *ifd, canon));
    next = ifd->Next;
  }
  return largest + kTrailer;
}

namespace {

constexpr const char* kTiffExtensions[] = {"tif", "tiff"};

}  // namespace

constinit const SFileType kTiffFormat =
    TiffMemberType<&MakeScanner<CTiffScanner>>("TIF, TIFF", "TIF,\t", kTiffExtensions);

}  // namespace ornavel
