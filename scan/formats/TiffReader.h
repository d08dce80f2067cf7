// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading TIFF structures straight from the sectors of a source: byte order, IFDs, value
// arrays, and the measurements the TIFF-structured camera formats share. Every offset is checked
// against the window it indexes; anything that does not fit reads as "not found".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scan/Scanner.h"
#include "scan/formats/FileReader.h"
#include "scan/formats/FileWindow.h"
#include "storage/StorageMedia.h"

namespace ornavel::tiff {

inline constexpr uint64_t kMiB = 1'048'576;
inline constexpr uint64_t k10MiB = 10 * kMiB;
inline constexpr uint64_t k20MiB = 20 * kMiB;
inline constexpr uint64_t k30MiB = 30 * kMiB;
inline constexpr uint64_t k35MiB = 35 * kMiB;
inline constexpr uint64_t k40MiB = 40 * kMiB;
inline constexpr uint64_t k50MiB = 50 * kMiB;
inline constexpr uint64_t k60MiB = 60 * kMiB;
inline constexpr uint64_t k150MiB = 150 * kMiB;
inline constexpr uint64_t k200MiB = 200 * kMiB;

inline constexpr uint32_t kMaxEntries = 100;
inline constexpr uint32_t kFileStartSectors = 63;  // the window a member reads at the file start

enum ETag : uint16_t {
  kTagPanasonicJpeg = 46,
  kTagNewSubfileType = 254,
  kTagMake = 271,
  kTagModel = 272,
  kTagStripOffsets = 273,
  kTagStripByteCounts = 279,
  kTagSoftware = 305,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagSubIfds = 330,
  kTagJpegOffset = 513,
  kTagJpegLength = 514,
  kTagExifIfd = 34665,
  kTagGpsIfd = 34853,
  kTagInteropIfd = 40965,
  kTagIccProfile = 34675,
  kTagMakerNote = 37500,
  kTagDngVersion = 50706,
  kTagDngBackwardVersion = 50707,
  kTagUniqueCameraModel = 50708,
};

enum EType : uint16_t {
  kTypeByte = 1,
  kTypeAscii = 2,
  kTypeShort = 3,
  kTypeLong = 4,
  kTypeUndefined = 7,
  kTypeSLong = 9,
};

struct SIfdEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;     // a SHORT scalar as 16 bits, anything else as the 32-bit field
  uint8_t Field[4] = {};  // the value field as stored, for values kept inside the entry
  bool IsPointer() const { return Type == kTypeLong || Type == kTypeSLong; }
  // Bytes of a SHORT or LONG array; 0 for the other types.
  uint64_t ArrayBytes() const;
};

struct STiffIfd {
  uint32_t Offset = 0;  // file offset of the entry count
  std::vector<SIfdEntry> Entries;
  uint32_t Next = 0;
  const SIfdEntry* Find(uint16_t tag) const;
  // A SubIFDs entry of type LONG or SLONG.
  const SIfdEntry* SubIfds() const;
};

// The embedded preview found while measuring: absolute start sector, offset in it, size.
struct SPreviewRecord {
  uint64_t Sector = 0;
  uint32_t Offset = 0;
  uint64_t Size = 0;
  bool Reduced = false;  // a reduced-resolution IFD (NewSubfileType 1) was seen
};

// How an IFD extent walk differs between members.
struct SExtentRules {
  bool JpegTags = false;           // also consider 513/514 (Nikon)
  bool IgnoreSubfileType = false;  // 254 plays no part (Kodak DCR, strip-only walks)
  bool SumAll = false;             // add every value instead of stopping after two
  bool DngByteCounts = false;      // byte-count arrays get the TIFF correction
};

class CTiffReader {
 public:
  // Takes the byte order and IFD0 offset from the file's first bytes; false when the source's
  // sector size is unusable.
  bool Begin(const CStorageMedia& source, uint64_t fileStart, SectorHead head);

  // A number in the file's byte order at offset at of bytes; 0 when it does not fit.
  uint16_t U16(std::span<const uint8_t> bytes, size_t at = 0) const;
  uint32_t U32(std::span<const uint8_t> bytes, size_t at = 0) const;

  // A window of `sectors` sectors over the file: what lies at an offset is read from the sector
  // holding it to the window's end.
  CFileWindow Window(uint32_t sectors) const {
    return CFileWindow(File->Source(), File->StartSector(), sectors);
  }

