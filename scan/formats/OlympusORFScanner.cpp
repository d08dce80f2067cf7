// SPDX-License-Identifier: GPL-3.0-or-later
// Olympus ORF: a TIFF with its own magic; the preview is found through the maker note.

#include "scan/formats/OlympusORFScanner.h"

namespace ornavel {

using namespace tiff;

// Accepts the four ORF magics, confirms the maker from the Make text and takes the size from the
// extent of IFD0. The preview is looked up separately through the Exif IFD, so a file without a
// usable one is still measured.
int COlympusORFScanner::IsHeader(SectorHead p) {
  return (p[0] == 'I' && p[1] == 'I' && p[2] == 'R' && (p[3] == 'O' || p[3] == 'S')) ||
         (p[0] == 'M' && p[1] == 'M' &&
          ((p[2] == 'O' && p[3] == 'R') || (p[2] == 'S' && p[3] == 'R')));
}

bool COlympusORFScanner::Identify(const CTiffReader& tiff, const STiffIfd& ifd0, SectorHead) {
  // Seven is the length of both spellings compared below.
  const std::string make = Text(tiff, ifd0, kTagMake, 7);
  return make == "Olympus" || make == "OLYMPUS";
}

uint64_t COlympusORFScanner::Measure(const CTiffReader& tiff, const STiffIfd& ifd0) {
  // On this path the size comes from the fallback alone, and the Exif IFD is not consulted.
  if (!Ifd0Near(tiff)) return FallbackB(tiff, ifd0);
  const uint64_t total =
      IfdExtent(tiff, ifd0, Preview, {.IgnoreSubfileType = true, .SumAll = true});
  const SIfdEntry* exif = ifd0.Find(kTagExifIfd);
  // The value is followed as the offset of an IFD, so only a single LONG is accepted.
  // OlympusPreview runs after IfdExtent, which is handed the same Preview record, so its result is
  // written last.
  if (exif && exif->Count == 1 && exif->Type == kTypeLong) {
    if (const auto exifIfd = tiff.ReadIfd(exif->Value)) OlympusPreview(tiff, *exifIfd, Preview);
  }
  return Capped(total, k40MiB, k30MiB);
}

namespace {

// Each key is a magic read as a big-endian number: 0x4949524F is "IIRO". The four keys match the
// four cases of IsHeader, and a new magic has to be added there and in both tables.
constexpr SRegistration kOrfRegistrations[] = {{&MakeScanner<COlympusORFScanner>, {0x4D4D4F52, 4}},
                                               {&MakeScanner<COlympusORFScanner>, {0x4949524F, 4}},
                                               {&MakeScanner<COlympusORFScanner>, {0x49495253, 4}},
                                               {&MakeScanner<COlympusORFScanner>, {0x4D4D5352, 4}}};
constexpr SSignature kOrfPatterns[] = {
    {0x4D4D4F52, 4}, {0x4949524F, 4}, {0x49495253, 4}, {0x4D4D5352, 4}};
constexpr const char* kOrfExtensions[] = {"orf"};

}  // namespace

constinit const SFileType kOrfFormat = {ECategory::Photo,  "ORF",        "ORF,\t",
                                        kOrfRegistrations, kOrfPatterns, kOrfExtensions};

}  // namespace ornavel
