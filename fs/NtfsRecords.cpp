// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/NtfsRecords.h"

#include <ctime>

#include "platform/NameText.h"

namespace ornavel::ntfs {
namespace {

// Turns raw NTFS record bytes into small structs in two stages. CheckFileRecord or
// CheckIndexRecord comes first: it tests the header, then restores the last word of each used
// sector in place, so the readers below would see wrong bytes without it. Attributes then splits a
// FILE record, and the value of an attribute goes on to ListEntries or ParseFileName; IndexFolders
// does the like for INDX entries, with ParseFileName and DosDate. Nothing is kept between calls,
// but CAttribute holds spans into the caller's buffer, which must outlive it.
constexpr uint32_t kIndexHeader = indexrecord::kIndexHeader;
// Only a first floor: a key at 16 with 66 fixed bytes needs 82, so entries of 67 to 81 bytes pass
// here and are dropped by ParseFileName, and the walk goes on.
constexpr uint32_t kShortestFolderEntry = 67;

uint32_t RoundUp8(uint32_t value) {
  return (value + 7) & ~7u;
}

// Checks the update-sequence array at usaOffset (count words: the sequence number, then the
// saved last word of each sector) and puts the saved words back at each sector end up to limit.
bool ApplyFixups(std::span<uint8_t> record, uint32_t usaOffset, uint32_t count,
                 uint32_t sectorBytes, uint32_t limit) {
  // Widened to 64 bits so that offset plus array cannot wrap past the size test.
  if (count == 0 || usaOffset + 2ull * count > record.size()) return false;
  const CByteReader words(record);
  const uint16_t sequence = words.Le16(usaOffset);
  uint32_t index = 1;
  // Sector ends past limit are neither checked nor restored: with 512-byte sectors and a limit of
  // 600, only the word at 510 is handled. sectorBytes must not be 0, or end would never advance;
  // both callers refuse it.
  for (uint64_t end = sectorBytes; end <= limit && end <= record.size(); end += sectorBytes) {
    if (index >= count) return false;
    // A sector end without the sequence number was not written together with the rest. Sectors
    // before it are already restored by then, so after a false the buffer may be half changed.
    if (words.Le16(end - 2) != sequence) return false;
    const auto saved = words.Bytes(usaOffset + 2 * index, 2);
    record[end - 2] = saved[0];
    record[end - 1] = saved[1];
    ++index;
  }
  return true;
}

// The end marker is not a known type, so a walk has to test for it before asking here.
bool KnownAttributeType(uint32_t type) {
  return type >= 0x10 && type <= 0x100 && type % 0x10 == 0;
}

// The attribute checks of a FILE record: types, lengths, residency, and a walk that ends past the
// first attribute and inside the used bytes.
bool AttributesAreSound(std::span<const uint8_t> record, uint32_t first, uint32_t inUse) {
  const CByteReader fields(record);
  uint32_t at = first;
  uint32_t last = first;
  while (at < inUse) {
    const uint32_t type = fields.Get(attribute::Type, at);
    if (type == kEndMarker) break;
    const uint32_t length = fields.Get(attribute::Length, at);
    // at is below inUse here, so the subtraction cannot wrap; refusing length 0 keeps the walk
    // moving.
    if (!KnownAttributeType(type) || length == 0 || length % 8 != 0 || length > inUse - at)
      return false;
    const uint8_t nonResident = fields.Get(attribute::NonResident, at);
    if (nonResident > 1) return false;
    if (nonResident == 0) {
      if (length < attribute::kResidentHeader ||
          length < uint64_t{fields.Get(resident::ValueOffset, at)} +
                       fields.Get(resident::ValueLength, at))
        return false;
    } else {
      // $STANDARD_INFORMATION is accepted only as a resident attribute.
      if (type == kStandardInformation || length < attribute::kNonResidentHeader ||
          length < fields.Get(nonresident::RunsOffset, at))
        return false;
    }
    last = at;
    if (length >= inUse - at) break;  // the used bytes end with this attribute
    at += length;
  }
  // The walk stops at an end marker or, without one, at the attribute that fills the used bytes.
  const uint32_t stoppedAt =
      at < inUse && fields.Get(attribute::Type, at) == kEndMarker ? at : last;
  // With first at 56, a 96-byte attribute and a marker at 152 pass. A marker at 56, or a lone
  // attribute with no marker after it, leaves stoppedAt equal to first and fails.
  return stoppedAt != first && stoppedAt < inUse;
}

}  // namespace

bool CheckFileRecord(std::span<uint8_t> record, uint32_t sectorBytes) {
  const auto recordBytes = static_cast<uint32_t>(record.size());
  // 48 bytes cover the header through RecordNumber at 44.
  if (sectorBytes == 0 || recordBytes < 48 || recordBytes % sectorBytes != 0) return false;
  const CByteReader header(record);
  if (!header.Matches(filerecord::Magic.Offset, "FILE")) return false;
  const uint16_t usaOffset = header.Get(filerecord::UpdateSequenceOffset);
  const uint16_t usaCount = header.Get(filerecord::UpdateSequenceCount);
  if (usaOffset != 0x2A && usaOffset != 0x30) return false;
  if (usaCount == 0 || usaCount - 1u != recordBytes / sectorBytes) return false;
  const uint32_t arrayBytes = 2u * usaCount;
  // The array is padded so that attributes begin on a multiple of 8. For 1024 bytes in 512-byte
  // sectors the count is 3, so 6 bytes round up to 8: from 0x30 the first attribute is at 56. From
  // 0x2A the padding is 2 less, 42 + 6 = 48.
  uint32_t arraySize = RoundUp8(arrayBytes);
  if (usaOffset == 0x2A && arraySize != arrayBytes) arraySize -= 2;
  const uint16_t first = header.Get(filerecord::FirstAttribute);
  if (first % 8 != 0 || first != usaOffset + arraySize) return false;
  const uint32_t inUse = header.Get(filerecord::BytesInUse);
  const uint32_t allocated = header.Get(filerecord::BytesAllocated);
  if (inUse > allocated || allocated != recordBytes || inUse % 8 != 0 || allocated % 8 != 0)
    return false;
  // Must come before the attribute walk, as an attribute that crosses a sector end would otherwise
  // be read with the sequence number in it.
  if (!ApplyFixups(record, usaOffset, usaCount, sectorBytes, inUse)) return false;
  return AttributesAreSound(record, first, inUse);
}

bool CheckIndexRecord(std::span<uint8_t> record, uint32_t sectorBytes) {
  const auto recordBytes = static_cast<uint32_t>(record.size());
  if (sectorBytes == 0 || recordBytes % sectorBytes != 0) return false;
  const CByteReader header(record);
  if (!header.Matches(indexrecord::Magic.Offset, "INDX")) return false;
  const uint16_t usaOffset = header.Get(indexrecord::UpdateSequenceOffset);
  const uint16_t usaCount = header.Get(indexrecord::UpdateSequenceCount);
  if (usaOffset % 8 != 0 || usaCount != recordBytes / sectorBytes + 1) return false;
  // These three count from the index header at byte 24, not from the record's start. EntriesOffset
  // gets no upper bound here; IndexFolders finds no entries when it lies past the end.
  const uint32_t entriesOffset = header.Get(indexheader::EntriesOffset, kIndexHeader);
  const uint32_t entriesSize = header.Get(indexheader::EntriesSize, kIndexHeader);
  const uint32_t allocated = header.Get(indexheader::EntriesAllocated, kIndexHeader);
  if (entriesOffset % 8 != 0 || entriesSize > allocated || entriesSize % 8 != 0 ||
      allocated % 8 != 0)
    return false;
  if (uint64_t{entriesSize} + kIndexHeader > recordBytes) return false;
  return ApplyFixups(record, usaOffset, usaCount, sectorBytes, entriesSize + kIndexHeader);
}

std::optional<uint32_t> StoredRecordNumber(std::span<const uint8_t> record) {
  // With the array at 0x2A, its saved words begin at byte 44, just where the number would be.
  if (UpdateSequenceOffset(record) != 0x30) return std::nullopt;
  return CByteReader(record).Get(filerecord::RecordNumber);
}

std::span<const uint8_t> CAttribute::Value() const {
  if (!IsResident()) return {};
  const CByteReader header(Bytes);
  return header.Bytes(header.Get(resident::ValueOffset), header.Get(resident::ValueLength));
}

std::vector<CAttribute> Attributes(std::span<const uint8_t> record) {
  std::vector<CAttribute> found;
  const CByteReader fields(record);
  const uint32_t inUse = std::min<uint32_t>(fields.Get(filerecord::BytesInUse), record.size());
  for (uint32_t at = fields.Get(filerecord::FirstAttribute); at < inUse;) {
    const uint32_t type = fields.Get(attribute::Type, at);
    const uint32_t length = fields.Get(attribute::Length, at);
    // Also guards records whose lengths are damaged: a length under 16 could stall the walk. What
    // was found before the bad attribute is kept.
    if (type == kEndMarker || length < 16 || length > inUse - at) break;
    found.emplace_back(record.subspan(at, length));
    at += length;
  }
  return found;
}

std::vector<SListEntry> ListEntries(std::span<const uint8_t> list) {
  std::vector<SListEntry> entries;
  const CByteReader fields(list);
  for (size_t at = 0; list.size() - at >= listentry::kShortest;) {
    const uint16_t length = fields.Get(listentry::Length, at);
    // Keeps at within the list, so the subtraction in the loop test cannot wrap. A bad length ends
    // the list but keeps the entries before it.
    if (length < listentry::kShortest || length > list.size() - at) break;
    SListEntry entry;
    entry.Type = fields.Get(listentry::Type, at);
    entry.Named = fields.Get(listentry::NameLength, at) != 0;
    entry.StartVcn = fields.Get(listentry::StartVcn, at);
    entry.Record = fields.Get(listentry::Record, at);
    entry.AttributeId = fields.Get(listentry::AttributeId, at);
    entries.push_back(entry);
    at += length;
  }
  return entries;
}

std::optional<SFileName> ParseFileName(std::span<const uint8_t> value) {
  if (value.size() < filename::kNameStart) return std::nullopt;
  const CByteReader fields(value);
  const uint8_t length = fields.Get(filename::NameLength);
  // Longer values pass, since index keys may carry padding: a name of 5 units needs 76 bytes, and
  // more does no harm.
  if (value.size() - filename::kNameStart < 2u * length) return std::nullopt;
  SFileName name;
  name.ParentRecord = fields.Get(filename::ParentRecord);
  name.Created = fields.Get(filename::Created);
  name.Accessed = fields.Get(filename::Accessed);
  name.FileAttributes = fields.Get(filename::FileAttributes);
  name.Namespace = fields.Get(filename::Namespace);
  std::u16string text;
  for (uint32_t i = 0; i < length; ++i)
    text += static_cast<char16_t>(fields.Le16(filename::kNameStart + 2 * i));
  name.Name = Utf16ToUtf8(text);
  return name;
}

uint16_t DosDate(uint64_t ntfsTime) {
  constexpr uint64_t kTicksPerSecond = 10'000'000;
  constexpr uint64_t kSecondsTo1970 = 11'644'473'600;
  const uint64_t seconds = ntfsTime / kTicksPerSecond;
  // Tested before the subtraction, which is unsigned and would wrap for earlier times.
  if (seconds < kSecondsTo1970) return 0;
  const auto unixSeconds = static_cast<std::time_t>(seconds - kSecondsTo1970);
  std::tm day{};
  if (!gmtime_r(&unixSeconds, &day)) return 0;
  const int year = day.tm_year + 1900;
  // The year has 7 bits counted from 1980, so 2107 is the last that fits.
  if (year < 1980 || year > 2107) return 0;
  // 15 March 2024 (UTC) gives 44 << 9 | 3 << 5 | 15 = 22639.
  return static_cast<uint16_t>(((year - 1980) << 9) | ((day.tm_mon + 1) << 5) | day.tm_mday);
}

std::vector<SIndexFolder> IndexFolders(std::span<const uint8_t> indexRecord) {
  std::vector<SIndexFolder> folders;
  const CByteReader fields(indexRecord);
  const uint64_t end = std::min<uint64_t>(
      uint64_t{fields.Get(indexheader::EntriesSize, kIndexHeader)} + kIndexHeader,
      indexRecord.size());
  for (uint64_t at = uint64_t{fields.Get(indexheader::EntriesOffset, kIndexHeader)} + kIndexHeader;
       at + indexentry::kKey <= end;) {
    const uint16_t length = fields.Get(indexentry::Length, at);
    const uint8_t flags = fields.Get(indexentry::Flags, at);
    // Stops at the closing entry or at a damaged length. A closing entry that also has a subnode
    // does not equal kLast, but without a key it falls under the shortest length.
    if (length == indexentry::kKey || flags == indexentry::kLast || length < kShortestFolderEntry ||
        length > end - at)
      break;
    const CByteReader entry = fields.Sub(at, length);
    const auto name = ParseFileName(entry.Span().subspan(indexentry::kKey));
    // A folder with a separate 8.3 name has an entry for each name; skipping the DOS one avoids
    // listing it twice.
    if (name && (name->FileAttributes & kDirectoryAttribute) && name->Namespace != kDosNamespace) {
      SIndexFolder folder;
      folder.FsId = entry.Get(indexentry::Record);
      folder.ParentFsId = name->ParentRecord;
      folder.CreatedDate = DosDate(name->Created);
      folder.AccessedDate = DosDate(name->Accessed);
      folder.Name = name->Name;
      folders.push_back(std::move(folder));
    }
    at += length;
  }
  return folders;
}

}  // namespace ornavel::ntfs
