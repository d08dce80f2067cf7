#pragma once
// Shared by the photo scanners: a run of sectors of a source addressed by file offset.

#include <cstdint>
#include <memory>

#include "scan/formats/FileReader.h"
#include "storage/StorageMedia.h"

namespace ornavel::photo {

// The sector size the photo scanners can work with: a sector holds the 512-byte head, and a
// 63-sector window stays a modest allocation. 0 when there is no usable source.
uint32_t UsableSectorSize(const CStorageMedia& source);

// Holds `sectors` sectors of the file that starts at a given sector and reads again only when a
// requested byte range is not in hand.
class CFileWindow {
 public:
  CFileWindow(const CStorageMedia& source, uint64_t fileStartSector, uint32_t sectors)
      : File(source, fileStartSector), Sectors(sectors) {}

  // Bytes [pos, pos + length) of the file, length at most (sectors - 1) x sector size. Null when
  // the source has no usable sector size, the allocation or the read fails, or the file's bounds
  // (the source's end, 2 GiB) end before the range does.
  const uint8_t* Bytes(uint64_t pos, uint32_t length);
  // Whether the last null from Bytes came from a failed read rather than the end of the source.
  bool ReadFailed() const { return Failed; }

 private:
  CFileReader File;
  uint32_t Sectors;
  uint32_t SectorSize = 0;
  std::unique_ptr<uint8_t[]> Data;
  uint64_t Loaded = UINT64_MAX;  // file-relative sector held at Data[0]
  size_t Valid = 0;              // bytes the last read delivered
  bool Failed = false;
};

}  // namespace ornavel::photo
