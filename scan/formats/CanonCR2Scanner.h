// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Canon CR2.

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

// Identify wants "CR" at bytes 8 and 9 and a Canon make. Measure follows three Next links from
// IFD0 and gives 0 if one is missing.
class CCanonCR2Scanner : public CTiffFamilyScanner {
 public:
  CCanonCR2Scanner() : CTiffFamilyScanner({"CR2", "jpg", tiff::k35MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

extern const SFileType kCr2Format;

}  // namespace ornavel
