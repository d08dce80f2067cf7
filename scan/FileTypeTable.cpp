#include "scan/FileTypeTable.h"

#include <cstdlib>

#include "log/ActivityLog.h"
#include "scan/formats/AudioVideoScanners.h"
#include "scan/formats/Factories.h"
#include "scan/formats/PhotoScanners.h"
#include "scan/formats/TiffScanners.h"

namespace ornavel {
namespace {

// "FF D8 FF" → the pattern's value and length.
SSignature Hex(std::string_view bytes) {
  SSignature s{0, 0};
  for (size_t i = 0; i < bytes.size(); i += 3) {
    s.Value = (s.Value << 8) | std::strtoul(std::string(bytes.substr(i, 2)).c_str(), nullptr, 16);
    ++s.Length;
  }
  return s;
}

const SSignature kTiffII = Hex("49 49 2A 00");
const SSignature kTiffMM = Hex("4D 4D 00 2A");

// A TIFF-structured type: one registration per byte order.
SFileType Tiff(const char* name, const char* label, const char* scanner, const char* ext) {
  return {ECategory::Photo,   name, label, {{scanner, kTiffII}, {scanner, kTiffMM}},
          {kTiffII, kTiffMM}, {ext}};
}

// A type with one registration whose key is its only pattern.
SFileType Single(ECategory category, const char* name, const char* label, const char* scanner,
                 std::string_view key, std::vector<const char*> ext) {
  SSignature k = Hex(key);
  return {category, name, label, {{scanner, k}}, {k}, std::move(ext)};
}

// Registrations of one class under several keys; the patterns are appended in table order.
std::vector<SRegistration> Under(const char* scanner,
                                 std::initializer_list<std::string_view> keys) {
  std::vector<SRegistration> registrations;
  for (std::string_view key : keys)
    registrations.push_back({scanner, Hex(key)});
  return registrations;
}

std::vector<SSignature> Patterns(std::initializer_list<std::string_view> patterns) {
  std::vector<SSignature> out;
  for (std::string_view p : patterns)
    out.push_back(Hex(p));
  return out;
}

SFileType RealMedia(ECategory category) {
  return {category,
          "RA, RM",
          "RA,RM,\t",
          {{"CRmScanner", Hex("2E 52 4D 46")}, {"CRaScanner", Hex("2E 72 61 FD")}},
          Patterns({"2E 52 4D 46", "2E 72 61 FD"}),
          {"ra", "rm"}};
}

std::vector<SFileType> MakeTable() {
  using enum ECategory;
  return {
      Single(Photo, "BMP", "BMP \t", "CBMPScanner", "42 4D", {"bmp"}),
      Single(Photo, "PNG", "PNG,\t", "CPNGScanner", "89 50 4E 47 0D 0A 1A 0A", {"png"}),
      Single(Photo, "GIF", "GIF,\t", "CGIFScanner", "47 49 46", {"gif"}),
      Single(Photo, "JPG, JPEG", "JPG ,\t", "CJpgScanner", "FF D8 FF", {"jpg", "jpeg"}),
      {Photo,
       "TIF, TIFF",
       "TIF,\t",
       {{"CTiffScanner", kTiffII}, {"CTiffScanner", kTiffMM}},
       {kTiffII, kTiffMM},
       {"tif", "tiff"}},
      {Photo,
       "CRW",
       "CRW,\t",
       Under("CCanonCRWScanner", {"49 49 1A 00", "4D 4D 00 1A"}),
       Patterns({"49 49 1A 00", "4D 4D 00 1A"}),
       {"crw"}},
      Tiff("CR2", "CR2,\t", "CCanonCR2Scanner", "cr2"),
      Tiff("SRF", "SRF,\t", "CSonySRFScanner", "srf"),
      Tiff("SR2", "SR2,\t", "CSonySR2Scanner", "sr2"),
      Tiff("NEF", "NEF,\t", "CNikonNEFScanner", "nef"),
      Tiff("NRW", "NRW,\t", "CNikonNRWScanner", "nrw"),
      Tiff("ARW", "ARW,\t", "CSonyARWScanner", "arw"),
      Single(Photo, "MRW", "MRW,\t", "CMrwScanner", "00 4D 52 4D", {"mrw"}),
      Single(Photo, "RAF", "RAF,\t", "CFujiRAFScanners", "46 55 4A 49", {"raf"}),
      Tiff("3FR", "3FR,\t", "CHasselblad3FRScanner", "3fr"),
      Tiff("DCR", "DCR,\t", "CKodakDCRScanner", "dcr"),
      Tiff("KDC", "KDC,\t", "CKodakKDCScanner", "kdc"),
      Tiff("K25", "K25,\t", "CKodakDC25Scanner", "k25"),
      {Photo,
       "RAW",
       "RAW,\t",
       {{"CPansonicRAWScanner", Hex("4D 4D 00 55")},
        {"CPansonicRAWScanner", Hex("49 49 55 00")},
        {"CLeicaRAWScanner", Hex("4D 4D 00 55")},
        {"CLeicaRAWScanner", Hex("49 49 55 00")}},
       Patterns({"4D 4D 00 55", "49 49 55 00"}),
       {"raw"}},
      Tiff("DNG", "DNG,\t", "CDNGScanner", "dng"),
      Tiff("PEF", "PEF,\t", "CPentaxPEFScanner", "pef"),
      Single(Photo, "PSD", "PSD,\t", "CPsdScanner", "38 42 50 53", {"psd"}),
      Single(Photo, "X3F", "X3F,\t", "CX3FScanner", "46 4F 56 62", {"x3f"}),
      {Photo,
       "ORF",
       "ORF,\t",
       Under("COlympusORFScanner", {"4D 4D 4F 52", "49 49 52 4F", "49 49 52 53", "4D 4D 53 52"}),
       Patterns({"4D 4D 4F 52", "49 49 52 4F", "49 49 52 53", "4D 4D 53 52"}),
       {"orf"}},

      {Audio,
       "MP3",
       "MP3,\t",
       Under("CMP3Scanner", {"FF FB", "49 44 33", "FF FA", "FF E3", "FF F3"}),
       Patterns({"49 44 33", "FF FB", "FF FA", "FF E3", "FF F3"}),
       {"mp3"}},
      {Audio,
       "MID",
       "MID,\t",
       Under("CMIDIScanner", {"52 49 46 46", "4D 54 68 64"}),
       Patterns({"52 49 46 46", "4D 54 68 64"}),
       {"mid", "midi"}},
      Single(Audio, "WAV", "WAV,\t", "CWavScanner", "52 49 46 46", {"wav"}),
      Single(Audio, "AIF, AIFF, AIFC", "AIF,\t", "CAIFFScanner", "46 4F 52 4D",
             {"aif", "aiff", "aifc"}),
      Single(Audio, "M4A", "M4A,\t", "CM4AScanner", "66 74 79 70", {"m4a"}),
      Single(Audio, "M4B", "M4B,\t", "CM4BScanner", "66 74 79 70", {"m4b"}),
      RealMedia(Audio),
      // The 5-byte pattern comes first, so every AMR hit is looked up under it.
      {Audio,
       "AMR",
       "AMR,\t",
       Under("CAmrScanner", {"23 21 41 4D 52 2D 57 42", "23 21 41 4D 52"}),
       Patterns({"23 21 41 4D 52", "23 21 41 4D 52 2D 57 42"}),
       {"amr"}},

      Single(Video, "MP4", "MP4,\t", "CMP4Scanner", "66 74 79 70", {"mp4"}),
      {Video,
       "MPG, MPEG",
       "MPG,\t",
       Under("CMpegScanner", {"00 00 01 BA", "00 00 01 B3"}),
       Patterns({"00 00 01 BA", "00 00 01 B3"}),
       {"mpg", "mpeg"}},
      {Video,
       "MOV",
       "MOV,\t",
       Under("CMovScanner",
             {"66 74 79 70", "6D 6F 6F 76", "6D 64 61 74", "77 69 64 65", "73 6B 69 70"}),
       Patterns({"6D 6F 6F 76", "6D 64 61 74", "77 69 64 65", "66 74 79 70", "73 6B 69 70"}),
       {"mov"}},
      RealMedia(Video),
      Single(Video, "AVI", "AVI,\t", "CAviScanner", "52 49 46 46", {"avi"}),
      Single(Video, "3GP", "3GP,\t", "C3GPScanner", "66 74 79 70", {"3gp"}),
      Single(Video, "M4V", "M4V,\t", "CM4VScanner", "66 74 79 70", {"m4v"}),
  };
}

const SFileType* FindType(std::string_view displayName) {
  for (const SFileType& type : FileTypeTable())
    if (displayName == type.DisplayName) return &type;
  return nullptr;
}

int BuildType(const SFileType& type) {
  ActivityLog().Append(type.LogLabel);
  int registered = 0;
  for (const SRegistration& registration : type.Registrations) {
    if (auto scanner = CreateScanner(registration.ScannerClass)) {
      ScannerRegistry.emplace(registration.Key.Value, std::move(scanner));
      ++registered;
    }
  }
  SignatureTable.Append(type.Patterns);
  return registered;
}

}  // namespace

const std::vector<SFileType>& FileTypeTable() {
  static const std::vector<SFileType> table = MakeTable();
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
  return "";
}

std::unique_ptr<CScanner> CreateScanner(std::string_view scannerClass) {
  static const CScannerFactories factories = [] {
    CScannerFactories all;
    AddJpegScanners(all);
    AddPhotoScanners(all);
    AddTiffScanners(all);
    AddAudioVideoScanners(all);
    return all;
  }();
  auto it = factories.find(scannerClass);
  return it == factories.end() ? nullptr : it->second();
}

int BuildScanners(const std::vector<std::string>& selected) {
  ReleaseScanners();
  int registered = 0;
  for (auto name = selected.rbegin(); name != selected.rend(); ++name)
    if (const SFileType* type = FindType(*name)) registered += BuildType(*type);
  return registered;
}

int BuildScannersFromStoredSelection(const std::vector<std::string>& stored) {
  std::vector<std::string> names;
  if (stored.empty()) {
    for (const SFileType& type : FileTypeTable())
      names.emplace_back(type.DisplayName);
  } else {
    for (const std::string& entry : stored)
      names.push_back(entry == "RA" ? std::string("RA, RM") : entry);
  }
  return BuildScanners(names);
}

}  // namespace ornavel
