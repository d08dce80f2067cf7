#include "fs/NtfsRecords.h"

#include <ctime>

#include "platform/NameText.h"

namespace ornavel::ntfs {
namespace {

constexpr uint32_t kIndexHeader = 24;  // where an INDX record's index header begins
constexpr uint32_t kEntryKey = 16;     // where an index entry's key begins
constexpr uint32_t kShortestFolderEntry = 67;
constexpr uint8_t kLastEntry = 2;

uint64_t ReadLe(std::span<const uint8_t> bytes, size_t at, size_t width) {
  if (at > bytes.size() || bytes.size() - at < width) return 0;
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;)
    value = (value << 8) | bytes[at + i];
  return value;
}

uint32_t RoundUp8(uint32_t value) {
  return (value + 7) & ~7u;
}

// Checks the update-sequence array at usaOffset (count words: the sequence number, then the
// saved last word of each sector) and puts the saved words back at each sector end up to limit.
bool ApplyFixups(std::span<uint8_t> record, uint32_t usaOffset, uint32_t count,
                 uint32_t sectorBytes, uint32_t limit) {
  if (count == 0 || usaOffset + 2ull * count > record.size()) return false;
  const uint16_t sequence = Le16(record, usaOffset);
  uint32_t index = 1;
  for (uint64_t end = sectorBytes; end <= limit && end <= record.size(); end += sectorBytes) {
    if (index >= count) return false;
    if (Le16(record, end - 2) != sequence) return false;
    record[end - 2] = record[usaOffset + 2 * index];
    record[end - 1] = record[usaOffset + 2 * index + 1];
    ++index;
  }
  return true;
}

bool KnownAttributeType(uint32_t type) {
  return type >= 0x10 && type <= 0x100 && type % 0x10 == 0;
}

// The attribute checks of a FILE record: types, lengths, residency, and a walk that ends past the
// first attribute and inside the used bytes.
bool AttributesAreSound(std::span<const uint8_t> record, uint32_t first, uint32_t inUse) {
  uint32_t at = first;
  uint32_t last = first;
  while (at < inUse) {
    const uint32_t type = Le32(record, at);
    if (type == kEndMarker) break;
    const uint32_t length = Le32(record, at + 4);
    if (!KnownAttributeType(type) || length == 0 || length % 8 != 0 || length > inUse - at)
      return false;
    const uint8_t nonResident = record[at + 8];
    if (nonResident > 1) return false;
    if (nonResident == 0) {
      if (length < 24 || length < uint64_t{Le16(record, at + 20)} + Le32(record, at + 16))
        return false;
    } else {
      // A non-resident header is 64 bytes before its mapping pairs.
      if (type == kStandardInformation || length < 64 || length < Le16(record, at + 32))
        return false;
    }
    last = at;
    if (length >= inUse - at) break;  // the used bytes end with this attribute
    at += length;
  }
  const uint32_t stoppedAt = at < inUse && Le32(record, at) == kEndMarker ? at : last;
  return stoppedAt != first && stoppedAt < inUse;
}

}  // namespace

uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(ReadLe(bytes, at, 2));
}
uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(ReadLe(bytes, at, 4));
}
uint64_t Le64(std::span<const uint8_t> bytes, size_t at) {
  return ReadLe(bytes, at, 8);
}

bool CheckFileRecord(std::span<uint8_t> record, uint32_t sectorBytes) {
  const auto recordBytes = static_cast<uint32_t>(record.size());
  if (sectorBytes == 0 || recordBytes < 48 || recordBytes % sectorBytes != 0) return false;
  if (Le32(record, 0) != 0x454C4946) return false;  // "FILE"
  const uint16_t usaOffset = Le16(record, 4);
  const uint16_t usaCount = Le16(record, 6);
  if (usaOffset != 0x2A && usaOffset != 0x30) return false;
  if (usaCount == 0 || usaCount - 1u != recordBytes / sectorBytes) return false;
  const uint32_t arrayBytes = 2u * usaCount;
  uint32_t arraySize = RoundUp8(arrayBytes);
  if (usaOffset == 0x2A && arraySize != arrayBytes) arraySize -= 2;
  const uint16_t first = Le16(record, 20);
  if (first % 8 != 0 || first != usaOffset + arraySize) return false;
  const uint32_t inUse = Le32(record, 24);
  const uint32_t allocated = Le32(record, 28);
  if (inUse > allocated || allocated != recordBytes || inUse % 8 != 0 || allocated % 8 != 0)
    return false;
  if (!ApplyFixups(record, usaOffset, usaCount, sectorBytes, inUse)) return false;
  return AttributesAreSound(record, first, inUse);
}

