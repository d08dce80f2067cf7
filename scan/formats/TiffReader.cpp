// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/TiffReader.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteReader.h"
#include "storage/StorageMedia.h"

namespace ornavel::tiff {
namespace {

constexpr uint32_t kLargestSector = 65536;
// Largest distance from the maker note's inner TIFF header at which NikonQualityIs accepts the
// quality text.
constexpr uint32_t kNikonQualityLimit = 0x7C00;
constexpr uint64_t kJpegHeaderLimit = 0x500000;
// The start of scan must be among the first 16 markers after the JPEG's opening one, so at most 15
// header segments are stepped over.
constexpr uint32_t kJpegSegmentLimit = 15;

bool IsStripOrTile(uint16_t tag) {
  return tag == kTagStripOffsets || tag == kTagStripByteCounts || tag == kTagTileOffsets ||
         tag == kTagTileByteCounts;
}
bool IsByteCounts(uint16_t tag) {
  return tag == kTagStripByteCounts || tag == kTagTileByteCounts;
}
bool IsJpegTag(uint16_t tag) {
  return tag == kTagJpegOffset || tag == kTagJpegLength;
}

// Anything but SHORT counts as 4 bytes, so callers first rule out other types by testing
// ArrayBytes() for 0.
uint32_t ElementBytes(const SIfdEntry& entry) {
  return entry.Type == kTypeShort ? 2 : 4;
}

// A byte-count array in a file whose IFD0 sits behind its image data: the data ends where that
// IFD begins, or else where the array itself lies.
uint64_t CorrectedByteCountTotal(const CTiffReader& tiff, const STiffIfd& ifd,
                                 const SIfdEntry& entry, uint64_t total) {
  // total holds what was summed before this array, usually the last strip's offset. At 8000 with
  // IFD0 at 9,000,000 and 20 entries, the result is 9,000,000 + 240 + 6 = 9,000,246, the 6 being
  // the entry count and the next-IFD link.
  if (total < tiff.Ifd0Offset) return uint64_t{tiff.Ifd0Offset} + ifd.Entries.size() * 12 + 6;
  // The start of the array's last element: 10 LONGs at 5000 give 5036. Callers pass arrays of more
  // than one element, so Count - 1 cannot wrap.
  return uint64_t{entry.Value} + uint64_t{entry.Count - 1} * ElementBytes(entry);
}

// Reads the file byte by byte through a 63-sector window.
class CByteCursor {
 public:
  explicit CByteCursor(const CTiffReader& tiff) : Window(tiff.Window(kFileStartSectors)) {}
  // -1 when the window holding the byte cannot be read.
  int At(uint64_t offset) {
    // Bytes come back as 0 to 255, so -1 equals no marker byte and a failed read makes the
    // comparisons in MakerNoteJpegEnd fail by itself.
    const SWindowBytes byte = Window.Bytes(offset, 1);
    return byte.Held() ? byte.Data()[0] : -1;
  }

