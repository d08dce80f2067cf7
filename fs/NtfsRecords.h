// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NTFS on-disk records read from bounded byte spans: FILE records (the MFT) with their
// attributes, INDX records (directory index blocks), attribute lists and file names. Every read
// is checked against its span; a value outside it reads as 0.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fs/NtfsLayout.h"

namespace ornavel::ntfs {

// Checks a FILE record of record.size() bytes and applies its update-sequence fixups in place.
// Deleted records pass: the in-use flag is not looked at.
bool CheckFileRecord(std::span<uint8_t> record, uint32_t sectorBytes);
// Checks an INDX record of record.size() bytes and applies its fixups in place.
bool CheckIndexRecord(std::span<uint8_t> record, uint32_t sectorBytes);

// Header fields of a checked FILE record.
inline uint16_t UpdateSequenceOffset(std::span<const uint8_t> r) {
  return CByteReader(r).Get(filerecord::UpdateSequenceOffset);
}
inline uint16_t RecordFlags(std::span<const uint8_t> r) {
  return CByteReader(r).Get(filerecord::Flags);
}
inline uint64_t BaseRecord(std::span<const uint8_t> r) {
  return CByteReader(r).Get(filerecord::BaseRecord);
}
// The record's own number; only headers with the update-sequence array at 0x30 carry it.
std::optional<uint32_t> StoredRecordNumber(std::span<const uint8_t> record);

// One attribute of a record.
class CAttribute {
 public:
  explicit CAttribute(std::span<const uint8_t> bytes) : Bytes(bytes) {}
  uint32_t Type() const { return Read(attribute::Type); }
  bool IsResident() const {
    const CByteReader header(Bytes);
    return header.Get(attribute::NonResident) == 0 && !header.Overrun();
  }
  // A named stream: name length and name offset both set.
  bool IsNamed() const {
    return Read(attribute::NameLength) != 0 && Read(attribute::NameOffset) != 0;
  }
  bool IsCompressed() const { return Read(attribute::Flags) == attribute::kCompressed; }
  uint16_t Id() const { return Read(attribute::Id); }
  // Resident: the value, cut to the attribute.
  std::span<const uint8_t> Value() const;
  // Non-resident fields.
  uint64_t StartVcn() const { return Read(nonresident::StartVcn); }
  uint64_t LastVcn() const { return Read(nonresident::LastVcn); }
  uint16_t RunsOffset() const { return Read(nonresident::RunsOffset); }
  uint16_t CompressionUnitShift() const { return Read(nonresident::CompressionUnitShift); }
  uint64_t RealSize() const { return Read(nonresident::RealSize); }
  // Resident: the value length; non-resident: the real size.
  uint64_t DataSize() const { return IsResident() ? Read(resident::ValueLength) : RealSize(); }
  std::span<const uint8_t> Bytes;

 private:
  template <typename T, EByteOrder Order>
  T Read(SField<T, Order> field) const {
    return CByteReader(Bytes).Get(field);
  }
};

// The attributes of a checked record in order, up to the end marker or the bytes in use.
std::vector<CAttribute> Attributes(std::span<const uint8_t> record);

// One entry of an $ATTRIBUTE_LIST value.
struct SListEntry {
  uint32_t Type = 0;
  bool Named = false;
  uint64_t StartVcn = 0;
  uint32_t Record = 0;  // the record holding the attribute (low 32 bits of the reference)
  uint16_t AttributeId = 0;
};
std::vector<SListEntry> ListEntries(std::span<const uint8_t> list);

// A $FILE_NAME value or an index key.
struct SFileName {
  uint32_t ParentRecord = 0;
  uint64_t Created = 0;
  uint64_t Accessed = 0;
  uint32_t FileAttributes = 0;
  uint8_t Namespace = 0;
  std::string Name;  // UTF-8
};
std::optional<SFileName> ParseFileName(std::span<const uint8_t> value);

// A DOS date (the day only) from an NTFS time; 0 outside the years DOS dates can hold.
uint16_t DosDate(uint64_t ntfsTime);

// A folder named by an entry of an INDX record.
struct SIndexFolder {
  uint32_t FsId = 0;
  uint32_t ParentFsId = 0;
  uint16_t CreatedDate = 0;
  uint16_t AccessedDate = 0;
  std::string Name;
};
// The folders among the entries of a checked INDX record (DOS names left out).
std::vector<SIndexFolder> IndexFolders(std::span<const uint8_t> indexRecord);

}  // namespace ornavel::ntfs
