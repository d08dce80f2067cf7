// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Kodak DCR, KDC and K25 (DC25).

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

// Gives three kinds of Kodak raw file their own scanners on top of a shared TIFF base. Each
// constructor hands the base its settings; Identify then accepts or refuses a file by IFD0, and
// Measure returns its size in bytes, 0 meaning none was found.
class CKodakDCRScanner : public CTiffFamilyScanner {
 public:
  // DCR files list no preview.
  CKodakDCRScanner()
      : CTiffFamilyScanner({.Extension = "DCR",
                            .PreviewExtension = "jpg",
                            .Ifd0Limit = tiff::k35MiB,
                            .ListsPreview = false}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CKodakKDCScanner : public CTiffFamilyScanner {
 public:
  // These settings go in by position, so reordering the members of the base's settings struct
  // would change their meaning.
  CKodakKDCScanner() : CTiffFamilyScanner({"KDC", "tif", tiff::k30MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

// Needs exactly one SubIFD to measure: a file with two is identified but gets size 0.
class CKodakDC25Scanner : public CTiffFamilyScanner {
 public:
  CKodakDC25Scanner() : CTiffFamilyScanner({"K25", "tif", tiff::k20MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

extern const SFileType kDcrFormat;
extern const SFileType kKdcFormat;
extern const SFileType kK25Format;

}  // namespace ornavel