 private:
  CFileWindow Window;
};

}  // namespace

// The 0 for other types tells callers that the entry is not an array of offsets or lengths. The
// product is taken in 64 bits because Count comes from the file and may be close to 2^32.
uint64_t SIfdEntry::ArrayBytes() const {
  if (Type == kTypeShort) return uint64_t{Count} * 2;
  if (Type == kTypeLong) return uint64_t{Count} * 4;
  return 0;
}

const SIfdEntry* STiffIfd::Find(uint16_t tag) const {
  for (const auto& entry : Entries)
    if (entry.Tag == tag) return &entry;
  return nullptr;
}

// Differs from Find(kTagSubIfds) in skipping an entry whose type is not a pointer, so callers can
// follow Value as an offset.
const SIfdEntry* STiffIfd::SubIfds() const {
  for (const auto& entry : Entries)
    if (entry.Tag == kTagSubIfds && entry.IsPointer()) return &entry;
  return nullptr;
}

bool CTiffReader::Begin(const CStorageMedia& source, uint64_t fileStart, SectorHead head) {
  File.emplace(source, fileStart);
  SectorSize = source.BytesPerSector;
  // Other methods divide by SectorSize, so a reader whose Begin returned false must not be used.
  if (SectorSize < 512 || SectorSize > kLargestSector) return false;
  Start = fileStart;
  // Must be set before the U32 call below, which picks its byte order from it. Anything but "II"
  // is taken as big-endian.
  BigEndian = !(head[0] == 'I' && head[1] == 'I');
  Ifd0Offset = U32(head, 4);
  return true;
}

uint16_t CTiffReader::U16(std::span<const uint8_t> bytes, size_t at) const {
  const CByteReader reader(bytes);
  return BigEndian ? reader.Be16(at) : reader.Le16(at);
}

uint32_t CTiffReader::U32(std::span<const uint8_t> bytes, size_t at) const {
  const CByteReader reader(bytes);
  return BigEndian ? reader.Be32(at) : reader.Le32(at);
}

std::optional<STiffIfd> CTiffReader::ParseIfd(std::span<const uint8_t> bytes,
                                              uint32_t offset) const {
  if (bytes.size() < 2) return std::nullopt;
  const uint32_t count = U16(bytes);
  // An IFD is a 2-byte count, 12 bytes for each entry and a 4-byte link to the next: 10 entries
  // need 126 bytes. Checking the whole length here lets the loop below index without further
  // tests.
  if (count > kMaxEntries || bytes.size() < 2 + size_t{count} * 12 + 4) return std::nullopt;
  STiffIfd ifd;
  ifd.Offset = offset;
  ifd.Entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 2 + size_t{i} * 12;
    SIfdEntry& entry = ifd.Entries[i];
    entry.Tag = U16(bytes, at);
    entry.Type = U16(bytes, at + 2);
    entry.Count = U32(bytes, at + 4);
    // The raw bytes are kept beside Value because short texts and small arrays sit in the field
    // itself, where their order must not be swapped.
    std::memcpy(entry.Field, &bytes[at + 8], 4);
    // A SHORT fills the first two bytes of the field. In a big-endian file 00 05 00 00 is 5, while
    // reading all four bytes would give 327,680.
    entry.Value = entry.Type == kTypeShort ? U16(bytes, at + 8) : U32(bytes, at + 8);
  }
  ifd.Next = U32(bytes, 2 + size_t{count} * 12);
  return ifd;
}

std::optional<STiffIfd> CTiffReader::ReadIfd(uint64_t offset, uint32_t sectors) const {
  // TIFF offsets are 32 bits wide, and the cast below would silently shorten a larger one.
  if (offset > UINT32_MAX) return std::nullopt;
  CFileWindow window = Window(sectors);
  const SWindowBytes ifd = window.Bytes(offset, 1);
  if (!ifd.Held()) return std::nullopt;
  // Only the bytes the window holds are passed on, so an IFD running past them is refused by
  // ParseIfd rather than read in part.
  return ParseIfd(ifd.Bytes, static_cast<uint32_t>(offset));
}

std::string CTiffReader::String(const SIfdEntry& entry, size_t length) const {
  std::string text;
  // Up to 4 characters are stored in the entry, and Value is then no offset. In both cases the
  // text is cut to length and at its first NUL: "SONY" with its NUL has a Count of 5 and is read
  // from Value.
  if (entry.Count <= 4) {
    text.assign(reinterpret_cast<const char*>(entry.Field), 4);
  } else {
    CFileWindow window = Window(2);
    const auto bytes = window.Bytes(entry.Value, 1).Bytes;
    if (bytes.empty()) return {};
    text.assign(reinterpret_cast<const char*>(bytes.data()), std::min(length, bytes.size()));
  }
  text.resize(std::min(length, text.size()));
  return text.substr(0, text.find('\0'));
}

std::optional<uint32_t> CTiffReader::LastElement(const SIfdEntry& entry) const {
  if (entry.ArrayBytes() == 0 || entry.Count == 0) return std::nullopt;
  const uint32_t size = ElementBytes(entry);
  const uint64_t last = uint64_t{entry.Count - 1} * size;
  // Two SHORTs fit the field, and the second lies at byte 2. A LONG fits only alone, so it is read
  // from the start. Larger arrays are read from the file: the last of 100 LONGs at 2000 lies at
  // 2396.
  if (entry.ArrayBytes() <= 4) {  // kept inside the entry
    return size == 2 ? U16(entry.Field, last) : U32(entry.Field);
  }
  CFileWindow window = Window(2);
  const SWindowBytes element = window.Bytes(uint64_t{entry.Value} + last, 1);
  if (!element.Held()) return std::nullopt;
  return size == 2 ? U16(element.Bytes) : U32(element.Bytes);
}

