// SPDX-License-Identifier: GPL-3.0-or-later
// Canon CR2: "CR" after the TIFF header; the raw image is in IFD3, the JPEG preview in IFD0.

#include "scan/formats/CanonCR2Scanner.h"

namespace ornavel {

using namespace tiff;

bool CCanonCR2Scanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead p) {
  if (p[8] != 'C' || p[9] != 'R') return false;
  const std::string make = Text(tiff, ifd0, kTagMake, 5);
  return make == "Canon" || make == "CANON";
}

uint64_t CCanonCR2Scanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  if (!Ifd0Near(tiff)) return 5 * uint64_t{tiff.SectorSize};
  PreviewFromTags(tiff, ifd0, Preview);
  std::optional<STiffIfd> ifd = ifd0;
  for (int hop = 1; hop <= 3; ++hop) {  // IFD1, IFD2, IFD3
    if (ifd->Next == 0) return 0;
    ifd = tiff.ReadIfd(ifd->Next);
    if (!ifd) return 0;
  }
  SPreviewRecord unused;
  const uint64_t extent = IfdExtent(tiff, *ifd, unused);
  if (extent == 0) return 0;
  return extent <= k40MiB ? extent + 1 : k30MiB;
}

namespace {

constexpr const char* kCr2Extensions[] = {"cr2"};

}  // namespace

constinit const SFileType kCr2Format =
    TiffMemberType<&MakeScanner<CCanonCR2Scanner>>("CR2", "CR2,\t", kCr2Extensions);

}  // namespace ornavel
