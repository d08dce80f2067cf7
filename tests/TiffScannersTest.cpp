// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <fstream>

#include "app/ScanRun.h"
#include "scan/ScannerSet.h"
#include "scan/formats/CanonCR2Scanner.h"
#include "scan/formats/DNGScanner.h"
#include "scan/formats/Hasselblad3FRScanner.h"
#include "scan/formats/KodakScanners.h"
#include "scan/formats/NikonScanners.h"
#include "scan/formats/OlympusORFScanner.h"
#include "scan/formats/PanasonicLeicaScanners.h"
#include "scan/formats/PentaxPEFScanner.h"
#include "scan/formats/SonyScanners.h"
#include "scan/formats/TiffScanner.h"
#include "storage/StorageMedia.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

using namespace tiff;

// One IFD entry; a Text is stored behind the IFD and the entry points at it.
struct SEntry {
  uint16_t Tag;
  uint16_t Type;
  uint32_t Count;
  uint32_t Value;
  std::string Text = {};
};

SEntry Ascii(uint16_t tag, std::string text) {
  return {tag, kTypeAscii, 0, 0, std::move(text)};
}
SEntry Long(uint16_t tag, uint32_t value) {
  return {tag, kTypeLong, 1, value};
}

// A TIFF-structured file written entry by entry, in either byte order.
class CTiffFile {
 public:
  explicit CTiffFile(bool bigEndian = false, uint8_t magic = 0x2A, uint32_t ifd0 = 8)
      : BigEndian(bigEndian) {
    Bytes = {uint8_t(bigEndian ? 'M' : 'I'), uint8_t(bigEndian ? 'M' : 'I'), 0, 0};
    Bytes[bigEndian ? 3 : 2] = magic;
    Put32(4, ifd0);
  }
  CTiffFile& Put(size_t at, const std::string& bytes) {
    Grow(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return *this;
  }
  void Put16(size_t at, uint16_t v) {
    Grow(at + 2);
    Bytes[at + (BigEndian ? 0 : 1)] = uint8_t(v >> 8);
    Bytes[at + (BigEndian ? 1 : 0)] = uint8_t(v);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at + (BigEndian ? 0 : 2), uint16_t(v >> 16));
    Put16(at + (BigEndian ? 2 : 0), uint16_t(v));
  }
  CTiffFile& Ifd(uint32_t at, const std::vector<SEntry>& entries, uint32_t next = 0) {
    Put16(at, static_cast<uint16_t>(entries.size()));
    size_t text = at + 2 + entries.size() * 12 + 4;
    for (size_t i = 0; i < entries.size(); ++i) {
      SEntry e = entries[i];
      if (!e.Text.empty()) {
        e.Count = static_cast<uint32_t>(e.Text.size() + 1);
        e.Value = static_cast<uint32_t>(text);
        Put(text, e.Text + '\0');
        text += e.Count;
      }
      const size_t p = at + 2 + i * 12;
      Put16(p, e.Tag);
      Put16(p + 2, e.Type);
      Put32(p + 4, e.Count);
      if (e.Type == kTypeShort && e.Count == 1)
        Put16(p + 8, static_cast<uint16_t>(e.Value));
      else
        Put32(p + 8, e.Value);
    }
    Put32(at + 2 + entries.size() * 12, next);
    return *this;
  }
  std::vector<uint8_t> Bytes;

 private:
  void Grow(size_t size) {
    if (Bytes.size() < size) Bytes.resize(size);
  }
  bool BigEndian;
};

struct SResult {
  bool Valid = false;
  uint64_t Size = 0;
  uint64_t PreviewSize = 0;
  uint64_t PreviewSector = 0;
  int PreviewOffset = 0;
  EItemEnd End = EItemEnd::Unknown;
};

// An image opened as a source, closed when it goes.
class CImageSource : public CPhysicalDisk {
 public:
  explicit CImageSource(const fs::path& image) {
    EXPECT_TRUE(Open(image.string(), ESourceKind::ImageFile)) << image;
  }
  ~CImageSource() override { Close(); }
};

