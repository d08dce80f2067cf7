// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/IsoMediaScanners.h"

#include <cstring>

#include "platform/ByteReader.h"
#include "scan/formats/IsoSampleCheck.h"

namespace ornavel {
namespace {

// Recognises ISO base-media files by the atom type at byte 4, measures them by walking their atoms
// and tells the variants apart by brand. IsHeader passes through Start, which keeps the first
// atom's size; GetFileSize walks on from that size, so the same scanner object must have seen the
// header first. Validate looks at the header alone and returns non-zero for a brand that fits. The
// tables at the end tie each scanner to its signatures and extension.
bool HasKnownAtomAtStart(SectorHead h, EAtomSet set) {
  return IsKnownAtom(CByteReader(h).Be32(4), set);
}

}  // namespace

// Stores the size even when known is false, so the field belongs to the last header tested. Bytes
// 00 00 00 20 give 32, which puts the second atom at byte 32.
int CIsoMediaScanner::Start(SectorHead h, bool known) {
  FirstAtomSize = CByteReader(h).Be32(0);
  return known;
}

uint64_t CIsoMediaScanner::GetFileSize(const CStorageMedia& source, uint64_t startSector,
                                       SectorHead) {
  CFileWindow window(source, startSector, kWorkBufferSectors, WorkBuffer());
  EItemEnd end = EItemEnd::Complete;
  // The walk gets the concrete format's own header test through Magic and reports in end how it
  // stopped. A size of 0 skips the sample check below, whatever end says.
  const uint64_t size = WalkAtoms(
      window, FirstAtomSize, Atoms(), [this](SectorHead h) { return Magic(h); }, end);
  // Sizes that add up say nothing of what the mdat holds: complete once the samples check. A walk
  // cut by another file's start or the source's end inside mdat may be a file in pieces: the
  // check says where its data stops and lets the rest be sought.
  if (end == EItemEnd::Complete && size != 0)
    MarkCompleteIf(&IsoSamplesWholeAt);
  else if (end == EItemEnd::Cut && size != 0)
    MarkChecked(EItemEnd::Cut, &IsoSamplesWholeAt);
  else
    MarkEnd(end);
  // This is the walk's size: the sample check was only handed over as a function pointer above,
  // and its result does not alter the number returned here.
  return size;
}

// Also serves as Magic. The brand is compared only after ftyp, since in other atoms byte 8 is
// content; three bytes are enough, so "avc1" is turned away.
bool CMovScanner::IsMovHeader(SectorHead h) {
  // An "avc" brand is MPEG-4 material, not QuickTime.
  if (CByteReader(h).Be32(4) == FourCC("ftyp") && std::memcmp(&h[8], "avc", 3) == 0) return false;
  return HasKnownAtomAtStart(h, EAtomSet::QuickTime);
}

// Decides by exclusion: 1 when none of the four brands is found, 0 when one is.
int CMovScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  return FirstBrandText(h, {"mp4", "M4A", "M4B", "M4V"}).empty();
}

bool CMpeg4FamilyScanner::IsIsoHeader(SectorHead h) {
  return HasKnownAtomAtStart(h, EAtomSet::Iso);
}

// Takes avc as well as mp4, the brand IsMovHeader refuses. Any other listed brand, or none, gives
// 0.
int CMP4Scanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  const auto first = FirstBrandText(h, {"3g2", "M4A", "M4B", "M4V", "mp4", "avc"});
  return first == "mp4" || first == "avc";
}

// An empty result gives 0 here, whereas CMovScanner::Validate accepts it.
int CM4VScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  return FirstBrandText(h, {"mp4", "M4A", "M4B", "M4V"}) == "M4V";
}

int CM4AScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  return FirstBrandText(h, {"mp4", "M4B", "M4V", "M4A"}) == "M4A";
}

int CM4BScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  return FirstBrandText(h, {"mp4", "M4A", "M4V", "M4B"}) == "M4B";
}

bool C3GPScanner::Is3gpHeader(SectorHead h) {
  return HasKnownAtomAtStart(h, EAtomSet::ThirdGen);
}

