#pragma once
// Sector sources: a drive, a volume or a disk image file, read by sector number.

#include <cstdint>
#include <memory>
#include <string>

namespace ornavel {

enum class ESourceKind {
  Device,     // a drive or volume: its size from the device
  ImageFile,  // a disk image file: its size from the file
};

class CStorageMedia {
 public:
  CStorageMedia() = default;
  CStorageMedia(int handle, uint64_t firstSector, uint64_t totalSectors, uint32_t bytesPerSector)
      : Handle(handle),
        BytesPerSector(bytesPerSector),
        FirstSector(firstSector),
        TotalSectors(totalSectors) {}
  CStorageMedia(const CStorageMedia&) = delete;
  CStorageMedia& operator=(const CStorageMedia&) = delete;
  // Does not close the handle: whoever opened the source closes it with Close.
  virtual ~CStorageMedia() = default;

  virtual bool Open(const std::string& name, ESourceKind kind) = 0;

  // Reads byteCount bytes (whole sectors) at sector × BytesPerSector. A short read at the end of
  // an image counts as success and leaves the rest of the buffer as it was. On failure the
  // thread's last system error tells a vanished drive from a bad sector. bytesRead, when given,
  // says how many bytes came.
  // Virtual so a test source can fail chosen sectors.
  virtual bool ReadSectors(void* buffer, uint32_t byteCount, uint64_t sector,
                           size_t* bytesRead = nullptr) const;

  // Finds BytesPerSector: the device's own figure, else the smallest read the handle accepts.
  bool ProbeSectorSize();
  bool GetDeviceSize(uint64_t& bytes) const;
  bool GetImageFileSize(uint64_t& bytes) const;
  bool Close();

  int Handle = -1;
  std::string Name;
  uint32_t BytesPerSector = 0;
  uint64_t FirstSector = 0;
  uint64_t TotalSectors = 0;
  uint64_t AlternateSector = 0;
  uint32_t DeviceType = 0;  // 1 whole disk, 2 partition; unset for image files
};

// The source of exhaustive scans, of carved-item saves and of disk image copies. Closed when
// deleted.
class CPhysicalDisk : public CStorageMedia {
 public:
  using CStorageMedia::CStorageMedia;
  CPhysicalDisk(const CPhysicalDisk&) = delete;
  CPhysicalDisk& operator=(const CPhysicalDisk&) = delete;
  ~CPhysicalDisk() override { Close(); }
  bool Open(const std::string& name, ESourceKind kind) override;
};

// The kind a path names: a block device, or else an image file.
ESourceKind SourceKindOf(const std::string& path);

}  // namespace ornavel