// Offers the sector to the scanner the way the scan run does.
SResult Offer(const CStorageMedia& source, CScanner& scanner, uint64_t sector) {
  uint8_t head[512] = {};
  source.ReadSectors(head, 512, sector);
  const SMeasurement measured = MeasureWith(scanner, source, sector, head);
  const SFoundItem& item = measured.Item;
  return {measured.Verdict == EVerdict::Accepted,
          item.Size,
          item.Preview.Size,
          item.Preview.Sector,
          item.Preview.Offset,
          item.End};
}

template <typename Scanner>
SResult OfferTo(const fs::path& image, uint64_t sector) {
  const CImageSource source(image);
  Scanner scanner;
  return Offer(source, scanner, sector);
}

// The scanners under each key, in the order the scan tries them with every type selected.
using CMake = CScannerFactory;
const std::vector<CMake> kTiffKeyOrder = {
    kPefFormat.Registrations[0].Create, kDngFormat.Registrations[0].Create,
    kK25Format.Registrations[0].Create, kKdcFormat.Registrations[0].Create,
    kDcrFormat.Registrations[0].Create, k3frFormat.Registrations[0].Create,
    kArwFormat.Registrations[0].Create, kNrwFormat.Registrations[0].Create,
    kNefFormat.Registrations[0].Create, kSr2Format.Registrations[0].Create,
    kSrfFormat.Registrations[0].Create, kCr2Format.Registrations[0].Create,
    kTiffFormat.Registrations[0].Create};
const std::vector<CMake> kRawKeyOrder = {kRawFormat.Registrations[0].Create,
                                         kRawFormat.Registrations[2].Create};
const std::vector<CMake> kOrfKeyOrder = {kOrfFormat.Registrations[0].Create};

struct SClaim {
  std::string Extension;  // "" when nobody claims the file
  SResult Result;
};

SClaim Claim(const fs::path& image, uint64_t sector) {
  const CImageSource source(image);
  std::vector<uint8_t> first(512);
  source.ReadSectors(first.data(), 512, sector);
  const auto& order = (first[2] == 0x55 || first[3] == 0x55)   ? kRawKeyOrder
                      : (first[2] == 0x2A || first[3] == 0x2A) ? kTiffKeyOrder
                                                               : kOrfKeyOrder;
  SClaim claim;
  for (CMake make : order) {
    auto scanner = make();
    claim.Result = Offer(source, *scanner, sector);
    if (claim.Result.Valid) {
      claim.Extension = scanner->GetExtension();
      break;
    }
  }
  return claim;
}

// Every member with the TIFF keys that accepts the file, by extension.
std::vector<std::string> Accepting(const fs::path& image, uint64_t sector) {
  const CImageSource source(image);
  std::vector<std::string> accepting;
  for (CMake make : kTiffKeyOrder) {
    auto scanner = make();
    if (Offer(source, *scanner, sector).Valid) accepting.push_back(scanner->GetExtension());
  }
  return accepting;
}

class TiffScanners : public ::testing::Test {
 protected:
  // Places the file at sector 5 of an image with room behind it.
  fs::path Image(const std::vector<uint8_t>& file, uint64_t extraSectors = 64) {
    CImageBuilder(5 + file.size() / 512 + extraSectors).Noise(0, 5, 9).Put(5, file).Save(Path());
    return Path();
  }
  fs::path Path() const { return Dir.Path / "disk.img"; }
  CTempDir Dir;
};

