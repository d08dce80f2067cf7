// SPDX-License-Identifier: GPL-3.0-or-later
// Nikon NEF and NRW: told apart by the quality text of the maker note; the raw image is in a
// SubIFD, and with several SubIFDs the first holds the full-size JPEG preview.

#include "scan/formats/NikonScanners.h"

namespace ornavel {

using namespace tiff;

namespace {
constexpr SExtentRules kNikonRules{.JpegTags = true};

std::unique_ptr<CScanner> MakeNef() {
  return std::make_unique<CNikonScanner>("NEF", "RAW");
}
std::unique_ptr<CScanner> MakeNrw() {
  return std::make_unique<CNikonScanner>("NRW", "NRW");
}

}  // namespace

bool CNikonScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  const std::string make = Text(tiff, ifd0, kTagMake, 5);
  const bool nikon = make == "Nikon" || (make == "NIKON" && ifd0.Find(kTagSubIfds));
  return nikon && NikonQualityIs(tiff, ifd0, Quality);
}

uint64_t CNikonScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  const SIfdEntry* subIfds = ifd0.SubIfds();
  if (!subIfds) return 0;
  if (!Ifd0Near(tiff)) return FallbackC(tiff, ifd0);
  if (subIfds->Count == 1) {
    const auto raw = tiff.ReadIfd(subIfds->Value, kFileStartSectors);
    return raw ? Capped(IfdExtent(tiff, *raw, Preview, kNikonRules), k40MiB, k30MiB) : 0;
  }

  CFileWindow window = tiff.Window(kFileStartSectors);
  const auto array = window.Bytes(subIfds->Value, 1).Bytes;
  if (array.size() < 8) return 0;
  const auto raw = tiff.ReadIfd(tiff.U32(array, 4), kFileStartSectors);
  if (!raw) return 0;
  SPreviewRecord unused;
  const uint64_t size = IfdExtent(tiff, *raw, unused, kNikonRules);

  // The first SubIFD is the full-size JPEG; only a reduced-resolution one is a preview.
  if (const auto jpeg = tiff.ReadIfd(tiff.U32(array, 0), kFileStartSectors)) {
    const uint64_t previewSize = IfdExtent(tiff, *jpeg, Preview, kNikonRules);
    if (Preview.Reduced)
      Preview.Size = previewSize;
    else
      Preview = {};
  }
  return size;
}

namespace {

constexpr const char* kNefExtensions[] = {"nef"};
constexpr const char* kNrwExtensions[] = {"nrw"};

}  // namespace

constinit const SFileType kNefFormat = TiffMemberType<&MakeNef>("NEF", "NEF,\t", kNefExtensions);
constinit const SFileType kNrwFormat = TiffMemberType<&MakeNrw>("NRW", "NRW,\t", kNrwExtensions);

}  // namespace ornavel