// Compares all four bytes of the major brand and looks no further: "3gp4" passes, while "3gp6"
// gives 0 even if a compatible brand later in the atom would fit.
int C3GPScanner::Validate(const CStorageMedia&, uint64_t, SectorHead h) {
  const uint32_t brand = CByteReader(h).Be32(8);
  return brand == FourCC("3gp2") || brand == FourCC("3gp3") || brand == FourCC("3gp4") ||
         brand == FourCC("3gp5");
}

namespace {

// All six formats register this same signature, so a match does not settle the format; the header
// test and Validate must.
constexpr SRegistration kM4aRegistrations[] = {{&MakeScanner<CM4AScanner>, {0x66747970, 4}}};
constexpr SSignature kM4aPatterns[] = {{0x66747970, 4}};
constexpr const char* kM4aExtensions[] = {"m4a"};
constexpr SRegistration kM4bRegistrations[] = {{&MakeScanner<CM4BScanner>, {0x66747970, 4}}};
constexpr SSignature kM4bPatterns[] = {{0x66747970, 4}};
constexpr const char* kM4bExtensions[] = {"m4b"};
constexpr SRegistration kMp4Registrations[] = {{&MakeScanner<CMP4Scanner>, {0x66747970, 4}}};
constexpr SSignature kMp4Patterns[] = {{0x66747970, 4}};
constexpr const char* kMp4Extensions[] = {"mp4"};
constexpr SRegistration kMovRegistrations[] = {{&MakeScanner<CMovScanner>, {0x66747970, 4}},
                                               {&MakeScanner<CMovScanner>, {0x6D6F6F76, 4}},
                                               {&MakeScanner<CMovScanner>, {0x6D646174, 4}},
                                               {&MakeScanner<CMovScanner>, {0x77696465, 4}},
                                               {&MakeScanner<CMovScanner>, {0x736B6970, 4}}};
// Holds the same five signatures as kMovRegistrations in another order; a new start atom has to go
// into both tables.
constexpr SSignature kMovPatterns[] = {
    {0x6D6F6F76, 4}, {0x6D646174, 4}, {0x77696465, 4}, {0x66747970, 4}, {0x736B6970, 4}};
constexpr const char* kMovExtensions[] = {"mov"};
constexpr SRegistration k3gpRegistrations[] = {{&MakeScanner<C3GPScanner>, {0x66747970, 4}}};
constexpr SSignature k3gpPatterns[] = {{0x66747970, 4}};
constexpr const char* k3gpExtensions[] = {"3gp"};
constexpr SRegistration kM4vRegistrations[] = {{&MakeScanner<CM4VScanner>, {0x66747970, 4}}};
constexpr SSignature kM4vPatterns[] = {{0x66747970, 4}};
constexpr const char* kM4vExtensions[] = {"m4v"};

}  // namespace

// constinit makes the compiler reject an initializer that would need to run at startup, so other
// static initializers can use these objects.
constinit const SFileType kM4aFormat = {ECategory::Audio,  "M4A",        "M4A,\t",
                                        kM4aRegistrations, kM4aPatterns, kM4aExtensions};
constinit const SFileType kM4bFormat = {ECategory::Audio,  "M4B",        "M4B,\t",
                                        kM4bRegistrations, kM4bPatterns, kM4bExtensions};
constinit const SFileType kMp4Format = {ECategory::Video,  "MP4",        "MP4,\t",
                                        kMp4Registrations, kMp4Patterns, kMp4Extensions};
// Only MOV sets the last field; the other five formats leave it at its default.
constinit const SFileType kMovFormat = {
    ECategory::Video, "MOV", "MOV,\t", kMovRegistrations, kMovPatterns, kMovExtensions, true};
constinit const SFileType k3gpFormat = {ECategory::Video,  "3GP",        "3GP,\t",
                                        k3gpRegistrations, k3gpPatterns, k3gpExtensions};
constinit const SFileType kM4vFormat = {ECategory::Video,  "M4V",        "M4V,\t",
                                        kM4vRegistrations, kM4vPatterns, kM4vExtensions};

}  // namespace ornavel