// A CR2: "CR" after the header, IFD0 at 16 with its JPEG strip, raw strip in IFD3.
CTiffFile Cr2(const std::string& make, uint32_t rawOffset, uint32_t rawLength, bool crMark = true) {
  CTiffFile file(false, 0x2A, 16);
  if (crMark) file.Put(8, std::string("CR\x02\0", 4));
  file.Ifd(16,
           {Ascii(kTagMake, make), Long(kTagStripOffsets, 0x2000),
            Long(kTagStripByteCounts, 0x1000)},
           0x200)
      .Ifd(0x200, {Long(kTagJpegOffset, 0x3000), Long(kTagJpegLength, 0x100)}, 0x300)
      .Ifd(0x300, {Long(kTagStripOffsets, 0x3100), Long(kTagStripByteCounts, 0x80)}, 0x400)
      .Ifd(0x400, {Long(kTagStripOffsets, rawOffset), Long(kTagStripByteCounts, rawLength)});
  return file;
}

TEST_F(TiffScanners, Cr2MeasuresItsRawStripAndListsTheIfd0JpegAsPreview) {
  const SResult cr2 = OfferTo<CCanonCR2Scanner>(Image(Cr2("Canon", 0x10000, 0x1000000).Bytes), 5);
  ASSERT_TRUE(cr2.Valid);
  EXPECT_EQ(cr2.Size, 0x1010001u);
  EXPECT_EQ(cr2.PreviewSector, 5u + 0x2000 / 512);
  EXPECT_EQ(cr2.PreviewOffset, 0);
  EXPECT_EQ(cr2.PreviewSize, 0x1000u);

  struct {
    uint32_t Length;
    uint64_t Size;
  } cases[] = {{uint32_t(k40MiB - 0x10000), k40MiB + 1}, {uint32_t(k40MiB - 0x10000 + 1), k30MiB}};
  for (const auto& c : cases)
    EXPECT_EQ(OfferTo<CCanonCR2Scanner>(Image(Cr2("Canon", 0x10000, c.Length).Bytes), 5).Size,
              c.Size)
        << c.Length;
}

TEST_F(TiffScanners, CameraFilesWholeOnTheSourceEndWhereTheirStructureEnds) {
  // The raw data lies on the source, behind the other structures: each member's file ends with
  // it (the rules would add a byte for CR2 and take 10 MiB off for 3FR).
  const uint32_t rawEnd = 0x10000 + 0x20000;
  const SResult cr2 =
      OfferTo<CCanonCR2Scanner>(Image(Cr2("Canon", 0x10000, 0x20000).Bytes, 512), 5);
  EXPECT_EQ(cr2.Size, rawEnd);
  EXPECT_EQ(cr2.End, EItemEnd::Complete);

  const auto fr3 =
      CTiffFile()
          .Ifd(8, {Ascii(kTagMake, "Hasselblad"), Long(kTagStripOffsets, 0x800),
                   Long(kTagStripByteCounts, 0x400), Long(kTagSubIfds, 0x200)})
          .Ifd(0x200, {Long(kTagStripOffsets, 0x1000), Long(kTagStripByteCounts, rawEnd - 0x1000)})
          .Bytes;
  const SResult hasselblad = OfferTo<CHasselblad3FRScanner>(Image(fr3, 512), 5);
  EXPECT_EQ(hasselblad.Size, rawEnd);
  EXPECT_EQ(hasselblad.End, EItemEnd::Complete);

  // A raw SubIFD that does not read (0xFFFF entries) lies past a break: the file is cut there.
  auto broken = fr3;
  broken[0x200] = 0xFF;
  broken[0x201] = 0xFF;
  const SResult cut = OfferTo<CHasselblad3FRScanner>(Image(broken, 512), 5);
  EXPECT_EQ(cut.Size, 0x200u);
  EXPECT_EQ(cut.End, EItemEnd::Cut);
}

TEST_F(TiffScanners, CrMarkSeparatesCr2FromGenericTiff) {
  struct {
    const char* Make;
    bool CrMark;
    std::vector<std::string> Accepting;
  } cases[] = {{"Canon", true, {"CR2"}},
               {"CANON", true, {"CR2"}},
               {"Nikon", true, {}},
               {"Canon", false, {"TIF"}}};
  for (const auto& c : cases)
    EXPECT_EQ(Accepting(Image(Cr2(c.Make, 0x10000, 0x100, c.CrMark).Bytes), 5), c.Accepting)
        << c.Make << " " << c.CrMark;
}

