// SPDX-License-Identifier: GPL-3.0-or-later
// Kodak DCR, KDC and K25 (DC25): told apart by Make and Model texts.

#include <algorithm>
#include <array>

#include "scan/formats/KodakScanners.h"

namespace ornavel {

using namespace tiff;

namespace {

// Recognises three kinds of Kodak raw file by the Make and Model texts in IFD0 and works out each
// one's size from how far its image data reaches. Identify looks at IFD0 alone; Measure follows
// its SubIFDs entry to the raw image and gives 0 when no size can be found. DCR takes the largest
// of several SubIFDs, while KDC and K25 measure exactly one and also fill the inherited Preview.
constexpr size_t kKodakText = 512;

bool IsKodakCompany(const std::string& make) {
  return make.find("Eastman Kodak Company") != std::string::npos ||
         make.find("EASTMAN KODAK COMPANY") != std::string::npos;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Make, Model and SubIFDs must have counts no larger than a sector.
bool CountsFitSector(const CTiffReader& tiff, const STiffIfd& ifd0) {
  // Absent tags pass here, so callers needing SubIFDs ask for that tag themselves. With 512-byte
  // sectors a count of 512 passes and 513 does not.
  for (const auto& entry : ifd0.Entries) {
    const bool checked =
        entry.Tag == kTagMake || entry.Tag == kTagModel || entry.Tag == kTagSubIfds;
    if (checked && entry.Count > tiff.SectorSize) return false;
  }
  return true;
}

// The raw SubIFD measured as most members do: at most 40 MiB, else 30 MiB.
uint64_t SubIfdExtent(const CTiffReader& tiff, const SIfdEntry& subIfd, uint64_t limit,
                      uint64_t fallback) {
  // Both limits come from the caller: 40 and 30 MiB for KDC, 20 and 10 for K25. An unreadable IFD
  // gives 0. The local record keeps this measurement from touching the scanner's Preview.
  const auto raw = tiff.ReadIfd(subIfd.Value, kFileStartSectors);
  SPreviewRecord unused;
  return raw ? Capped(IfdExtent(tiff, *raw, unused), limit, fallback) : 0;
}

}  // namespace

bool CKodakDCRScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  // Make must equal one of these words, so "Eastman Kodak Company" is turned away here even with a
  // DCS model.
  const std::string make = Text(tiff, ifd0, kTagMake, 5);
  return (make == "Kodak" || make == "KODAK") &&
         Contains(Text(tiff, ifd0, kTagModel, kKodakText), "DCS") && ifd0.Find(kTagSubIfds) &&
         CountsFitSector(tiff, ifd0);
}

uint64_t CKodakDCRScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  const SIfdEntry* subIfds = ifd0.SubIfds();
  if (!subIfds) return 0;
  // Up to three SubIFDs; the largest extent is the file.
  std::array<uint32_t, 3> offsets{};
  // Entries after the third are ignored: a count of 5 reads the first three offsets.
  uint32_t count = std::min<uint32_t>(subIfds->Count, 3);
  // A single 4-byte offset fits in the TIFF entry itself; with more, Value is the file position of
  // an offset array.
  if (count == 1) {
    offsets[0] = subIfds->Value;
  } else {
    CFileWindow window = tiff.Window(2);
    const SWindowBytes array = window.Bytes(subIfds->Value, 1);
    if (!array.Held()) return 0;
    for (uint32_t i = 0; i < count; ++i)
      offsets[i] = tiff.U32(array.Bytes, i * 4);
  }
  uint64_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // An unreadable SubIFD is skipped and the others still count; if none can be read the result
    // is 0.
    const auto ifd = tiff.ReadIfd(offsets[i], kFileStartSectors);
    SPreviewRecord unused;
    if (ifd)
      largest = std::max(largest, IfdExtent(tiff, *ifd, unused, {.IgnoreSubfileType = true}));
  }
  // Too large an extent is clipped, not replaced by a smaller fallback: 34 MiB becomes 30.
  return std::min(largest, k30MiB);
}

bool CKodakKDCScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  const std::string model = Text(tiff, ifd0, kTagModel, kKodakText);
  return IsKodakCompany(Text(tiff, ifd0, kTagMake, kKodakText)) && !Contains(model, "KODAK DC25") &&
         !Contains(model, "Kodak dc25") && !Contains(model, "DCS") && ifd0.Find(kTagSubIfds) &&
         CountsFitSector(tiff, ifd0);
}

uint64_t CKodakKDCScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  // The first deciding entry wins. TIFF sorts entries by tag, so NewSubfileType comes before
  // SubIFDs.
  for (const auto& entry : ifd0.Entries) {
    if (!entry.IsPointer()) continue;
    if (entry.Tag == kTagNewSubfileType && entry.Value == 0) {
      // IFD0 is the full image: its strips are the file.
      const uint64_t size = PreviewFromTags(tiff, ifd0, Preview);
      // The call was made for its size; clearing Preview keeps the full image from being listed as
      // its own preview.
      Preview = {};
      return size;
    }
    // Value 1 marks a reduced image in TIFF, so IFD0 only supplies the preview and the loop goes
    // on to SubIFDs for the size.
    if (entry.Tag == kTagNewSubfileType && entry.Value == 1) PreviewFromTags(tiff, ifd0, Preview);
    if (entry.Tag == kTagSubIfds && entry.Count == 1) {
      if (!Ifd0Near(tiff)) return FallbackA(tiff, ifd0);
      return SubIfdExtent(tiff, entry, k40MiB, k30MiB);
    }
  }
  return 0;
}

bool CKodakDC25Scanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  const std::string model = Text(tiff, ifd0, kTagModel, kKodakText);
  return IsKodakCompany(Text(tiff, ifd0, kTagMake, kKodakText)) &&
         (Contains(model, "KODAK DC25") || Contains(model, "Kodak DC25")) && ifd0.Find(kTagSubIfds);
}

uint64_t CKodakDC25Scanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  // Done before the checks below, so Preview is filled even when the size comes out as 0.
  PreviewFromTags(tiff, ifd0, Preview);
  const SIfdEntry* subIfds = ifd0.SubIfds();
  if (!subIfds || subIfds->Count != 1) return 0;
  if (!Ifd0Near(tiff)) return FallbackA(tiff, ifd0);
  return SubIfdExtent(tiff, *subIfds, k20MiB, k10MiB);
}

namespace {

constexpr const char* kDcrExtensions[] = {"dcr"};
constexpr const char* kKdcExtensions[] = {"kdc"};
constexpr const char* kK25Extensions[] = {"k25"};

}  // namespace

constinit const SFileType kDcrFormat =
    TiffMemberType<&MakeScanner<CKodakDCRScanner>>("DCR", "DCR,\t", kDcrExtensions);
constinit const SFileType kKdcFormat =
    TiffMemberType<&MakeScanner<CKodakKDCScanner>>("KDC", "KDC,\t", kKdcExtensions);
constinit const SFileType kK25Format =
    TiffMemberType<&MakeScanner<CKodakDC25Scanner>>("K25", "K25,\t", kK25Extensions);

}  // namespace ornavel
