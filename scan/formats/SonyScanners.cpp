// SPDX-License-Identifier: GPL-3.0-or-later
// Sony ARW, SR2 and SRF: told apart by Make, Model and the SubIFDs entry.

#include <array>

#include "scan/formats/SonyScanners.h"

namespace ornavel {

using namespace tiff;

namespace {

constexpr uint64_t kSrfTrailer = 865'536;
constexpr uint32_t kArwRawSizeField = 148;  // in the block behind IFD1's image data

// Models whose raw SubIFD measures by its own strips.
constexpr std::array<const char*, 4> kArwStripModels{"DSLR-A200", "DSLR-A700", "DSLR-A350",
                                                     "DSLR-A900"};

bool IsSony(const std::string& make) {
  return make == "Sony" || make == "SONY";
}

// The single raw SubIFD of IFD0.
const SIfdEntry* RawSubIfd(const STiffIfd& ifd0) {
  const SIfdEntry* subIfds = ifd0.SubIfds();
  return subIfds && subIfds->Count == 1 ? subIfds : nullptr;
}

// The first plus the second strip/JPEG value of an IFD: where its image data ends.
uint64_t FirstTwoValues(const STiffIfd& ifd) {
  // Stops at the second matching entry, relying on tag order to put an offset before its length: a
  // JPEG offset of 1000 and a length of 5000 give 6000. With fewer than two such entries the
  // result is 0.
  uint64_t sum = 0;
  int taken = 0;
  for (const auto& entry : ifd.Entries) {
    const bool data = entry.Tag == kTagStripOffsets || entry.Tag == kTagStripByteCounts ||
                      entry.Tag == kTagTileOffsets || entry.Tag == kTagTileByteCounts ||
                      entry.Tag == kTagJpegOffset || entry.Tag == kTagJpegLength;
    if (!data) continue;
    sum += entry.Value;
    if (++taken == 2) return sum;
  }
  return 0;
}

}  // namespace

bool CSonyARWScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  // Kept for Measure, which picks its method by model. Nine bytes is the length of the names in
  // kArwStripModels, so a longer name with the same beginning matches too.
  Model = Text(tiff, ifd0, kTagModel, 9);
  return ifd0.Find(kTagSubIfds) && IsSony(Text(tiff, ifd0, kTagMake, 4)) &&
         Model.starts_with("DSLR");
}

uint64_t CSonyARWScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  // The preview needs both a position and a nonzero length. Without it, or without a single raw
  // SubIFD, the 0 returned below sends GetFileSize to CutAtBreak.
  const bool jpeg = PreviewFromTags(tiff, ifd0, Preview, EPreviewTags::SonyJpeg) != 0;
  const SIfdEntry* subIfd = RawSubIfd(ifd0);
  if (!jpeg || !subIfd) return 0;
  if (!Ifd0Near(tiff)) return FallbackA(tiff, ifd0);

  for (const char* model : kArwStripModels) {
    if (Model != model) continue;
    const auto raw = tiff.ReadIfd(subIfd->Value, kFileStartSectors);
    // A throwaway record keeps the raw image's IFD from overwriting the JPEG preview already found
    // in IFD0.
    SPreviewRecord unused;
    return raw ? Capped(IfdExtent(tiff, *raw, unused), k40MiB, k30MiB) : 0;
  }

  // Other models: the raw data's length sits in the block that follows IFD1's thumbnail.
  const auto ifd1 = ifd0.Next ? tiff.ReadIfd(ifd0.Next, 3) : std::nullopt;
  if (!ifd1) return 0;
  CFileWindow window = tiff.Window(2);
  // With IFD1's thumbnail ending at 6000, the length is read at 6148.
  const SWindowBytes block = window.Bytes(FirstTwoValues(*ifd1) + kArwRawSizeField, 1);
  if (!block.Held()) return 0;
  // The length counts from the raw SubIFD's offset: 10,000,000 with an offset of 40,000 gives
  // 10,040,000.
  const uint64_t size = uint64_t{tiff.U32(block.Bytes)} + subIfd->Value;
  return Capped(size, k40MiB, k30MiB);
}

// Refusing DSLR models leaves them to CSonyARWScanner, which demands that prefix, so the two do
// not claim the same file.
bool CSonySR2Scanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  return IsSony(Text(tiff, ifd0, kTagMake, 4)) && ifd0.SubIfds() &&
         Text(tiff, ifd0, kTagModel, 4) != "DSLR";
}

uint64_t CSonySR2Scanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  // The result is ignored because a missing preview does not stop the measurement here, unlike in
  // the ARW scanner.
  PreviewFromTags(tiff, ifd0, Preview, EPreviewTags::SonyJpegOrStrips);
  const SIfdEntry* subIfd = RawSubIfd(ifd0);
  if (!subIfd) return 0;
  if (!Ifd0Near(tiff)) return FallbackA(tiff, ifd0);
  const auto raw = tiff.ReadIfd(subIfd->Value, kFileStartSectors);
  SPreviewRecord unused;
  return raw ? Capped(IfdExtent(tiff, *raw, unused), k40MiB, k30MiB) : 0;
}

bool CSonySRFScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  // Measure follows this link for the preview without testing it again.
  if (ifd0.Next == 0) return false;
  for (const auto& entry : ifd0.Entries)
    if (entry.Tag == kTagIccProfile && entry.Type == kTypeUndefined) return false;
  const std::string make = Text(tiff, ifd0, kTagMake, 4);
  return make == "Sony" || (make == "SONY" && Text(tiff, ifd0, kTagModel, 4) != "DSLR");
}

uint64_t CSonySRFScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  if (!Ifd0Near(tiff)) return 5 * uint64_t{tiff.SectorSize};
  // SumAll adds up every strip and tile value instead of stopping after the first two, unless IFD0
  // is marked as a reduced image.
  const uint64_t total = IfdExtent(tiff, ifd0, Preview, {.SumAll = true});
  // A preview in IFD1 replaces one found in IFD0. If IFD1 cannot be read, the size is still
  // returned.
  if (const auto ifd1 = tiff.ReadIfd(ifd0.Next)) PreviewFromTags(tiff, *ifd1, Preview);
  return Capped(total + kSrfTrailer, k40MiB, k30MiB);
}

namespace {

constexpr const char* kSrfExtensions[] = {"srf"};
constexpr const char* kSr2Extensions[] = {"sr2"};
constexpr const char* kArwExtensions[] = {"arw"};

}  // namespace

// The three types register under the same two TIFF signatures, so the header bytes cannot separate
// them and each scanner's Identify has to.
constinit const SFileType kSrfFormat =
    TiffMemberType<&MakeScanner<CSonySRFScanner>>("SRF", "SRF,\t", kSrfExtensions);
constinit const SFileType kSr2Format =
    TiffMemberType<&MakeScanner<CSonySR2Scanner>>("SR2", "SR2,\t", kSr2Extensions);
constinit const SFileType kArwFormat =
    TiffMemberType<&MakeScanner<CSonyARWScanner>>("ARW", "ARW,\t", kArwExtensions);

}  // namespace ornavel