TEST_F(TiffScanners, TwoDngTagsAsBytesOrTextMakeADngForTheDngScannerAlone) {
  auto file = [](std::vector<SEntry> dngTags) {
    std::vector<SEntry> entries = {Ascii(kTagMake, "Canon"), Long(kTagStripOffsets, 0x400),
                                   Long(kTagStripByteCounts, 0x100)};
    entries.insert(entries.end(), dngTags.begin(), dngTags.end());
    return CTiffFile().Ifd(8, entries).Bytes;
  };
  const SEntry version{kTagDngVersion, kTypeByte, 4, 0x00000401};
  const SEntry backward{kTagDngBackwardVersion, kTypeByte, 4, 0x00000101};
  const SEntry versionAsLong{kTagDngVersion, kTypeLong, 1, 0x00000401};
  const SEntry model = Ascii(kTagUniqueCameraModel, "Canon EOS");
  struct {
    std::vector<SEntry> Tags;
    std::vector<std::string> Accepting;
  } cases[] = {{{version, model}, {"DNG"}},
               {{backward, model}, {"DNG"}},
               {{version}, {"TIF"}},
               {{versionAsLong, model}, {"TIF"}}};
  for (const auto& c : cases)
    EXPECT_EQ(Accepting(Image(file(c.Tags)), 5), c.Accepting);

  // The raw image kept in IFD0 (no SubIFDs) is measured there.
  EXPECT_EQ(OfferTo<CDNGScanner>(Image(file({version, model})), 5).Size, 0x500u);
}

TEST_F(TiffScanners, IfdWithMoreThanAHundredEntriesIsRefused) {
  for (size_t count : {100u, 101u}) {
    std::vector<SEntry> entries = {Long(kTagStripOffsets, 0x2000), Long(kTagStripByteCounts, 0x10)};
    while (entries.size() < count)
      entries.push_back({uint16_t(40000 + entries.size()), 1, 1, 0});
    const auto image = Image(CTiffFile().Ifd(8, entries).Bytes);
    EXPECT_EQ(OfferTo<CTiffScanner>(image, 5).Valid, count == 100) << count;
  }
}

TEST_F(TiffScanners, Ifd0OffsetRangeOfTheCameraMembers) {
  // Written sparsely: IFD0 may lie 35 MiB into the file.
  auto write = [this](uint32_t ifd0) {
    CTiffFile file(false, 0x2A, ifd0);
    file.Put(8, "CR");
    file.Bytes.resize(512);
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.Bytes.data()), 512);
    CTiffFile ifd(false);
    ifd.Ifd(ifd0, {Ascii(kTagMake, "Canon"), Long(kTagStripOffsets, 0x400),
                   Long(kTagStripByteCounts, 0x10)});
    out.seekp(ifd0);
    out.write(reinterpret_cast<const char*>(ifd.Bytes.data() + ifd0),
              static_cast<std::streamsize>(ifd.Bytes.size() - ifd0));
    out.seekp(ifd0 + 4096);
    out.put(0);
  };
  struct {
    uint32_t Ifd0;
    bool Cr2Valid;
  } cases[] = {{7, false}, {16, true}, {36'700'160, true}, {36'700'161, false}};
  for (const auto& c : cases) {
    write(c.Ifd0);
    const SResult cr2 = OfferTo<CCanonCR2Scanner>(Path(), 0);
    EXPECT_EQ(cr2.Valid, c.Cr2Valid) << c.Ifd0;
    // IFD0 beyond the first 62 sectors is not followed: five sectors are answered.
    if (c.Ifd0 > 62 * 512 && cr2.Valid) {
      EXPECT_EQ(cr2.Size, 5u * 512);
    }
  }
  write(7);
  EXPECT_TRUE(Accepting(Path(), 0).empty());
}