// Tests the array's length against the sectors left, not its position. The 5 sectors are a margin:
// with 512-byte sectors, 10,000 bytes need 19 + 5 = 24.
bool CTiffReader::RoomForArray(uint64_t arrayBytes) const {
  return File->SectorsLeft() >= arrayBytes / SectorSize + 5;
}

// Splits a file offset into a sector and a remainder: with 512-byte sectors, 5000 leaves an Offset
// of 392. Size is left to the caller.
void CTiffReader::SetPreview(SPreviewRecord& preview, uint64_t offset) const {
  preview.Sector = SectorOf(offset);
  preview.Offset = static_cast<uint32_t>(offset % SectorSize);
}

// Takes the first qualifying entry as the preview's position and the second as its size, which
// works because TIFF sorts entries by tag and offset tags have the lower numbers. If only one
// qualifies, the position is already set but 0 is returned and Size stays as it was.
uint64_t PreviewFromTags(const CTiffReader& tiff, const STiffIfd& ifd, SPreviewRecord& preview,
                         EPreviewTags which) {
  auto qualifies = [which](const SIfdEntry& e) {
    const bool sonyJpeg = IsJpegTag(e.Tag) && e.Count == 1 && e.Type == kTypeLong;
    switch (which) {
      case EPreviewTags::Any:
        return IsStripOrTile(e.Tag) || IsJpegTag(e.Tag);
      case EPreviewTags::SonyJpeg:
        return sonyJpeg;
      case EPreviewTags::SonyJpegOrStrips:
        return sonyJpeg ||
               ((e.Tag == kTagStripOffsets || e.Tag == kTagStripByteCounts) && e.Count == 1);
    }
    return false;
  };
  bool started = false;
  for (const auto& entry : ifd.Entries) {
    if (!qualifies(entry)) continue;
    if (!started) {
      tiff.SetPreview(preview, entry.Value);
      started = true;
    } else {
      preview.Size = entry.Value;
      return entry.Value;
    }
  }
  return 0;
}

// By default adds the first two data values, each the last element of its array. Offsets ending in
// 9000 and byte counts ending in 1000 give 10,000, the end of the last strip. For an IFD marked as
// a reduced image, the two values fill preview instead and its size is returned.
uint64_t IfdExtent(const CTiffReader& tiff, const STiffIfd& ifd, SPreviewRecord& preview,
                   SExtentRules rules) {
  if (ifd.Entries.size() > kMaxEntries) return 0;
  uint64_t total = 0;
  uint32_t added = 0;
  bool reduced = false;
  bool previewStarted = false;
  for (const auto& entry : ifd.Entries) {
    const bool subfileType = entry.Tag == kTagNewSubfileType && !rules.IgnoreSubfileType;
    const bool data = IsStripOrTile(entry.Tag) || (rules.JpegTags && IsJpegTag(entry.Tag));
    if (subfileType) {
      if ((entry.Type == kTypeShort || entry.Type == kTypeLong) && entry.Count == 1 &&
          entry.Value == 1) {
        // NewSubfileType has a lower tag number than the strip tags, so in a sorted IFD this is
        // known before the first data value arrives.
        reduced = true;
        preview.Reduced = true;
      }
      continue;
    }
    if (!data || entry.Count == 0) continue;

    uint64_t value = entry.Value;
    if (entry.Count > 1) {
      if (entry.ArrayBytes() == 0) continue;
      // An array too long for the rest of the source cannot be followed, so a fixed size stands
      // in. An array that fits but cannot be read gives 0 instead.
      if (!tiff.RoomForArray(entry.ArrayBytes())) return k30MiB;
      const auto last = tiff.LastElement(entry);
      if (!last) return 0;
      value = *last;
      if (!reduced && rules.DngByteCounts && IsByteCounts(entry.Tag) && tiff.Ifd0Offset > 512) {
        // The corrected value replaces the sum and already is an end position, so the array's last
        // byte count is not added to it.
        total = CorrectedByteCountTotal(tiff, ifd, entry, total);
        if (!rules.SumAll && ++added == 2) return total;
        continue;
      }
    }
    if (reduced) {
      if (!previewStarted) {
        tiff.SetPreview(preview, value);
        previewStarted = true;
      } else {
        preview.Size = value;
        return value;
      }
      continue;
    }
    total += value;
    if (!rules.SumAll && ++added == 2) return total;
  }
  return total;
}

