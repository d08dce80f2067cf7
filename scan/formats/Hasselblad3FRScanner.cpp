// SPDX-License-Identifier: GPL-3.0-or-later
// Hasselblad 3FR: a TIFF preview in IFD0, the raw image in a SubIFD.

#include "scan/formats/Hasselblad3FRScanner.h"

namespace ornavel {

using namespace tiff;

// Accepts a TIFF whose IFD0 has both a SubIFD tag and the Hasselblad make, then sizes it from the
// raw image's extent in that SubIFD. The preview is taken from IFD0's tags before any size is
// settled.
bool CHasselblad3FRScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  const std::string make = Text(tiff, ifd0, kTagMake, 10);
  return ifd0.Find(kTagSubIfds) && (make == "Hasselblad" || make == "HASSELBLAD");
}

uint64_t CHasselblad3FRScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  PreviewFromTags(tiff, ifd0, Preview);
  const SIfdEntry* subIfds = ifd0.SubIfds();
  // With a single SubIFD, the entry's Value is used directly as that IFD's offset.
  if (!subIfds || subIfds->Count != 1) return 0;
  if (!Ifd0Near(tiff)) return FallbackA(tiff, ifd0);
  const auto raw = tiff.ReadIfd(subIfds->Value, kFileStartSectors);
  if (!raw) return 0;
  SPreviewRecord unused;
  const uint64_t extent = IfdExtent(tiff, *raw, unused);
  // The first test stops the unsigned subtraction wrapping; an extent below k10MiB gets k60MiB, as
  // does one too large.
  return extent >= k10MiB && extent - k10MiB <= k60MiB ? extent - k10MiB : k60MiB;
}

namespace {

constexpr const char* kHasselblad3frExtensions[] = {"3fr"};

}  // namespace

constinit const SFileType k3frFormat =
    TiffMemberType<&MakeScanner<CHasselblad3FRScanner>>("3FR", "3FR,\t", kHasselblad3frExtensions);

}  // namespace ornavel