TEST_F(TiffScanners, GenericTiffEndsWhereItsStructureEnds) {
  // Each IFD's strip ends at the given offset. A chain read whole measures its largest end; one
  // that breaks (the last IFD's link leads to a run of 0xFFFF entries at 0x800) is cut where the
  // IFD that does not read begins.
  auto chain = [](std::vector<uint32_t> ends, bool broken) {
    CTiffFile file;
    for (size_t i = 0; i < ends.size(); ++i) {
      const uint32_t at = 8 + uint32_t(i) * 0x40;
      const bool last = i + 1 == ends.size();
      file.Ifd(at, {Long(kTagStripOffsets, ends[i] - 0x100), Long(kTagStripByteCounts, 0x100)},
               !last    ? at + 0x40
               : broken ? 0x800
                        : 0);
    }
    if (broken) file.Put(0x800, std::string(2, '\xFF'));
    file.Put(*std::max_element(ends.begin(), ends.end()) - 1, std::string(1, '\0'));  // the strips
    return file.Bytes;
  };
  struct {
    std::vector<uint32_t> Ends;
    bool Broken;
    uint64_t Size;
    EItemEnd End;
  } cases[] = {
      {{0x1100, 0x5100, 0x2100, 0x3100}, false, 0x5100, EItemEnd::Complete},
      {{0x1100, 0x2100, 0x1100, 0x1100, 0x6100, 0x9100, 0xA100}, false, 0xA100, EItemEnd::Complete},
      {{0x1100, 0x5100, 0x2100, 0x3100}, true, 0x800, EItemEnd::Cut},
      {{0x1100, 0x2100, 0x1100, 0x1100, 0x6100, 0x9100, 0xA100}, true, 0x800, EItemEnd::Cut},
  };
  for (const auto& c : cases) {
    const SResult r = OfferTo<CTiffScanner>(Image(chain(c.Ends, c.Broken)), 5);
    EXPECT_EQ(r.Size, c.Size) << c.Ends.size() << " IFDs, broken " << c.Broken;
    EXPECT_EQ(r.End, c.End) << c.Ends.size() << " IFDs, broken " << c.Broken;
  }
}

TEST_F(TiffScanners, GenericTiffMeasuresImageMagickFilesExactly) {
  // Strips or tiles, one IFD or a chain: each ends where its structure ends.
  for (const char* name : {"strips-le.tif", "strip-be.tif", "three-pages.tif", "tiled-lzw.tif"}) {
    const auto bytes = Fixture(std::string("tiff/") + name);
    const SClaim claim = Claim(Image(bytes), 5);
    EXPECT_EQ(claim.Extension, "TIF") << name;
    EXPECT_EQ(claim.Result.Size, bytes.size()) << name;
    EXPECT_EQ(claim.Result.End, EItemEnd::Complete) << name;
    EXPECT_EQ(claim.Result.PreviewSize, 0u) << name;
  }
}

TEST_F(TiffScanners, CanonTiffReachesTheEndOfItsMakerNoteJpeg) {
  const auto jpeg = Fixture("jpeg/small.jpg");
  auto file = [&](const char* make) {
    CTiffFile tiff;
    tiff.Ifd(8, {Ascii(kTagMake, make), Long(kTagStripOffsets, 0x400),
                 Long(kTagStripByteCounts, 0x10), Long(kTagExifIfd, 0x100)})
        .Ifd(0x100, {{kTagMakerNote, kTypeUndefined, 0x40, 0x200}})
        .Ifd(0x200, {Long(0x0081, 0x1000)});
    tiff.Put(0x1000, std::string(jpeg.begin(), jpeg.end()));
    return tiff.Bytes;
  };
  EXPECT_EQ(OfferTo<CTiffScanner>(Image(file("Canon")), 5).Size, 0x1000 + jpeg.size());
  // Other makers' files end with their strip: the maker note is no IFD to follow.
  EXPECT_EQ(OfferTo<CTiffScanner>(Image(file("Kodak")), 5).Size, 0x410u);
}