  // The IFD at a file offset; empty when unreadable, over 100 entries or not inside the window.
  std::optional<STiffIfd> ReadIfd(uint64_t offset, uint32_t sectors = 5) const;
  // The IFD held in bytes (a window at its offset).
  std::optional<STiffIfd> ParseIfd(std::span<const uint8_t> bytes, uint32_t offset) const;

  // The first `length` bytes of a string value, cut at its first NUL.
  std::string String(const SIfdEntry& entry, size_t length) const;
  // The last element of a SHORT/LONG array; empty when unreadable.
  std::optional<uint32_t> LastElement(const SIfdEntry& entry) const;
  // Whether the source has room for reading an array of that many bytes from the file start.
  bool RoomForArray(uint64_t arrayBytes) const;

  uint64_t SectorOf(uint64_t offset) const { return Start + offset / SectorSize; }
  void SetPreview(SPreviewRecord& preview, uint64_t offset) const;

  std::optional<CFileReader> File;
  bool BigEndian = false;
  uint32_t SectorSize = 512;
  uint64_t Start = 0;
  uint32_t Ifd0Offset = 0;
};

// The first two strip/tile/JPEG values of an IFD as preview start and size; answers the size.
enum class EPreviewTags { Any, SonyJpeg, SonyJpegOrStrips };
uint64_t PreviewFromTags(const CTiffReader& tiff, const STiffIfd& ifd, SPreviewRecord& preview,
                         EPreviewTags which = EPreviewTags::Any);

// The end of an IFD's image data as a file offset (or a preview size in a reduced-resolution
// IFD); 30 MiB when a value array cannot be read from the source.
uint64_t IfdExtent(const CTiffReader& tiff, const STiffIfd& ifd, SPreviewRecord& preview,
                   SExtentRules rules = {});

// The generic TIFF extent of one IFD (Canon files also measure their maker-note JPEG).
uint64_t TiffExtent(const CTiffReader& tiff, const STiffIfd& ifd, bool canonMake);

// How far the structure reachable from IFD0 reads: the end of the parts that read, and the
// offset of the first part (an IFD with no entries or of types TIFF does not define, a value array
// that cannot be read) that does not, as past a break in the file; Break 0 when all read. Empty
// when IFD0 itself does not read or the structure is not one TIFF allows.
struct SStructureReach {
  uint64_t End = 0;
  uint64_t Break = 0;
};
std::optional<SStructureReach> StructureReach(const CTiffReader& tiff);

// The end of everything the IFDs reachable from IFD0 occupy: each IFD, its values stored outside
// it, its strips, tiles and JPEG stream, and the IFDs it links to (next, SubIFDs, Exif, GPS,
// interoperability). Empty when a part of that structure cannot be read.
std::optional<uint64_t> StructureEnd(const CTiffReader& tiff);

// Sizes given when IFD0 lies too far into the file to be followed.
uint64_t FallbackA(const CTiffReader& tiff, const STiffIfd& ifd0);
uint64_t FallbackB(const CTiffReader& tiff, const STiffIfd& ifd0);
uint64_t FallbackC(const CTiffReader& tiff, const STiffIfd& ifd0);
// IFD0 within the first `sectors` sectors of the file.
bool Ifd0Near(const CTiffReader& tiff, uint32_t sectors = 62);

// Nikon: the quality text of the maker note behind IFD0's ExifIFD ("RAW" for NEF, "NRW").
bool NikonQualityIs(const CTiffReader& tiff, const STiffIfd& ifd0, const char* quality);
// Olympus: the preview named by the maker note of an EXIF IFD.
void OlympusPreview(const CTiffReader& tiff, const STiffIfd& exif, SPreviewRecord& preview);
// Canon: the end of the JPEG that the maker note (tag 0x0081) of an EXIF IFD points at; 0 when
// none is found.
uint64_t MakerNoteJpegEnd(const CTiffReader& tiff, uint32_t exifOffset);

// Caps a size: at most `limit`, else `fallback`.
inline uint64_t Capped(uint64_t size, uint64_t limit, uint64_t fallback) {
  return size <= limit ? size : fallback;
}

}  // namespace ornavel::tiff
