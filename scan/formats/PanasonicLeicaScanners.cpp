// SPDX-License-Identifier: GPL-3.0-or-later
// Panasonic and Leica RAW: TIFF with magic 0x55; the JPEG preview is the value of tag 46.

#include "scan/formats/PanasonicLeicaScanners.h"

namespace ornavel {

using namespace tiff;

namespace {

// Tells Panasonic and Leica RAW files apart by the Make text, since both use the same two magics,
// and measures them from the strips or tiles that IFD0 describes. Both point the preview at the
// embedded JPEG and give it a fixed size. The Panasonic scanner also keeps the model name that
// Identify finds, because Measure treats one model differently.
constexpr uint64_t kDmcL10Size = 12'390'304;
constexpr uint64_t kArrayTrailer = 1024;
constexpr SExtentRules kStripRules{.IgnoreSubfileType = true};

// A count above 1 means that the entry lists several strips or tiles instead of a single one.
bool HasArrays(const STiffIfd& ifd) {
  for (const auto& entry : ifd.Entries) {
    const bool data = entry.Tag == kTagStripOffsets || entry.Tag == kTagStripByteCounts ||
                      entry.Tag == kTagTileOffsets || entry.Tag == kTagTileByteCounts;
    if (data && entry.Count > 1) return true;
  }
  return false;
}

// The size is the caller's fixed figure, 3 MiB for Leica and 2 MiB for Panasonic, and is not read
// from the file. Without the tag the preview record stays as it was.
void EmbeddedJpeg(const CTiffReader& tiff, const STiffIfd& ifd0, uint64_t size,
                  SPreviewRecord& preview) {
  if (const SIfdEntry* jpeg = ifd0.Find(kTagPanasonicJpeg)) {
    tiff.SetPreview(preview, jpeg->Value);
    preview.Size = size;
  }
}

}  // namespace

bool CLeicaRAWScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  const std::string make = Text(tiff, ifd0, kTagMake, 5);
  return make == "Leica" || make == "LEICA";
}

uint64_t CLeicaRAWScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  if (!Ifd0Near(tiff, 60)) return FallbackB(tiff, ifd0);
  EmbeddedJpeg(tiff, ifd0, 3 * kMiB, Preview);
  // A separate record keeps IfdExtent from changing the preview that EmbeddedJpeg has just set.
  SPreviewRecord unused;
  return Capped(IfdExtent(tiff, ifd0, unused, kStripRules), k40MiB, k30MiB);
}

bool CPansonicRAWScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  const SIfdEntry* make = ifd0.Find(kTagMake);
  // TIFF stores a value of up to four bytes inside the entry itself, so only a longer string has
  // an offset in Value to follow.
  if (!make || make->Count <= 4) return false;
  CFileWindow window = tiff.Window(2);
  const auto bytes = window.Bytes(make->Value, 1).Bytes;
  if (bytes.empty()) return false;
  const std::string text(reinterpret_cast<const char*>(bytes.data()), 9);
  if (text != "Panasonic" && text != "PANASONIC") return false;
  // The Model string follows the Make string in the file.
  const std::string after(reinterpret_cast<const char*>(bytes.data()), 512);
  const size_t end = after.find('\0');
  // For "Panasonic", NUL, "DMC-L10", NUL, end is 9 and the copy starts at 10. It takes up to 15
  // characters, which the next line cuts at the NUL to leave "DMC-L10". With no NUL in the sector
  // the model is empty.
  Model = end == std::string::npos ? std::string() : after.substr(end + 1, 15);
  Model = Model.substr(0, Model.find('\0'));
  return true;
}

uint64_t CPansonicRAWScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  // Relies on Identify having filled Model. This model returns before the IFD is looked at, so no
  // preview is set for it.
  if (Model == "DMC-L10") return kDmcL10Size;
  if (!Ifd0Near(tiff)) return FallbackB(tiff, ifd0);
  EmbeddedJpeg(tiff, ifd0, 2 * kMiB, Preview);
  SPreviewRecord unused;
  const uint64_t extent = IfdExtent(tiff, ifd0, unused, kStripRules);
  // With several strips or tiles the trailer is added and the extent is returned without going
  // through Capped.
  if (HasArrays(ifd0)) return extent + kArrayTrailer;
  return Capped(extent, k40MiB, k30MiB);
}

namespace {

// Both scanners are registered under both keys, one for each byte order, so the key alone does not
// decide between them; the Make check in Identify does.
constexpr SRegistration kRawRegistrations[] = {{&MakeScanner<CPansonicRAWScanner>, {0x4D4D0055, 4}},
                                               {&MakeScanner<CPansonicRAWScanner>, {0x49495500, 4}},
                                               {&MakeScanner<CLeicaRAWScanner>, {0x4D4D0055, 4}},
                                               {&MakeScanner<CLeicaRAWScanner>, {0x49495500, 4}}};
constexpr SSignature kRawPatterns[] = {{0x4D4D0055, 4}, {0x49495500, 4}};
constexpr const char* kRawExtensions[] = {"raw"};

}  // namespace

constinit const SFileType kRawFormat = {ECategory::Photo,  "RAW",        "RAW,\t",
                                        kRawRegistrations, kRawPatterns, kRawExtensions};

}  // namespace ornavel
