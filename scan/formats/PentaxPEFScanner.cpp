// SPDX-License-Identifier: GPL-3.0-or-later
// Pentax PEF: the raw strips are in IFD0, the JPEG preview in IFD2.

#include "scan/formats/PentaxPEFScanner.h"

namespace ornavel {

using namespace tiff;

bool CPentaxPEFScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  if (ifd0.Next == 0) return false;
  const auto ifd1 = tiff.ReadIfd(ifd0.Next);
  if (!ifd1 || ifd1->Next == 0) return false;
  const std::string make = Text(tiff, ifd0, kTagMake, 6);
  if (make != "Pentax" && make != "PENTAX") return false;
  // Files rewritten by this converter are not laid out like the camera's.
  const SIfdEntry* software = ifd0.Find(kTagSoftware);
  return software && tiff.String(*software, 16) != "Capture One 4 Wi";
}

uint64_t CPentaxPEFScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  const uint64_t total = IfdExtent(tiff, ifd0, Preview, {.SumAll = true});
  const auto ifd1 = ifd0.Next ? tiff.ReadIfd(ifd0.Next) : std::nullopt;
  const auto ifd2 = ifd1 && ifd1->Next ? tiff.ReadIfd(ifd1->Next) : std::nullopt;
  if (ifd2) PreviewFromTags(tiff, *ifd2, Preview);
  if (total == 0) return 0;
  return Capped(total + Preview.Size + tiff.SectorSize, k40MiB, k30MiB);
}

namespace {

constexpr const char* kPefExtensions[] = {"pef"};

}  // namespace

constinit const SFileType kPefFormat =
    TiffMemberType<&MakeScanner<CPentaxPEFScanner>>("PEF", "PEF,\t", kPefExtensions);

}  // namespace ornavel
