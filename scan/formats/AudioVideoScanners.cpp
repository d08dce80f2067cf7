/*
 * Registers a maker for each audio and video scanner class under the class's name as text, so that
 * a scanner can be created from a name alone. AddAudioVideoScanners fills the collection its
 * caller passes in and keeps no state of its own.
 */
#include "scan/formats/AudioVideoScanners.h"

#include "scan/formats/AiffScanner.h"
#include "scan/formats/AmrScanner.h"
#include "scan/formats/IsoMediaScanners.h"
#include "scan/formats/Mp3Scanner.h"
#include "scan/formats/MpegScanner.h"
#include "scan/formats/RealScanners.h"
#include "scan/formats/RiffScanners.h"

namespace ornavel {

void AddAudioVideoScanners(CScannerFactories& factories) {
  // The compiler does not compare the text with the class in MakeScanner, so renaming a class must
  // not change its text unless the file-type table changes too.
  factories.emplace("CMP3Scanner", &MakeScanner<CMP3Scanner>);
  factories.emplace("CWavScanner", &MakeScanner<CWavScanner>);
  factories.emplace("CAIFFScanner", &MakeScanner<CAIFFScanner>);
  factories.emplace("CMIDIScanner", &MakeScanner<CMIDIScanner>);
  factories.emplace("CAmrScanner", &MakeScanner<CAmrScanner>);
  factories.emplace("CRaScanner", &MakeScanner<CRaScanner>);
  factories.emplace("CRmScanner", &MakeScanner<CRmScanner>);
  factories.emplace("CAviScanner", &MakeScanner<CAviScanner>);
  factories.emplace("CMovScanner", &MakeScanner<CMovScanner>);
  factories.emplace("CMP4Scanner", &MakeScanner<CMP4Scanner>);
  factories.emplace("CM4VScanner", &MakeScanner<CM4VScanner>);
  factories.emplace("CM4AScanner", &MakeScanner<CM4AScanner>);
  factories.emplace("CM4BScanner", &MakeScanner<CM4BScanner>);
  factories.emplace("C3GPScanner", &MakeScanner<C3GPScanner>);
  factories.emplace("CMpegScanner", &MakeScanner<CMpegScanner>);
}

}  // namespace ornavel
