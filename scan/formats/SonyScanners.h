// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sony ARW, SR2 and SRF.

#include <string>

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

// Takes DSLR models that have a SubIFDs entry. Depending on the model, the size comes from the raw
// SubIFD's strips or from a length stored behind IFD1's thumbnail.
class CSonyARWScanner : public CTiffFamilyScanner {
 public:
  CSonyARWScanner() : CTiffFamilyScanner({"ARW", "jpg", tiff::k35MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;

 private:
  // Set by Identify and read by Measure, so Validate must run first on the same object. Left
  // empty, it selects the path for unlisted models.
  std::string Model;  // 9 bytes
};

// Takes Sony files with a SubIFD pointer whose model does not begin with DSLR.
class CSonySR2Scanner : public CTiffFamilyScanner {
 public:
  CSonySR2Scanner() : CTiffFamilyScanner({"SR2", "jpg", tiff::k35MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

// Adds a fixed trailer to what IFD0 describes. EndsAtStructure is false so that GetFileSize keeps
// this sum.
class CSonySRFScanner : public CTiffFamilyScanner {
 public:
  CSonySRFScanner()
      : CTiffFamilyScanner({.Extension = "SRF",
                            .PreviewExtension = "jpg",
                            .Ifd0Limit = tiff::k35MiB,
                            .EndsAtStructure = false}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

extern const SFileType kSrfFormat;
extern const SFileType kSr2Format;
extern const SFileType kArwFormat;

}  // namespace ornavel
