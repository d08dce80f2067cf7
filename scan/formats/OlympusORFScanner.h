// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Olympus ORF, under its own four magics.

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

class COlympusORFScanner : public CTiffFamilyScanner {
 public:
  COlympusORFScanner() : CTiffFamilyScanner({"ORF", "jpg", tiff::k35MiB}) {}
  // "IIRO", "MMOR", "IIRS", "MMSR".
  int IsHeader(SectorHead header) override;

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

extern const SFileType kOrfFormat;

}  // namespace ornavel
