// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Generic TIFF: any IFD0 offset, no preview listed.

#include <string>

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

class CTiffScanner : public CTiffFamilyScanner {
 public:
  // The generic scanner lists no preview.
  CTiffScanner()
      : CTiffFamilyScanner({.Extension = "TIF",
                            .PreviewExtension = "jpg",
                            .Ifd0Limit = kAnyIfd0,
                            .ListsPreview = false,
                            .EndsAtStructure = false}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;

 private:
  std::string Make;  // up to 512 bytes
};

extern const SFileType kTiffFormat;

}  // namespace ornavel