TEST_F(TiffScanners, PentaxRefusesCaptureOneConversions) {
  auto pef = [](const std::string& software) {
    CTiffFile file(true);
    file.Ifd(8,
             {Ascii(kTagMake, "PENTAX Corporation"), Long(kTagStripOffsets, 0x1000),
              Long(kTagStripByteCounts, 0x20000), Ascii(kTagSoftware, software)},
             0x100)
        .Ifd(0x100, {Long(kTagStripOffsets, 0x800), Long(kTagStripByteCounts, 0x10)}, 0x200)
        .Ifd(0x200, {Long(kTagJpegOffset, 0x30000), Long(kTagJpegLength, 0x8000)});
    return file.Bytes;
  };
  EXPECT_FALSE(OfferTo<CPentaxPEFScanner>(Image(pef("Capture One 4 Windows")), 5).Valid);
  EXPECT_FALSE(OfferTo<CPentaxPEFScanner>(Image(pef("Capture One 4 Wizard")), 5).Valid);
  const SResult accepted = OfferTo<CPentaxPEFScanner>(Image(pef("Capture One 4 Mac")), 5);
  ASSERT_TRUE(accepted.Valid);
  EXPECT_EQ(accepted.Size, 0x21000u + 0x8000 + 512);
  EXPECT_EQ(accepted.PreviewSector, 5u + 0x30000 / 512);
  EXPECT_EQ(accepted.PreviewSize, 0x8000u);
}