// Sums every strip and tile value plus the Exif IFD's offset, without the stop after two values
// that IfdExtent has. 0 means an array could not be read.
uint64_t TiffExtent(const CTiffReader& tiff, const STiffIfd& ifd, bool canonMake) {
  uint64_t total = 0;
  for (const auto& entry : ifd.Entries) {
    if (!IsStripOrTile(entry.Tag) && entry.Tag != kTagExifIfd) continue;
    if (entry.Count == 1) {
      total += entry.Value;
    } else if (entry.Count > 1 && entry.ArrayBytes() != 0) {
      if (!tiff.RoomForArray(entry.ArrayBytes())) return k30MiB;
      const auto last = tiff.LastElement(entry);
      if (!last) return 0;
      if (IsByteCounts(entry.Tag) && tiff.Ifd0Offset > 512)
        total = CorrectedByteCountTotal(tiff, ifd, entry, total);
      else
        total += *last;
    }
    if (canonMake && entry.Tag == kTagExifIfd) {
      // A JPEG found through the maker note gives a real end position, so it replaces the sum. A
      // result of 0 leaves the sum as it was.
      if (const uint64_t end = MakerNoteJpegEnd(tiff, entry.Value)) total = end;
    }
  }
  return total > k200MiB ? k150MiB : total;
}

