// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hasselblad 3FR.

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

// Fits one TIFF-based raw format into the shared TIFF scanner by overriding two steps, identifying
// a file and measuring it, both working from the reader and IFD 0.
class CHasselblad3FRScanner : public CTiffFamilyScanner {
 public:
  CHasselblad3FRScanner() : CTiffFamilyScanner({"3FR", "tif", tiff::k60MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

extern const SFileType k3frFormat;

}  // namespace ornavel
