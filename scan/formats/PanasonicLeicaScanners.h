// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Panasonic and Leica RAW: TIFF with the 0x55 magic.

#include <string>

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

// Takes the same constructor settings as CPansonicRAWScanner, so neither the magic nor the
// extension separates the two; that is left to Identify.
class CLeicaRAWScanner : public CTiffFamilyScanner {
 public:
  // Designated initialisers must follow the order in which the settings struct declares its
  // fields, so a new setting has to be slotted in at its place.
  CLeicaRAWScanner()
      : CTiffFamilyScanner({.Extension = "RAW",
                            .PreviewExtension = "jpg",
                            .Ifd0Limit = tiff::k35MiB,
                            .Magic = kRawMagic,
                            .EndsAtStructure = false}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CPansonicRAWScanner : public CTiffFamilyScanner {
 public:
  CPansonicRAWScanner()
      : CTiffFamilyScanner({.Extension = "RAW",
                            .PreviewExtension = "jpg",
                            .Ifd0Limit = tiff::k35MiB,
                            .Magic = kRawMagic,
                            .EndsAtStructure = false}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;

 private:
  // A member, so it outlives the call that fills it: an instance used for several files holds the
  // earlier text until it is overwritten.
  std::string Model;  // the 15 bytes after the Make string
};

extern const SFileType kRawFormat;

}  // namespace ornavel