namespace {

constexpr uint32_t kMaxStructureIfds = 64;
constexpr uint32_t kMaxDataElements = 1u << 20;  // strips or tiles of one IFD
constexpr uint16_t kTypeIfd = 13;

// Bytes of one value of a TIFF field type; 0 for types this reader does not know.
uint32_t TypeBytes(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case kTypeIfd:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

// An IFD as writers make them: at least one entry, each of a type TIFF defines. Zeros, or the
// bytes of another file, read as an IFD rarely pass.
bool Plausible(const STiffIfd& ifd) {
  return !ifd.Entries.empty() &&
         std::all_of(ifd.Entries.begin(), ifd.Entries.end(), [](const SIfdEntry& entry) {
           return entry.Type >= kTypeByte && entry.Type <= kTypeIfd;
         });
}

bool LinksIfds(const SIfdEntry& entry) {
  const bool pointerType = entry.Type == kTypeLong || entry.Type == kTypeIfd;
  return pointerType && (entry.Tag == kTagSubIfds || entry.Tag == kTagExifIfd ||
                         entry.Tag == kTagGpsIfd || entry.Tag == kTagInteropIfd);
}

// Element i of a SHORT or LONG (or IFD) array, read where the entry keeps it.
std::optional<uint32_t> Element(const CTiffReader& tiff, CFileWindow& window,
                                const SIfdEntry& entry, uint32_t i) {
  const uint32_t size = entry.Type == kTypeShort ? 2 : 4;
  // Arrays of up to 4 bytes lie in the entry: two SHORTs at bytes 0 and 2, or one 4-byte value,
  // for which i can only be 0.
  if (uint64_t{entry.Count} * size <= 4) {
    return size == 2 ? tiff.U16(entry.Field, size_t{i} * 2) : tiff.U32(entry.Field);
  }
  const uint8_t* bytes = window.Bytes(uint64_t{entry.Value} + uint64_t{i} * size, size).Whole();
  if (!bytes) return std::nullopt;
  const std::span<const uint8_t> span(bytes, size);
  return size == 2 ? tiff.U16(span) : tiff.U32(span);
}

// The end of the data an offsets array and its byte-count array describe together; unreadable is
// set when an array's element could not be read.
std::optional<uint64_t> DataEnd(const CTiffReader& tiff, CFileWindow& window,
                                const SIfdEntry& offsets, const SIfdEntry& counts,
                                bool& unreadable) {
  const bool arrays = (offsets.Type == kTypeShort || offsets.Type == kTypeLong) &&
                      (counts.Type == kTypeShort || counts.Type == kTypeLong);
  // Returning without setting unreadable tells StructureReach that the arrays do not describe the
  // data, which ends its walk. An unreadable element only counts as a break.
  if (!arrays || offsets.Count != counts.Count || offsets.Count > kMaxDataElements)
    return std::nullopt;
  uint64_t end = 0;
  for (uint32_t i = 0; i < offsets.Count; ++i) {
    const auto at = Element(tiff, window, offsets, i);
    const auto length = Element(tiff, window, counts, i);
    if (!at || !length) {
      unreadable = true;
      return std::nullopt;
    }
    // The largest end is kept, since strips need not be stored in order: offsets 8000 and 2000
    // with lengths of 1000 each end at 9000.
    end = std::max(end, uint64_t{*at} + *length);
  }
  return end;
}

}  // namespace

// Walks the IFDs from IFD0 through next links and sub-IFD pointers, raising End to the furthest
// byte that any part describes. nullopt means the structure cannot be judged at all; a nonzero
// Break means that it can, but that some part did not read.
std::optional<SStructureReach> StructureReach(const CTiffReader& tiff) {
  CFileWindow window = tiff.Window(kFileStartSectors);
  std::vector<uint32_t> pending = {tiff.Ifd0Offset};
  std::vector<uint32_t> seen;
  // End starts behind the 8-byte TIFF header. A Break of 0 stands for none.
  SStructureReach reach{8, 0};
  const auto broken = [&reach](uint64_t at) {
    // The lowest position wins, because CutAtBreak must not keep anything behind the first part
    // that failed.
    reach.Break = reach.Break == 0 ? at : std::min(reach.Break, at);
  };
  while (!pending.empty()) {
    const uint32_t offset = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), offset) != seen.end()) continue;  // a loop
    // Limits the work a file can cause. Only distinct offsets count, since repeats were skipped
    // above.
    if (seen.size() == kMaxStructureIfds) return std::nullopt;
    seen.push_back(offset);
    const auto ifd = tiff.ReadIfd(offset, 5);
    if (!ifd || !Plausible(*ifd)) {
      // IFD0 is the file's own; an IFD it leads to that does not read lies past a break.
      if (offset == tiff.Ifd0Offset) return std::nullopt;
      broken(offset);
      continue;
    }
    uint64_t& end = reach.End;
    end = std::max(end, uint64_t{offset} + 2 + 12 * ifd->Entries.size() + 4);
    if (ifd->Next != 0) pending.push_back(ifd->Next);
    for (const SIfdEntry& entry : ifd->Entries) {
      const uint64_t bytes = uint64_t{TypeBytes(entry.Type)} * entry.Count;
      // Values of up to 4 bytes sit in the entry and Value is then no offset. Three 8-byte values
      // at 600 end at 624. An unknown type counts as 0 bytes and adds nothing.
      if (bytes > 4) end = std::max(end, uint64_t{entry.Value} + bytes);
      if (!LinksIfds(entry)) continue;
      if (entry.Count > kMaxStructureIfds) return std::nullopt;
      for (uint32_t i = 0; i < entry.Count; ++i) {
        const auto link = Element(tiff, window, entry, i);
        if (!link) {
          // The array of links itself did not read, so the break lies where that array starts.
          // Links already taken from it stay pending.
          broken(entry.Value);
          break;
        }
        // A link of 0 points to no IFD; following it would read the file header as one.
        if (*link != 0) pending.push_back(*link);
      }
    }
    const std::pair<uint16_t, uint16_t> dataTags[] = {{kTagStripOffsets, kTagStripByteCounts},
                                                      {kTagTileOffsets, kTagTileByteCounts},
                                                      {kTagJpegOffset, kTagJpegLength}};
    for (const auto& [offsetsTag, countsTag] : dataTags) {
      const SIfdEntry* offsets = ifd->Find(offsetsTag);
      const SIfdEntry* counts = ifd->Find(countsTag);
      if (!offsets && !counts) continue;
      // Offsets without lengths, or the reverse, leave the end of the data unknown, so no figure
      // is given.
      if (!offsets || !counts) return std::nullopt;
      bool unreadable = false;
      const auto dataEnd = DataEnd(tiff, window, *offsets, *counts, unreadable);
      if (unreadable) {
        broken(std::min(offsets->Value, counts->Value));
      } else if (!dataEnd) {
        return std::nullopt;
      } else {
        end = std::max(end, *dataEnd);
      }
    }
  }
  return reach;
}

