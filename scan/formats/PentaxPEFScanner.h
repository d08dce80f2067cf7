// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pentax PEF.

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

class CPentaxPEFScanner : public CTiffFamilyScanner {
 public:
  // Positional, unlike the named settings of the other TIFF scanners: extension, preview
  // extension, IFD0 limit. Magic and EndsAtStructure are not given and keep their defaults.
  CPentaxPEFScanner() : CTiffFamilyScanner({"PEF", "jpg", tiff::k35MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

extern const SFileType kPefFormat;

}  // namespace ornavel
