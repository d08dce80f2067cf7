// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The common frame of the TIFF-structured scanners: magic test, the opening of Validate (IFD0
// offset range, entry limit, DNG-tag rule), and the preview slots. Each member adds its identity
// test on IFD0 and its measurement.

#include <cstdint>
#include <string>

#include "scan/FileType.h"
#include "scan/Scanner.h"
#include "scan/formats/TiffReader.h"

namespace ornavel {

// Every TIFF-structured type is looked up under both byte orders' magic.
inline constexpr SSignature kTiffLittleEndian{0x49492A00, 4};
inline constexpr SSignature kTiffBigEndian{0x4D4D002A, 4};
inline constexpr SSignature kTiffPatterns[] = {kTiffLittleEndian, kTiffBigEndian};
template <CScannerFactory Create>
inline constexpr SRegistration kTiffRegistrations[] = {{Create, kTiffLittleEndian},
                                                       {Create, kTiffBigEndian}};
// A TIFF-structured photo type, its scanner built by Create.
template <CScannerFactory Create>
consteval SFileType TiffMemberType(const char* name, const char* logLabel,
                                   std::span<const char* const> extensions) {
  return {ECategory::Photo, name, logLabel, kTiffRegistrations<Create>, kTiffPatterns, extensions};
}

class CTiffFamilyScanner : public CScanner {
 public:
  int IsHeader(SectorHead header) override;
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetExtension() const override { return Member.Extension; }
  std::string GetPreviewExtension() const override { return Member.PreviewExtension; }
  // A member that lists no preview reports none, whatever its measurement found.
  uint64_t GetPreviewSize() const override { return Member.ListsPreview ? Preview.Size : 0; }
  uint64_t GetPreviewSector() const override { return Member.ListsPreview ? Preview.Sector : 0; }
  int GetPreviewOffset() const override {
    return Member.ListsPreview ? static_cast<int>(Preview.Offset) : 0;
  }

 protected:
  static constexpr uint64_t kAnyIfd0 = UINT32_MAX;
  static constexpr uint8_t kTiffMagic = 0x2A;
  static constexpr uint8_t kRawMagic = 0x55;

  struct SMember {
    const char* Extension;
    const char* PreviewExtension;
    uint64_t Ifd0Limit;  // largest IFD0 offset accepted
    uint8_t Magic = kTiffMagic;
    bool IsDng = false;  // claims files that carry the DNG tags
    bool ListsPreview = true;
    // The file ends where the last IFD, value, strip or tile ends. False where the image data
    // lies outside what the IFDs describe (Sony SRF, Panasonic/Leica raw), and for the generic
    // TIFF, which measures its structure itself.
    bool EndsAtStructure = true;
  };
  explicit CTiffFamilyScanner(const SMember& member) : Member(member) {}

  // The member's own test of IFD0; the DNG-tag rule has already passed.
  virtual bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                        SectorHead header) = 0;
  // The file's size; fills Preview on the way.
  virtual uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) = 0;

  // The first `length` bytes of an IFD0 string, "" when the tag is missing.
  static std::string Text(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd, uint16_t tag,
                          size_t length);

  // A structure that reads up to a break, the rest of the file stored elsewhere or overwritten:
  // cut where the parts that read end or the first that does not begins, whichever comes
  // first; 0 when nothing breaks.
  uint64_t CutAtBreak(const tiff::CTiffReader& tiff);

  tiff::SPreviewRecord Preview;

 private:
  const SMember Member;
};

}  // namespace ornavel
