// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Nikon NEF and NRW: one scanner, two rows that differ in the maker note's quality text.

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

// NEF and NRW differ only in the maker note's quality text.
class CNikonScanner : public CTiffFamilyScanner {
 public:
  CNikonScanner(const char* extension, const char* quality)
      : CTiffFamilyScanner({extension, "jpg", tiff::k35MiB}), Quality(quality) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;

 private:
  const char* Quality;
};

extern const SFileType kNefFormat;
extern const SFileType kNrwFormat;

}  // namespace ornavel
