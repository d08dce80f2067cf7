// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/PhotoFacts.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/ByteReader.h"
#include "scan/formats/ExifLayout.h"
#include "scan/formats/TiffReader.h"
#include "tree/ItemPieces.h"

namespace ornavel {
namespace {

// Enough for the EXIF segment (at most 64 KiB) and the segments camera JPEGs put before the
// frame header (ICC profiles, maker data).
constexpr uint64_t kHeadBytes = 256 * 1024;
// The longest camera name kept, in characters; CameraName cuts off the rest.
constexpr size_t kCameraText = 64;

// An ASCII value of the TIFF block; empty unless it lies wholly inside it.
std::string AsciiValue(std::span<const uint8_t> block, const tiff::SIfdEntry& entry) {
  if (entry.Type != tiff::kTypeAscii || entry.Count == 0) return {};
  std::span<const uint8_t> bytes;
  // TIFF stores a value of up to four bytes in the entry itself; for a longer one the entry holds
  // its offset in the block.
  if (entry.Count <= 4) {
    bytes = std::span<const uint8_t>(entry.Field, entry.Count);
  } else {
    const CByteReader reader(block);
    bytes = reader.Bytes(entry.Value, entry.Count);
    // A range running past the block's end gives up the value rather than keeping part of it.
    if (bytes.size() != entry.Count) return {};
  }
  std::string text;
  for (uint8_t c : bytes) {
    if (c == 0) break;
    // One byte outside 0x20 to 0x7E rejects the whole value, including what was already collected.
    if (c < 0x20 || c > 0x7E) return {};  // not text a camera writes
    text.push_back(static_cast<char>(c));
  }
  // Drops blank padding, so a value of blanks alone ends up empty, which means unknown.
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// "YYYY:MM:DD HH:MM:SS" as seconds; 0 for anything else (cameras write zeros or blanks unset).
int64_t DateTimeSeconds(const std::string& text) {
  // Tested first because the fixed positions read below, up to index 18, rely on it.
  if (text.size() != exif::kDateTimeBytes) return 0;
  // Gives -1 when a character is not a digit, which no run of digits can produce, so the range
  // tests below catch it.
  const auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  if (text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return 0;
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // The year test also rejects the -1 of an unreadable year. Month and day are left to the
  // calendar test below.
  if (year < 1970 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59)
    return 0;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // The casts above hide a -1, so the signs are tested on the plain ints; ok() then rejects such
  // dates as month 13 or 30 February.
  if (month < 1 || day < 1 || !date.ok()) return 0;
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  // "1970:01:02 00:00:01" is 1 day and 1 second, so 86401. The days are widened before
  // multiplying, so later dates do not overflow an int.
  return int64_t{days} * 86400 + hour * 3600 + minute * 60 + second;
}

// Make and Model as one name, without the maker twice ("Canon" + "Canon EOS 5D").
std::string CameraName(std::string make, std::string model) {
  if (model.empty()) return make.substr(0, kCameraText);
  // Only the maker's first word is compared: make "Abc Corp" with model "ABC 10" gives "ABC 10",
  // while make "Xyz" gives "Xyz ABC 10".
  const std::string firstWord = make.substr(0, make.find(' '));
  // The size test keeps std::equal from running past a shorter model. The characters passed to
  // tolower come from AsciiValue and are plain ASCII, so none is negative.
  const bool repeats =
      !firstWord.empty() && model.size() >= firstWord.size() &&
      std::equal(firstWord.begin(), firstWord.end(), model.begin(),
                 [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  return (make.empty() || repeats ? model : make + " " + model).substr(0, kCameraText);
}

// The facts of a TIFF block (a camera file, or the EXIF segment's payload).
void FactsFromTiff(std::span<const uint8_t> block, SPhotoFacts& facts) {
  const CByteReader header(block);
  if (!header.Has(0, exif::kTiffHeaderBytes)) return;
  tiff::CTiffReader tiff;
  // The byte order must be settled before the first number is read through tiff, the magic
  // included.
  if (header.Matches(0, "II"))
    tiff.BigEndian = false;
  else if (header.Matches(0, "MM"))
    tiff.BigEndian = true;
  else
    return;
  const uint16_t magic = tiff.U16(block, exif::kTiffMagic);
  if (magic != exif::kTiffMagicStandard && magic != exif::kTiffMagicOlympus &&
      magic != exif::kTiffMagicOlympusS && magic != exif::kTiffMagicPanasonic)
    return;
  // IFD offsets count from the start of the block, so the parser gets the offset along with the
  // rest of the block. An offset inside the header or at or past the end is refused, since subspan
  // must not start beyond the block.
  const auto ifdAt = [&](uint64_t offset) -> std::optional<tiff::STiffIfd> {
    if (offset < exif::kTiffHeaderBytes || offset >= block.size()) return std::nullopt;
    return tiff.ParseIfd(block.subspan(offset), static_cast<uint32_t>(offset));
  };
  const std::optional<tiff::STiffIfd> ifd0 = ifdAt(tiff.U32(block, exif::kTiffIfd0));
  if (!ifd0) return;
  std::string make, model;
  if (const tiff::SIfdEntry* entry = ifd0->Find(tiff::kTagMake)) make = AsciiValue(block, *entry);
  if (const tiff::SIfdEntry* entry = ifd0->Find(tiff::kTagModel)) model = AsciiValue(block, *entry);
  // Set before the EXIF IFD is looked for, so a file without one still yields its camera.
  facts.Camera = CameraName(make, model);
  const tiff::SIfdEntry* exifEntry = ifd0->Find(tiff::kTagExifIfd);
  if (!exifEntry || !exifEntry->IsPointer() || exifEntry->Count != 1) return;
  const std::optional<tiff::STiffIfd> exifIfd = ifdAt(exifEntry->Value);
  if (!exifIfd) return;
  if (const tiff::SIfdEntry* entry = exifIfd->Find(exif::kTagDateTimeOriginal))
    facts.TakenAt = DateTimeSeconds(AsciiValue(block, *entry));
  const tiff::SIfdEntry* width = exifIfd->Find(exif::kTagPixelXDimension);
  const tiff::SIfdEntry* height = exifIfd->Find(exif::kTagPixelYDimension);
  // Accepts one SHORT or LONG; with other types or counts, Value could not be taken as the number
  // itself.
  const auto scalar = [](const tiff::SIfdEntry* entry) {
    return entry && entry->Count == 1 &&
           (entry->Type == tiff::kTypeShort || entry->Type == tiff::kTypeLong);
  };
  // Width and height are set together or not at all, which lets Known() test the width alone.
  if (scalar(width) && scalar(height) && width->Value != 0 && height->Value != 0) {
    facts.Width = width->Value;
    facts.Height = height->Value;
  }
}

// A JPEG's segments up to its first scan: the first EXIF segment and the frame header.
void FactsFromJpeg(std::span<const uint8_t> bytes, SPhotoFacts& facts) {
  const CByteReader reader(bytes);
  bool exifSeen = false;
  // Starts behind the two-byte start marker, which the caller has already checked.
  size_t at = 2;
  while (reader.Has(at, 2) && reader.U8(at) == 0xFF) {
    const uint8_t marker = reader.U8(at + 1);
    // Moves on one byte only, so the second 0xFF can serve as the prefix of the real marker.
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone, with no length field to step over.
    if (marker == exif::kMarkerTem ||
        (marker >= exif::kMarkerRestart0 && marker <= exif::kMarkerRestart7)) {
      at += 2;
      continue;
    }
    // Behind the scan header comes coded image data, which cannot be walked as segments.
    if (marker == exif::kMarkerScan || marker == exif::kMarkerEnd || !reader.Has(at, 4)) return;
    const uint16_t length = reader.Be16(at + exif::kSegmentLength);
    // The length counts its own two bytes: 16 means a payload of 14 and a next marker 18 bytes
    // after this one. Below 2 the payload size would wrap around.
    if (length < 2 || !reader.Has(at + 2, length)) return;
    const CByteReader payload = reader.Sub(at + exif::kSegmentPayload, length - 2u);
    if (marker == exif::kMarkerApp1 && !exifSeen && payload.Matches(0, exif::kExifName)) {
      exifSeen = true;
      // The name is cut off because the offsets inside count from the TIFF header behind it. A bad
      // block leaves the facts unset and the walk goes on to the frame header.
      FactsFromTiff(payload.Span().subspan(exif::kExifName.size()), facts);
    } else if (exif::IsFrameMarker(marker) && payload.Has(0, exif::kFrameBytes)) {
      const uint16_t height = payload.Be16(exif::kFrameHeight);
      const uint16_t width = payload.Be16(exif::kFrameWidth);
      // The frame's own size wins over what EXIF claims; a height of 0 is given later (DNL).
      if (width != 0 && height != 0) {
        facts.Width = width;
        facts.Height = height;
      }
      // The walk ends here even when a zero dimension left the EXIF size standing.
      return;
    }
    at += 2u + length;
  }
}

// The item's first bytes (up to limit), its pieces followed; empty when a read fails.
std::vector<uint8_t> ItemHead(const CStorageMedia& source, const CNode& item, uint64_t limit) {
  const uint32_t sectorBytes = source.BytesPerSector;
  // Without a stretch list there is nothing to map the item's bytes to the source, so the head is
  // empty.
  const std::optional<std::vector<SItemStretch>> stretches = ItemStretches(item, sectorBytes);
  if (!stretches) return {};
  std::vector<uint8_t> head;
  const uint64_t wanted = std::min<uint64_t>(item.Size, limit);
  std::vector<uint8_t> sectors;
  for (const SItemStretch& stretch : *stretches) {
    if (head.size() >= wanted) break;
    // Reads are in whole sectors, so the stretch is widened and then trimmed. With 512-byte
    // sectors, source byte 1300 and 600 bytes to take, first is 2, skip is 276 and count is 2.
    const uint64_t take = std::min<uint64_t>(stretch.Bytes, wanted - head.size());
    const uint64_t first = stretch.SourceByte / sectorBytes;
    const uint64_t skip = stretch.SourceByte % sectorBytes;
    const uint64_t count = (skip + take + sectorBytes - 1) / sectorBytes;
    sectors.assign(count * sectorBytes, 0);
    size_t got = 0;
    if (!source.ReadSectors(sectors.data(), static_cast<uint32_t>(sectors.size()), first, &got))
      return {};
    // A read can succeed yet deliver fewer bytes; the zeros left in the buffer must not pass for
    // the item's data.
    if (got < skip + take) return {};
    head.insert(head.end(), sectors.begin() + static_cast<ptrdiff_t>(skip),
                sectors.begin() + static_cast<ptrdiff_t>(skip + take));
  }
  return head;
}

}  // namespace

std::optional<SPhotoFacts> PhotoFactsFromBytes(std::span<const uint8_t> head) {
  const CByteReader reader(head);
  SPhotoFacts facts;
  // Anything without the JPEG start is tried as TIFF, where the header tests leave the facts empty
  // if it is not one.
  if (reader.Has(0, 2) && reader.U8(0) == 0xFF && reader.U8(1) == exif::kMarkerStart)
    FactsFromJpeg(head, facts);
  else
    FactsFromTiff(head, facts);
  if (!facts.Known()) return std::nullopt;
  return facts;
}

std::optional<SPhotoFacts> ReadPhotoFacts(const CStorageMedia& source, const CNode& item) {
  // A sector size of 0 would make ItemHead divide by zero.
  if (item.IsFolder() || item.Size == 0 || source.BytesPerSector == 0) return std::nullopt;
  // Most items are no photo: their first sector says so before the longer read.
  const std::vector<uint8_t> first = ItemHead(source, item, source.BytesPerSector);
  const CByteReader reader(first);
  const bool jpeg = reader.Has(0, 2) && reader.U8(0) == 0xFF && reader.U8(1) == exif::kMarkerStart;
  // Only a cheap filter on the opening bytes; the TIFF magic is tested after the longer read.
  if (!jpeg && !reader.Matches(0, "II") && !reader.Matches(0, "MM")) return std::nullopt;
  // Reads again from the item's start. A failed read gives an empty head, which ends as no facts.
  return PhotoFactsFromBytes(ItemHead(source, item, kHeadBytes));
}

}  // namespace ornavel
