#include "scan/formats/IsoMediaScanners.h"

#include <cstring>

namespace ornavel {
namespace {

bool HasKnownAtomAtStart(SectorHead h, EAtomSet set) {
  return IsKnownAtom(Be32(&h[4]), set);
}

}  // namespace

int CIsoMediaScanner::Start(SectorHead h, bool known) {
  FirstAtomSize = Be32(h.data());
  return known;
}

uint64_t CIsoMediaScanner::GetFileSize(uint64_t startSector, SectorHead) {
  CSectorWindow window(WorkBuffer(), startSector);
  return WalkAtoms(window, FirstAtomSize, Atoms(), [this](SectorHead h) { return Magic(h); });
}

bool CMovScanner::IsMovHeader(SectorHead h) {
  // An "avc" brand is MPEG-4 material, not QuickTime.
  if (Be32(&h[4]) == FourCC("ftyp") && std::memcmp(&h[8], "avc", 3) == 0) return false;
  return HasKnownAtomAtStart(h, EAtomSet::QuickTime);
}

int CMovScanner::Validate(uint64_t, SectorHead h) {
  return FirstBrandText(h, {"mp4", "M4A", "M4B", "M4V"}).empty();
}

bool CMpeg4FamilyScanner::IsIsoHeader(SectorHead h) {
  return HasKnownAtomAtStart(h, EAtomSet::Iso);
}

int CMP4Scanner::Validate(uint64_t, SectorHead h) {
  const auto first = FirstBrandText(h, {"3g2", "M4A", "M4B", "M4V", "mp4", "avc"});
  return first == "mp4" || first == "avc";
}

int CM4VScanner::Validate(uint64_t, SectorHead h) {
  return FirstBrandText(h, {"mp4", "M4A", "M4B", "M4V"}) == "M4V";
}

int CM4AScanner::Validate(uint64_t, SectorHead h) {
  return FirstBrandText(h, {"mp4", "M4B", "M4V", "M4A"}) == "M4A";
}

int CM4BScanner::Validate(uint64_t, SectorHead h) {
  return FirstBrandText(h, {"mp4", "M4A", "M4V", "M4B"}) == "M4B";
}

bool C3GPScanner::Is3gpHeader(SectorHead h) {
  return HasKnownAtomAtStart(h, EAtomSet::ThirdGen);
}

int C3GPScanner::Validate(uint64_t, SectorHead h) {
  const uint32_t brand = Be32(&h[8]);
  return brand == FourCC("3gp2") || brand == FourCC("3gp3") || brand == FourCC("3gp4") ||
         brand == FourCC("3gp5");
}

}  // namespace ornavel
