// SPDX-License-Identifier: GPL-3.0-or-later
// DNG: claimed by its DNG tags alone; the raw image is in the first SubIFD, a preview may be in
// the second.

#include <algorithm>

#include "scan/formats/DNGScanner.h"

namespace ornavel {

using namespace tiff;

namespace {
constexpr SExtentRules kDngRules{.DngByteCounts = true};
}  // namespace

// The DNG-tag rule of Validate already accepted every DNG; nothing else is one.
bool CDNGScanner::Identify(const CTiffReader&, const STiffIfd&, SectorHead) {
  return false;
}

uint64_t CDNGScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  const SIfdEntry* subIfds = ifd0.SubIfds();
  SPreviewRecord unused;
  // Writers that keep the raw image in IFD0 itself give no SubIFDs.
  if (!subIfds) return Capped(IfdExtent(tiff, ifd0, unused, kDngRules), k40MiB, k35MiB);
  if (subIfds->Count == 1) {
    if (!Ifd0Near(tiff)) return FallbackA(tiff, ifd0);
    const auto sub = tiff.ReadIfd(subIfds->Value, kFileStartSectors);
    if (!sub) return 0;
    SPreviewRecord seen;
    uint64_t end = IfdExtent(tiff, *sub, seen, kDngRules);
    // A lone reduced-resolution SubIFD is a preview: the raw image is then IFD0's own.
    if (seen.Reduced) end = std::max(end, IfdExtent(tiff, ifd0, unused, kDngRules));
    return Capped(end, k40MiB, k35MiB);
  }

  CFileWindow window = tiff.Window(kFileStartSectors);
  const auto array = window.Bytes(subIfds->Value, 1).Bytes;
  if (array.size() < 8) return 0;
  const auto raw = tiff.ReadIfd(tiff.U32(array, 0), kFileStartSectors);
  if (!raw) return 0;
  SPreviewRecord rawSeen;
  uint64_t rawEnd = IfdExtent(tiff, *raw, rawSeen, kDngRules);
  if (rawSeen.Reduced) rawEnd = std::max(rawEnd, IfdExtent(tiff, ifd0, unused, kDngRules));
  if (const auto preview = tiff.ReadIfd(tiff.U32(array, 4), kFileStartSectors)) {
    const uint64_t previewSize = IfdExtent(tiff, *preview, Preview, kDngRules);
    if (Preview.Reduced)
      Preview.Size = previewSize;
    else
      Preview = {};
  }
  if (rawEnd > k60MiB) return k50MiB;
  // A preview stored behind the raw data extends the file.
  const uint64_t ss = tiff.SectorSize;
  const uint64_t previewEnd = (Preview.Sector - tiff.Start) * ss + Preview.Offset + Preview.Size;
  const uint64_t previewEndSectors = (previewEnd + ss - 1) / ss * ss;
  return Preview.Size && previewEndSectors >= rawEnd ? rawEnd + Preview.Size : rawEnd;
}

namespace {

constexpr const char* kDngExtensions[] = {"dng"};

}  // namespace

constinit const SFileType kDngFormat =
    TiffMemberType<&MakeScanner<CDNGScanner>>("DNG", "DNG,\t", kDngExtensions);

}  // namespace ornavel
