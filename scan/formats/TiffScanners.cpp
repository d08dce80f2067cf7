/*
 * Fills a factory table that maps a scanner's class name, as text, to a function that makes one.
 * Only the functions' addresses are stored, so no scanner is constructed here.
 */
#include "scan/formats/TiffScanners.h"

namespace ornavel {

// The keys are plain strings that the compiler does not tie to the template arguments, so renaming
// a class leaves its key unchanged. emplace keeps an entry already present under the same key.
void AddTiffScanners(CScannerFactories& factories) {
  factories.emplace("CTiffScanner", &MakeScanner<CTiffScanner>);
  factories.emplace("CCanonCR2Scanner", &MakeScanner<CCanonCR2Scanner>);
  factories.emplace("CNikonNEFScanner", &MakeScanner<CNikonNEFScanner>);
  factories.emplace("CNikonNRWScanner", &MakeScanner<CNikonNRWScanner>);
  factories.emplace("CSonyARWScanner", &MakeScanner<CSonyARWScanner>);
  factories.emplace("CSonySR2Scanner", &MakeScanner<CSonySR2Scanner>);
  factories.emplace("CSonySRFScanner", &MakeScanner<CSonySRFScanner>);
  factories.emplace("CPentaxPEFScanner", &MakeScanner<CPentaxPEFScanner>);
  factories.emplace("COlympusORFScanner", &MakeScanner<COlympusORFScanner>);
  factories.emplace("CDNGScanner", &MakeScanner<CDNGScanner>);
  factories.emplace("CHasselblad3FRScanner", &MakeScanner<CHasselblad3FRScanner>);
  factories.emplace("CKodakDCRScanner", &MakeScanner<CKodakDCRScanner>);
  factories.emplace("CKodakKDCScanner", &MakeScanner<CKodakKDCScanner>);
  factories.emplace("CKodakDC25Scanner", &MakeScanner<CKodakDC25Scanner>);
  factories.emplace("CLeicaRAWScanner", &MakeScanner<CLeicaRAWScanner>);
  factories.emplace("CPansonicRAWScanner", &MakeScanner<CPansonicRAWScanner>);
}

}  // namespace ornavel
