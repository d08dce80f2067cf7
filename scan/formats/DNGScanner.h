// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DNG: the only member that claims files carrying the DNG tags.

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

class CDNGScanner : public CTiffFamilyScanner {
 public:
  CDNGScanner() : CTiffFamilyScanner({"DNG", "jpg", kAnyIfd0, kTiffMagic, true}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

extern const SFileType kDngFormat;

}  // namespace ornavel
