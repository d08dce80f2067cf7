#pragma once
// Generic TIFF: any IFD0 offset, no preview listed.

#include <string>

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

class CTiffScanner : public CTiffFamilyScanner {
 public:
  CTiffScanner() : CTiffFamilyScanner({"TIF", "jpg", kAnyIfd0}) {}
  // The generic scanner lists no preview.
  uint64_t GetPreviewSize() const override { return 0; }
  uint64_t GetPreviewSector() const override { return 0; }
  int GetPreviewOffset() const override { return 0; }

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;

 private:
  std::string Make;  // up to 512 bytes
};

extern const SFileType kTiffFormat;

}  // namespace ornavel