std::optional<uint64_t> StructureEnd(const CTiffReader& tiff) {
  const auto reach = StructureReach(tiff);
  // After a break, End covers only the parts that read, so it must not pass for the file's end.
  // GetFileSize then keeps the member's own estimate.
  if (!reach || reach->Break != 0) return std::nullopt;
  return reach->End;
}

uint64_t FallbackA(const CTiffReader& tiff, const STiffIfd& ifd0) {
  // The end of IFD0 plus five sectors: 20 entries at 100,000 with 512-byte sectors give 240 + 2560
  // + 100,000 + 6 = 102,806.
  return ifd0.Entries.size() * 12 + 5 * uint64_t{tiff.SectorSize} + tiff.Ifd0Offset + 6;
}

uint64_t FallbackB(const CTiffReader& tiff, const STiffIfd& ifd0) {
  const uint64_t size = ifd0.Entries.size() * 12 + uint64_t{tiff.Ifd0Offset} + 3078;
  // An IFD0 at 60 MiB would give more than 40 MiB, so 30 MiB is returned instead.
  return size >= 2048 && size <= k40MiB ? size : k30MiB;
}

uint64_t FallbackC(const CTiffReader& tiff, const STiffIfd& ifd0) {
  return ifd0.Entries.size() * 12 + uint64_t{tiff.Ifd0Offset} + 1030;
}

bool Ifd0Near(const CTiffReader& tiff, uint32_t sectors) {
  return tiff.Ifd0Offset <= uint64_t{sectors} * tiff.SectorSize;
}

bool NikonQualityIs(const CTiffReader& tiff, const STiffIfd& ifd0, const char* quality) {
  const SIfdEntry* exifEntry = ifd0.Find(kTagExifIfd);
  if (!exifEntry) return false;
  const auto exif = tiff.ReadIfd(exifEntry->Value, 10);
  const SIfdEntry* makerNote = exif ? exif->Find(kTagMakerNote) : nullptr;
  if (!makerNote) return false;
  CFileWindow window = tiff.Window(kFileStartSectors);
  // "Nikon\0" and a version, then a TIFF header of its own at +10 with its own byte order.
  const auto note = window.Bytes(makerNote->Value, 1).Bytes;
  if (note.size() < 20) return false;
  // A copy, so that the note's byte order applies to its own fields and leaves the caller's reader
  // unchanged.
  CTiffReader inner = tiff;
  inner.BigEndian = !(note[10] == 'I' && note[11] == 'I');
  // The inner IFD must follow its 8-byte header directly. That puts its entry count at 10 + 8 = 18
  // and its first entry at 20, the positions used below.
  if (inner.U32(note, 14) != 8) return false;
  const uint32_t count = inner.U16(note, 18);
  if (count > kMaxEntries || note.size() < 20 + size_t{count} * 12) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = 20 + size_t{i} * 12;
    if (inner.U16(note, entry) != 0x0004) continue;
    const uint8_t* text = &note[entry + 8];  // short texts stay inside the entry
    if (inner.U32(note, entry + 4) > 4) {
      const uint32_t at = inner.U32(note, entry + 8);
      // Offsets in the note count from its inner header, so 200 means byte 210 of the note. The 3
      // bytes compared below must also lie within the bytes held.
      if (at > kNikonQualityLimit || note.size() < 10 + size_t{at} + 3) return false;
      text = &note[10 + at];
    }
    // The first entry with this tag decides. Three bytes are compared, so quality must have at
    // least three characters, and a longer text in the file still matches.
    return std::memcmp(text, quality, 3) == 0;
  }
  return false;
}

