#pragma once
// The supported file types: categories, names, log labels, scanner registrations, patterns and
// the extensions the volume scans accept.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/SignatureTable.h"

namespace ornavel {

enum class ECategory { Photo, Audio, Video };

struct SRegistration {
  const char* ScannerClass;
  SSignature Key;
};

struct SFileType {
  ECategory Category;
  const char* DisplayName;  // the name on the file-type page and in a stored selection
  const char* LogLabel;     // appended to the activity log when the type's scanners are built
  std::vector<SRegistration> Registrations;
  std::vector<SSignature> Patterns;     // appended to the signature table, in order
  std::vector<const char*> Extensions;  // lower case; the volume scans accept both cases
};

// Rows in the order of the file-type page: photo, audio, then video types. "RA, RM" stands under
// both Audio and Video, so there are 39 rows for 38 types.
const std::vector<SFileType>& FileTypeTable();

const char* CategoryName(ECategory category);

// A new instance of the named scanner class; null for a format this build does not carve yet.
std::unique_ptr<CScanner> CreateScanner(std::string_view scannerClass);

// Builds the signature table and the scanner registry from the selected display names (in page
// order; "RA, RM" twice when chosen in both categories), walking them from last to first, and
// appends each built type's log label to the activity log. Returns the number of registrations.
int BuildScanners(const std::vector<std::string>& selected);

// The same from a stored selection, which also holds split extensions ("JPG", "RA"): those build
// nothing except "RA", which builds "RA, RM". An empty list means every type.
int BuildScannersFromStoredSelection(const std::vector<std::string>& stored);

}  // namespace ornavel