TEST_F(TiffScanners, SonyMembersAreToldApartByMakeAndModel) {
  auto sony = [](const char* make, const char* model, bool subIfds) {
    std::vector<SEntry> entries = {Ascii(kTagMake, make), Ascii(kTagModel, model)};
    if (subIfds) entries.push_back(Long(kTagSubIfds, 0x400));
    entries.push_back(Long(kTagJpegOffset, 0x1000));
    entries.push_back(Long(kTagJpegLength, 0x800));
    CTiffFile file;
    file.Ifd(8, entries, 0x200)
        .Ifd(0x200, {Long(kTagJpegOffset, 0x1800), Long(kTagJpegLength, 0x100)})
        .Ifd(0x400, {Long(kTagStripOffsets, 0x2000), Long(kTagStripByteCounts, 0x40000)});
    return file.Bytes;
  };
  struct {
    const char* Make;
    const char* Model;
    bool SubIfds;
    std::vector<std::string> Accepting;
  } cases[] = {
      {"SONY", "DSLR-A700", true, {"ARW"}},        {"SONY", "DSLR-A700", false, {}},
      {"Sony", "DSLR-A100", true, {"ARW", "SRF"}}, {"Sony", "NEX-5", true, {"SR2", "SRF"}},
      {"SONY", "ILCE-7", true, {"SR2", "SRF"}},    {"Sony", "NEX-5", false, {"SRF"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Accepting(Image(sony(c.Make, c.Model, c.SubIfds)), 5), c.Accepting)
        << c.Make << " " << c.Model << " " << c.SubIfds;

  const SResult arw = OfferTo<CSonyARWScanner>(Image(sony("SONY", "DSLR-A700", true)), 5);
  EXPECT_EQ(arw.Size, 0x42000u);
  EXPECT_EQ(arw.PreviewSector, 5u + 0x1000 / 512);
  EXPECT_EQ(arw.PreviewSize, 0x800u);
}

TEST_F(TiffScanners, PanasonicDmcL10HasAFixedSize) {
  auto rw = [](const char* model) {
    return CTiffFile(false, 0x55, 24)
        .Ifd(24, {{kTagPanasonicJpeg, kTypeUndefined, 0x100, 0x800},
                  Ascii(kTagMake, "Panasonic"),
                  Ascii(kTagModel, model),
                  Long(kTagStripOffsets, 0x1000),
                  Long(kTagStripByteCounts, 0x100000)})
        .Bytes;
  };
  EXPECT_EQ(OfferTo<CPansonicRAWScanner>(Image(rw("DMC-L10")), 5).Size, 12'390'304u);
  const SResult lx3 = OfferTo<CPansonicRAWScanner>(Image(rw("DMC-LX3")), 5);
  EXPECT_EQ(lx3.Size, 0x101000u);
  EXPECT_EQ(lx3.PreviewSector, 5u + 0x800 / 512);
  EXPECT_EQ(lx3.PreviewSize, 2 * kMiB);
  EXPECT_FALSE(OfferTo<CLeicaRAWScanner>(Image(rw("DMC-LX3")), 5).Valid);
}

TEST_F(TiffScanners, HasselbladSizesAndALargePreviewThatTheScanDoesNotList) {
  auto fr3 = [](uint64_t rawEnd) {
    return CTiffFile()
        .Ifd(8, {Ascii(kTagMake, "Hasselblad"), Long(kTagStripOffsets, 0x800),
                 Long(kTagStripByteCounts, 5 * kMiB), Long(kTagSubIfds, 0x200)})
        .Ifd(0x200,
             {Long(kTagStripOffsets, 0x1000), Long(kTagStripByteCounts, uint32_t(rawEnd - 0x1000))})
        .Bytes;
  };
  struct {
    uint64_t RawEnd;
    uint64_t Size;
  } cases[] = {{9 * kMiB, k60MiB}, {15 * kMiB, 5 * kMiB}, {70 * kMiB, k60MiB}, {71 * kMiB, k60MiB}};
  for (const auto& c : cases) {
    CHasselblad3FRScanner scanner;
    const SResult result = Offer(CImageSource(Image(fr3(c.RawEnd))), scanner, 5);
    EXPECT_EQ(result.Size, c.Size) << c.RawEnd;
    // Reported, but above the largest preview the scan lists.
    EXPECT_EQ(result.PreviewSize, 5 * kMiB);
    EXPECT_GT(result.PreviewSize, kPreviewLimit);
    EXPECT_EQ(scanner.GetPreviewExtension(), "tif");
  }
}

TEST_F(TiffScanners, NikonQualityTextSeparatesNefFromNrw) {
  REQUIRE_SHARED_CAMERA_SAMPLE("nef/exiftool-Nikon.nef");
  auto bytes = ReadFile(SharedCameraSamples() / "nef/exiftool-Nikon.nef");
  EXPECT_EQ(Claim(Image(bytes), 5).Extension, "NEF");
  const std::string quality = "RAW    ";
  auto at = std::search(bytes.begin(), bytes.end(), quality.begin(), quality.end());
  ASSERT_NE(at, bytes.end());
  std::copy_n("NRW", 3, at);
  EXPECT_EQ(Claim(Image(bytes), 5).Extension, "NRW");
  std::copy_n("JPG", 3, at);
  EXPECT_EQ(Claim(Image(bytes), 5).Extension, "TIF");
}

// Which member claims a real sample, and what its own structure measures.
struct SCameraSample {
  const char* File;
  const char* Claimed;
  uint64_t Size;
  uint64_t PreviewOffset;  // file offset of the preview
  uint64_t PreviewSize;
  bool Complete = false;  // the size is where the whole structure ends
  bool Cut = false;       // the structure runs into bytes that are not the file's
};

class CameraSamples : public TiffScanners {
 protected:
  void ExpectClaims(const fs::path& folder, const std::vector<SCameraSample>& cases) {
    for (const auto& c : cases) {
      const auto bytes = ReadFile(folder / c.File);
      ASSERT_FALSE(bytes.empty()) << folder / c.File;
      const SClaim claim = Claim(Image(bytes, 2048), 5);
      EXPECT_EQ(claim.Extension, c.Claimed) << c.File;
      EXPECT_EQ(claim.Result.Size, c.Size) << c.File;
      // A size read off the whole structure is complete; a rule's size is an estimate.
      if (c.Size != 0) {
        EXPECT_EQ(claim.Result.End, c.Complete ? EItemEnd::Complete
                                    : c.Cut    ? EItemEnd::Cut
                                               : EItemEnd::Estimated)
            << c.File;
      }
      EXPECT_EQ(claim.Result.PreviewSize, c.PreviewSize) << c.File;
      if (c.PreviewSize) {
        EXPECT_EQ(claim.Result.PreviewSector, 5 + c.PreviewOffset / 512) << c.File;
        EXPECT_EQ(uint64_t(claim.Result.PreviewOffset), c.PreviewOffset % 512) << c.File;
      }
    }
  }
};

TEST_F(CameraSamples, ShippedSamplesAreClaimedAndMeasured) {
  ExpectClaims(
      FixturePath("raw"),
      {
          {"cr2/imagemeta-CR2.exif.cr2", "CR2", 1232136 + 19627632 + 1, 42308, 296899},
          // Model "SLT-A55V"/"ZV-E10" is not a "DSLR": SR2 claims; preview from the
          // JPEG tags.
          {"arw/imagemeta-ARW.exif.arw", "SR2", 1310720 + 16163840, 163891, 1129868},
          // Cut short at 100,000 bytes: the rule's IFD lies past them, so the structure is cut
          // where the first IFD that does not read begins.
          {"arw/filetype-fixture-sony-zv-e10.arw", "SR2", 116362, 118946, 635631, false, true},
          {"nef/imagemeta-NEF.exif.nef", "NEF", 3477504 + 25365397, 1189376, 2287892},
          {"nef/filetype-fixture.nef", "", 0, 0, 0},
          {"nef/filetype-fixture2.nef", "TIF", 205436 + 2048, 0, 0},
          // SubIFD[0] is only a reduced image: the raw strip is IFD0's (ending at
          // 27426038), and the preview of SubIFD[1] lies behind it.
          {"dng/filetype-fixture-Leica-M10.dng", "DNG", 27426038 + 395347, 27426304, 395347},
          // The raw strip of IFD0 ends exactly at the end of the file.
          {"dng/tinydng-colorchart.dng", "DNG", 3906864, 0, 0, true},
          {"panasonic-raw/filetype-fixture.rw2", "", 0, 0, 0},
          {"orf/filetype-fixture.orf", "", 0, 0, 0},
      });
}

TEST_F(CameraSamples, SharedSamplesAreClaimedAndMeasured) {
  REQUIRE_SHARED_CAMERA_SAMPLE("cr2/exiftool-CanonRaw.cr2");
  ExpectClaims(SharedCameraSamples(),
               {
                   // The structure ends with IFD0's strip, the preview; the 18 bytes after it
                   // ("Non-TIFF data test") belong to nothing the IFDs describe.
                   {"cr2/exiftool-CanonRaw.cr2", "CR2", 8706, 8680, 26, true},
                   // The raw is SubIFD[1]; the reduced-resolution SubIFD[0] is the JPEG preview.
                   // The file ends with the maker note's preview.
                   {"nef/exiftool-Nikon.nef", "NEF", 6188, 1120, 29, true},
                   // Raw tiles of SubIFD[0], then the preview of SubIFD[1], which ends the file.
                   {"dng/exiftool-DNG.dng", "DNG", 13662, 12780, 26, true},
                   // StripOffsets is a 0xFFFFFFFF placeholder: past 40 MiB, so 30 MiB.
                   {"panasonic-raw/exiftool-Panasonic.rw2", "RAW", k30MiB, 1536, 2 * kMiB},
               });
}

}  // namespace
}  // namespace ornavel::test