// Fills preview only when the whole chain can be followed; an early return leaves it untouched.
void OlympusPreview(const CTiffReader& tiff, const STiffIfd& exif, SPreviewRecord& preview) {
  const SIfdEntry* makerNote = exif.Find(kTagMakerNote);
  if (!makerNote) return;
  CFileWindow window = tiff.Window(10);
  const auto note = window.Bytes(makerNote->Value, 1).Bytes;
  if (note.size() < 10) return;
  if (std::memcmp(note.data(), "Olympus", 7) == 0 || std::memcmp(note.data(), "OLYMPUS", 7) == 0) {
    preview.Sector = tiff.Start + 48;  // newer bodies: a fixed place and size
    preview.Offset = 0;
    preview.Size = 3 * kMiB;
    return;
  }
  if (std::memcmp(note.data(), "Olymp\0", 6) != 0 && std::memcmp(note.data(), "OLYMP\0", 6) != 0)
    return;
  // In this older form the IFD starts 8 bytes into the note. The offsets in it count from the
  // start of the file, so ReadIfd and SetPreview take them directly.
  const auto ifd = tiff.ParseIfd(note.subspan(8), 0);
  const SIfdEntry* cameraSettings = ifd ? ifd->Find(0x2020) : nullptr;
  if (!cameraSettings) return;
  const auto settings = tiff.ReadIfd(cameraSettings->Value, 10);
  if (!settings) return;
  const SIfdEntry* start = settings->Find(0x0101);
  const SIfdEntry* length = settings->Find(0x0102);
  if (!start || !length) return;
  tiff.SetPreview(preview, start->Value);
  preview.Size = length->Value;
}

// Returns the file offset just behind the JPEG that the maker note points to, or 0 when there is
// none or it cannot be followed. The note is read as a plain IFD with no header of its own.
uint64_t MakerNoteJpegEnd(const CTiffReader& tiff, uint32_t exifOffset) {
  const auto exif = tiff.ReadIfd(exifOffset, 10);
  const SIfdEntry* makerNote = exif ? exif->Find(kTagMakerNote) : nullptr;
  const auto note = makerNote ? tiff.ReadIfd(makerNote->Value, 10) : std::nullopt;
  const SIfdEntry* jpeg = note ? note->Find(0x0081) : nullptr;
  if (!jpeg) return 0;
  const uint64_t J = jpeg->Value;
  CByteCursor file(tiff);
  if (file.At(J) != 0xFF || file.At(J + 1) != 0xD8 || file.At(J + 2) != 0xFF) return 0;

  // Step over the header segments by their lengths to the start of scan.
  uint64_t at = J + 2;
  for (uint32_t segments = 0;; ++segments) {
    if (segments > kJpegSegmentLimit || at - J > kJpegHeaderLimit || file.At(at) != 0xFF) return 0;
    const int marker = file.At(at + 1);
    if (marker == 0xDA) break;
    const int high = file.At(at + 2), low = file.At(at + 3);
    if (marker < 0 || high < 0 || low < 0) return 0;
    // A segment's length includes its own two bytes but not the marker: a length of 16 moves at
    // forward by 18.
    at += 2 + (high << 8 | low);
  }

  // The search starts at the scan because a thumbnail inside a header segment has an end marker of
  // its own, which would end the file too early.
  for (uint64_t i = at; i - J < k30MiB; ++i) {
    // Another JPEG starting on a sector boundary ends this one.
    if (i != at && i % tiff.SectorSize == 0 && file.At(i) == 0xFF && file.At(i + 1) == 0xD8 &&
        file.At(i + 2) == 0xFF && (file.At(i + 3) == 0xE1 || file.At(i + 3) == 0xE0))
      return i;
    const int byte = file.At(i);
    if (byte < 0) return 0;
    // In scan data an FF byte is followed by a zero, so FF D9 is the real end marker. The result
    // includes both of its bytes.
    if (byte == 0xFF && file.At(i + 1) == 0xD9) return i + 2;
  }
  return 0;
}

}  // namespace ornavel::tiff
