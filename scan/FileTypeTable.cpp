// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/FileTypeTable.h"

#include "scan/formats/AiffScanner.h"
#include "scan/formats/AmrScanner.h"
#include "scan/formats/BmpScanner.h"
#include "scan/formats/CanonCR2Scanner.h"
#include "scan/formats/CanonCRWScanner.h"
#include "scan/formats/DNGScanner.h"
#include "scan/formats/FujiRAFScanners.h"
#include "scan/formats/GifScanner.h"
#include "scan/formats/Hasselblad3FRScanner.h"
#include "scan/formats/IsoMediaScanners.h"
#include "scan/formats/JpgScanner.h"
#include "scan/formats/KodakScanners.h"
#include "scan/formats/Mp3Scanner.h"
#include "scan/formats/MpegScanner.h"
#include "scan/formats/MrwScanner.h"
#include "scan/formats/NikonScanners.h"
#include "scan/formats/OlympusORFScanner.h"
#include "scan/formats/PanasonicLeicaScanners.h"
#include "scan/formats/PentaxPEFScanner.h"
#include "scan/formats/PngScanner.h"
#include "scan/formats/PsdScanner.h"
#include "scan/formats/RealScanners.h"
#include "scan/formats/RiffScanners.h"
#include "scan/formats/SonyScanners.h"
#include "scan/formats/TiffScanner.h"
#include "scan/formats/X3FScanner.h"

namespace ornavel {
namespace {

// Turns a list of file-type names into the scanners for a scan. One table of type descriptions is
// the source for lookups and for the full selection. A stored selection is first made into a list
// of display names, then each name is looked up in the table and its type added to the scanner
// set. Lookup compares exactly, case included, and gives null for an unknown name.
const SFileType* FindType(std::string_view displayName) {
  for (const SFileType* type : FileTypeTable())
    if (displayName == type->DisplayName) return type;
  return nullptr;
}

}  // namespace

const std::vector<const SFileType*>& FileTypeTable() {
  // Built on the first call and shared by later ones. The order matters: an empty stored selection
  // takes its names from here in this sequence.
  static const std::vector<const SFileType*> table = {
      &kBmpFormat,
      &kPngFormat,
      &kGifFormat,
      &kJpgFormat,
      &kTiffFormat,
      &kCrwFormat,
      &kCr2Format,
      &kSrfFormat,
      &kSr2Format,
      &kNefFormat,
      &kNrwFormat,
      &kArwFormat,
      &kMrwFormat,
      &kRafFormat,
      &k3frFormat,
      &kDcrFormat,
      &kKdcFormat,
      &kK25Format,
      &kRawFormat,
      &kDngFormat,
      &kPefFormat,
      &kPsdFormat,
      &kX3fFormat,
      &kOrfFormat,
      &kMp3Format,
      &kMidFormat,
      &kWavFormat,
      &kAiffFormat,
      &kM4aFormat,
      &kM4bFormat,
      &kRealMediaAudioFormat,
      &kAmrFormat,
      &kMp4Format,
      &kMpegFormat,
      &kMovFormat,
      &kRealMediaVideoFormat,
      &kAviFormat,
      &k3gpFormat,
      &kM4vFormat,
  };
  return table;
}

const char* CategoryName(ECategory category) {
  switch (category) {
    case ECategory::Photo:
      return "Photo";
    case ECategory::Audio:
      return "Audio";
    case ECategory::Video:
      return "Video";
  }
  // Reached only by a value outside the three enumerators; without a default case, compilers can
  // warn when a new one is not handled.
  return "";
}

CScannerSet BuildScanners(const std::vector<std::string>& selected, CActivityLog& log) {
  CScannerSet scanners;
  // Runs from last to first, so for "A", "B" type B is logged and added before A. Unknown names
  // are passed over without a log line; a name listed twice adds its type twice.
  for (auto name = selected.rbegin(); name != selected.rend(); ++name)
    if (const SFileType* type = FindType(*name)) {
      log.Append(type->LogLabel);
      scanners.AddType(*type);
    }
  return scanners;
}

CScannerSet BuildScannersFromStoredSelection(const std::vector<std::string>& stored,
                                             CActivityLog& log) {
  std::vector<std::string> names;
  // Nothing stored selects every type. A list holding only unknown names is not empty, so it adds
  // none.
  if (stored.empty()) {
    for (const SFileType* type : FileTypeTable())
      names.emplace_back(type->DisplayName);
  } else {
    // The entry "RA" is looked up as "RA, RM"; others pass unchanged.
    for (const std::string& entry : stored)
      names.push_back(entry == "RA" ? std::string("RA, RM") : entry);
  }
  return BuildScanners(names, log);
}

}  // namespace ornavel