bool CheckIndexRecord(std::span<uint8_t> record, uint32_t sectorBytes) {
  const auto recordBytes = static_cast<uint32_t>(record.size());
  if (sectorBytes == 0 || recordBytes % sectorBytes != 0) return false;
  if (Le32(record, 0) != 0x58444E49) return false;  // "INDX"
  const uint16_t usaOffset = Le16(record, 4);
  const uint16_t usaCount = Le16(record, 6);
  if (usaOffset % 8 != 0 || usaCount != recordBytes / sectorBytes + 1) return false;
  const uint32_t entriesOffset = Le32(record, kIndexHeader);
  const uint32_t entriesSize = Le32(record, kIndexHeader + 4);
  const uint32_t allocated = Le32(record, kIndexHeader + 8);
  if (entriesOffset % 8 != 0 || entriesSize > allocated || entriesSize % 8 != 0 ||
      allocated % 8 != 0)
    return false;
  if (uint64_t{entriesSize} + kIndexHeader > recordBytes) return false;
  return ApplyFixups(record, usaOffset, usaCount, sectorBytes, entriesSize + kIndexHeader);
}

std::optional<uint32_t> StoredRecordNumber(std::span<const uint8_t> record) {
  if (UpdateSequenceOffset(record) != 0x30) return std::nullopt;
  return Le32(record, 44);
}

std::span<const uint8_t> CAttribute::Value() const {
  const uint16_t offset = Le16(Bytes, 20);
  const uint32_t length = Le32(Bytes, 16);
  if (!IsResident() || offset > Bytes.size() || length > Bytes.size() - offset) return {};
  return Bytes.subspan(offset, length);
}

std::vector<CAttribute> Attributes(std::span<const uint8_t> record) {
  std::vector<CAttribute> found;
  const uint32_t inUse = std::min<uint32_t>(Le32(record, 24), record.size());
  for (uint32_t at = Le16(record, 20); at < inUse;) {
    const uint32_t type = Le32(record, at);
    const uint32_t length = Le32(record, at + 4);
    if (type == kEndMarker || length < 16 || length > inUse - at) break;
    found.emplace_back(record.subspan(at, length));
    at += length;
  }
  return found;
}

std::vector<SListEntry> ListEntries(std::span<const uint8_t> list) {
  std::vector<SListEntry> entries;
  for (size_t at = 0; list.size() - at >= 26;) {
    const uint16_t length = Le16(list, at + 4);
    if (length < 26 || length > list.size() - at) break;
    SListEntry entry;
    entry.Type = Le32(list, at);
    entry.Named = list[at + 6] != 0;
    entry.StartVcn = Le64(list, at + 8);
    entry.Record = Le32(list, at + 16);
    entry.AttributeId = Le16(list, at + 24);
    entries.push_back(entry);
    at += length;
  }
  return entries;
}

std::optional<SFileName> ParseFileName(std::span<const uint8_t> value) {
  if (value.size() < 66) return std::nullopt;
  const uint8_t length = value[64];
  if (value.size() - 66 < 2u * length) return std::nullopt;
  SFileName name;
  name.ParentRecord = Le32(value, 0);
  name.Created = Le64(value, 8);
  name.Accessed = Le64(value, 32);
  name.FileAttributes = Le32(value, 56);
  name.Namespace = value[65];
  std::u16string text;
  for (uint32_t i = 0; i < length; ++i)
    text += static_cast<char16_t>(Le16(value, 66 + 2 * i));
  name.Name = Utf16ToUtf8(text);
  return name;
}

uint16_t DosDate(uint64_t ntfsTime) {
  constexpr uint64_t kTicksPerSecond = 10'000'000;
  constexpr uint64_t kSecondsTo1970 = 11'644'473'600;
  const uint64_t seconds = ntfsTime / kTicksPerSecond;
  if (seconds < kSecondsTo1970) return 0;
  const auto unixSeconds = static_cast<std::time_t>(seconds - kSecondsTo1970);
  std::tm day{};
  if (!gmtime_r(&unixSeconds, &day)) return 0;
  const int year = day.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;
  return static_cast<uint16_t>(((year - 1980) << 9) | ((day.tm_mon + 1) << 5) | day.tm_mday);
}

std::vector<SIndexFolder> IndexFolders(std::span<const uint8_t> indexRecord) {
  std::vector<SIndexFolder> folders;
  const uint64_t end = std::min<uint64_t>(
      uint64_t{Le32(indexRecord, kIndexHeader + 4)} + kIndexHeader, indexRecord.size());
  for (uint64_t at = uint64_t{Le32(indexRecord, kIndexHeader)} + kIndexHeader; at + 16 <= end;) {
    const uint16_t length = Le16(indexRecord, at + 8);
    const uint8_t flags = indexRecord[at + 12];
    if (length == 16 || flags == kLastEntry || length < kShortestFolderEntry || length > end - at)
      break;
    const auto entry = indexRecord.subspan(at, length);
    const auto name = ParseFileName(entry.subspan(kEntryKey));
    if (name && (name->FileAttributes & kDirectoryAttribute) && name->Namespace != kDosNamespace) {
      SIndexFolder folder;
      folder.FsId = Le32(entry, 0);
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
