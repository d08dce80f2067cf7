/*
 * Fills a caller's table with one factory for each photo scanner class, keyed by the class name as
 * text. MakeScanner is instantiated here for each class, which is why the full header of each one
 * is included.
 */
#include "scan/formats/PhotoScanners.h"

#include "scan/formats/BmpScanner.h"
#include "scan/formats/CanonCRWScanner.h"
#include "scan/formats/FujiRAFScanners.h"
#include "scan/formats/GifScanner.h"
#include "scan/formats/MrwScanner.h"
#include "scan/formats/PngScanner.h"
#include "scan/formats/PsdScanner.h"
#include "scan/formats/X3FScanner.h"

namespace ornavel {

// The keys are plain strings, so renaming a class does not rename its key; both have to be changed
// together.
void AddPhotoScanners(CScannerFactories& factories) {
  factories.emplace("CBMPScanner", &MakeScanner<CBMPScanner>);
  factories.emplace("CPNGScanner", &MakeScanner<CPNGScanner>);
  factories.emplace("CGIFScanner", &MakeScanner<CGIFScanner>);
  factories.emplace("CCanonCRWScanner", &MakeScanner<CCanonCRWScanner>);
  factories.emplace("CMrwScanner", &MakeScanner<CMrwScanner>);
  factories.emplace("CFujiRAFScanners", &MakeScanner<CFujiRAFScanners>);
  factories.emplace("CPsdScanner", &MakeScanner<CPsdScanner>);
  factories.emplace("CX3FScanner", &MakeScanner<CX3FScanner>);
}

}  // namespace ornavel
