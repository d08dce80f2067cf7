/*
 * Declares one scanner class per TIFF-based format, plus the format descriptors that other sources
 * link to. A class hands its fixed traits to the base constructor: file extension, preview
 * extension, a limit for the IFD0 offset and, for some, a header magic. The rest is in two
 * overrides: Identify judges the parsed IFD0, and Measure works out the size from the same reader
 * and IFD0. Where a class has string members for what it read, they belong to one file, so
 * Identify has to run before Measure on the same object.
 */
#pragma once
// The sixteen TIFF-structured scanners: generic TIFF and the camera RAW formats that share its
// container. Each states who it accepts (Identify) and how it measures (Measure); the shared
// mechanics live in TiffFamilyScanner and TiffReader.

#include <string>

#include "scan/formats/TiffFamilyScanner.h"

namespace ornavel {

// The broadest test of the family: Identify turns down "CR" at bytes 8 and 9, then asks only for a
// strip or tile tag in IFD0. A camera file whose IFD0 has strips therefore passes here too.
class CTiffScanner : public CTiffFamilyScanner {
 public:
  CTiffScanner() : CTiffFamilyScanner({"TIF", "jpg", kAnyIfd0}) {}
  // The generic scanner lists no preview.
  uint64_t GetPreviewSize() const override { return 0; }
  // Zero like the size, so a caller never sees a position without a preview to go with it.
  uint64_t GetPreviewSector() const override { return 0; }
  int GetPreviewOffset() const override { return 0; }

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  // When the structure can be neither followed whole nor cut at a break, the result is the largest
  // extent among at most five IFDs, IFD0 included, plus 2048 bytes: an extent of 1,000,000 gives
  // 1,002,048.
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;

 private:
  // Empty when IFD0 has no Make tag. The reader cuts the text at its first NUL, which lets Measure
  // compare it exactly although a stored TIFF string counts its closing NUL.
  std::string Make;  // up to 512 bytes
};

class CCanonCR2Scanner : public CTiffFamilyScanner {
 public:
  // The limit is in bytes: 35 MiB is 36,700,160.
  CCanonCR2Scanner() : CTiffFamilyScanner({"CR2", "jpg", tiff::k35MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

// NEF and NRW differ only in the maker note's quality text.
class CNikonScanner : public CTiffFamilyScanner {
 public:
  // The two strings must be given as a pair: "NEF" goes with the quality text "RAW", and "NRW"
  // with "NRW".
  CNikonScanner(const char* extension, const char* quality)
      : CTiffFamilyScanner({extension, "jpg", tiff::k35MiB}), Quality(quality) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;

 private:
  // Only the pointer is kept, so the text must outlive the scanner; a string literal does.
  const char* Quality;
};

class CSonyARWScanner : public CTiffFamilyScanner {
 public:
  CSonyARWScanner() : CTiffFamilyScanner({"ARW", "jpg", tiff::k35MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;

 private:
  std::string Model;  // 9 bytes
};

class CSonySR2Scanner : public CTiffFamilyScanner {
 public:
  CSonySR2Scanner() : CTiffFamilyScanner({"SR2", "jpg", tiff::k35MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

// The traits differ from those of the ARW and SR2 scanners in the extension alone, so the three
// formats can be told apart only by their Identify methods.
class CSonySRFScanner : public CTiffFamilyScanner {
 public:
  CSonySRFScanner() : CTiffFamilyScanner({"SRF", "jpg", tiff::k35MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CPentaxPEFScanner : public CTiffFamilyScanner {
 public:
  CPentaxPEFScanner() : CTiffFamilyScanner({"PEF", "jpg", tiff::k35MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

// Plain TIFF has the number 42 after the byte-order mark; these files have one of two others,
// hence the separate header test. "IIRO" read little-endian and "MMOR" read big-endian both give
// 0x4F52, while "IIRS" and "MMSR" both give 0x5352.
class COlympusORFScanner : public CTiffFamilyScanner {
 public:
  COlympusORFScanner() : CTiffFamilyScanner({"ORF", "jpg", tiff::k35MiB}) {}
  // "IIRO", "MMOR", "IIRS", "MMSR".
  int IsHeader(SectorHead header) override;

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CDNGScanner : public CTiffFamilyScanner {
 public:
  // The values are positional, so the magic has to be written out for the fifth one to be set.
  CDNGScanner() : CTiffFamilyScanner({"DNG", "jpg", kAnyIfd0, kTiffMagic, true}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CHasselblad3FRScanner : public CTiffFamilyScanner {
 public:
  CHasselblad3FRScanner() : CTiffFamilyScanner({"3FR", "tif", tiff::k60MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CKodakDCRScanner : public CTiffFamilyScanner {
 public:
  // "jpg" holds the second place in the list, although the getters below report no preview.
  CKodakDCRScanner() : CTiffFamilyScanner({"DCR", "jpg", tiff::k35MiB}) {}
  // DCR files list no preview.
  uint64_t GetPreviewSize() const override { return 0; }
  uint64_t GetPreviewSector() const override { return 0; }
  int GetPreviewOffset() const override { return 0; }

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CKodakKDCScanner : public CTiffFamilyScanner {
 public:
  CKodakKDCScanner() : CTiffFamilyScanner({"KDC", "tif", tiff::k30MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CKodakDC25Scanner : public CTiffFamilyScanner {
 public:
  CKodakDC25Scanner() : CTiffFamilyScanner({"K25", "tif", tiff::k20MiB}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CLeicaRAWScanner : public CTiffFamilyScanner {
 public:
  // Extension, limit and magic equal those of the other RAW scanner below, so the header cannot
  // separate the two and Identify has to.
  CLeicaRAWScanner() : CTiffFamilyScanner({"RAW", "jpg", tiff::k35MiB, kRawMagic}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;
};

class CPansonicRAWScanner : public CTiffFamilyScanner {
 public:
  CPansonicRAWScanner() : CTiffFamilyScanner({"RAW", "jpg", tiff::k35MiB, kRawMagic}) {}

 protected:
  bool Identify(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0,
                SectorHead header) override;
  uint64_t Measure(const tiff::CTiffReader& tiff, const tiff::STiffIfd& ifd0) override;

 private:
  std::string Model;  // the 15 bytes after the Make string
};

// A const at namespace scope is local to its source file by default; extern gives these one shared
// definition each.
extern const SFileType kTiffFormat;
extern const SFileType kCr2Format;
extern const SFileType kSrfFormat;
extern const SFileType kSr2Format;
extern const SFileType kNefFormat;
extern const SFileType kNrwFormat;
extern const SFileType kArwFormat;
extern const SFileType k3frFormat;
extern const SFileType kDcrFormat;
extern const SFileType kKdcFormat;
extern const SFileType kK25Format;
// One descriptor for the extension that two scanner classes share.
extern const SFileType kRawFormat;
extern const SFileType kDngFormat;
extern const SFileType kPefFormat;
extern const SFileType kOrfFormat;

}  // namespace ornavel
