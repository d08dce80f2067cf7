// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sector sources: a drive, a volume or a disk image file, read by sector number.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ornavel {

class CDeviceWatch;
class CRescueMap;

enum class ESourceKind {
  Device,     // a drive or volume: its size from the device
  ImageFile,  // a disk image file: its size from the file
};

// How a read goes through the system's page cache. The cache reads a block device in pages, so
// one bad sector fails every sector of its page; a bypassing read fails only for that sector.
enum class ECache { Use, Bypass };

// After this many failed reads in a row the source is tested with a sector it read before: a
// device that cannot read that either has gone, though each read looked like a bad sector.
inline constexpr uint32_t kFailedReadsBeforeProbe = 32;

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
  virtual ~CStorageMedia();

  virtual bool Open(const std::string& name, ESourceKind kind) = 0;

  // Reads byteCount bytes (whole sectors) at sector × BytesPerSector. A short read at the end of
  // the source counts as success; the part that did not come is zeros and bytesRead, when given,
  // says how many bytes came. On failure the thread's last system error says why: a bad sector
  // (kErrorCrc, kErrorSectorNotFound, kErrorIoDevice) costs only this read, kErrorDeviceGone
  // means the source is lost (DeviceLost) and every later read fails the same way at once. A read
  // through the page cache that fails is tried once more past it, so that it fails only for a
  // sector of its own.
  bool ReadSectors(void* buffer, uint32_t byteCount, uint64_t sector, size_t* bytesRead = nullptr,
                   ECache cache = ECache::Use) const;

  // Copies up to count bytes at byte offset straight into the file outFd (at its position),
  // inside the kernel, for an image file on a file system that can: 0 with copied what came
  // (less at the source's end, or when the copy stopped partway), else the errno of the
  // failure. EOPNOTSUPP: the bytes must be read with ReadSectors instead (a device, whose reads
  // must see bad sectors and a lost device, or no such copy between these files).
  virtual int CopyBytesTo(int outFd, uint64_t offset, size_t count, size_t& copied) const;

  // The source has gone: removed, detached, shrunk below its size when opened, or no longer
  // able to read what it read before.
  bool DeviceLost() const { return Lost; }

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
  uint32_t DeviceType = 0;  // 1 whole disk, 2 partition; unset for image files

  // Reads this source as the volume at firstByte, bytes long, of what the handle opens (a
  // partition of a whole disk or of its image): sector 0 is then the volume's first, TotalSectors
  // the volume's, and no read or copy reaches outside it. Clamped to what the handle holds.
  void SetVolume(uint64_t firstByte, uint64_t bytes);
  // The volume's first byte and length on the handle; a length of 0 while the whole handle is
  // the volume.
  uint64_t VolumeFirst() const { return VolumeFirstByte; }
  uint64_t VolumeLength() const {
    return VolumeEnd == UINT64_MAX ? 0 : VolumeEnd - VolumeFirstByte;
  }

  // An image file with a rescue map beside it (NAME.map) reads the areas the map does not mark
  // finished as bad sectors, so every scan and copy of it knows its holes: they are zeros and
  // the items over them are incomplete. Bytes of the source's count bytes at byte firstByte
  // (counted as ReadSectors counts) that the rescue could not read; 0 without a map.
  uint64_t UnreadBytes(uint64_t firstByte, uint64_t count) const;
  bool HasRescueMap() const { return Holes != nullptr; }
  // Why the map beside the image was not taken (damaged, or not of this image); empty if none.
  const std::string& RescueMapProblem() const { return HolesProblem; }

 private:
  uint64_t VolumeFirstByte = 0;
  // The volume's end as a byte of the handle; UINT64_MAX while the whole handle is the volume.
  uint64_t VolumeEnd = UINT64_MAX;
  // Where the handle's size is checked against: the volume's end on the handle.
  uint64_t SourceEnd() const { return VolumeFirstByte + TotalSectors * BytesPerSector; }

 protected:
  // The read itself: 0 or the errno of the failure, with bytesRead what came. Virtual so a test
  // source can answer as a failing device does.
  virtual int ReadBytes(void* buffer, size_t count, uint64_t offset, size_t& bytesRead,
                        ECache cache) const;

 private:
  bool LoseDevice() const;
  bool WatchSaysGone() const;
  bool Shrunk() const;
  bool StillReadsWhatItRead() const;

  mutable std::atomic<bool> Lost{false};
  mutable std::atomic<uint32_t> FailedInARow{0};
  mutable std::atomic<uint64_t> LastGoodSector{0};
  // Opened on first use: the removal watch and the handle that bypasses the page cache.
  mutable std::mutex DeviceMutex;
  struct SWatchDelete {
    void operator()(CDeviceWatch* watch) const;
  };
  mutable std::unique_ptr<CDeviceWatch, SWatchDelete> Watch;
  mutable bool Prepared = false;
  mutable int UncachedHandle = -1;

 protected:
  void LoadRescueMap();
  uint64_t UnreadOnHandle(uint64_t from, uint64_t count) const;
  std::shared_ptr<const CRescueMap> Holes;
  std::string HolesProblem;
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
  // Takes over fd, a descriptor already open for reading on name (the privileged helper's), and
  // reads it as Open would have; on failure the descriptor is closed.
  bool Adopt(int fd, const std::string& name, ESourceKind kind);
};

// A volume: what a file-system reader reads. Either the whole of what it opens (a partition
// device, a volume image) or the part of a whole disk or disk image one partition holds
// (SetVolume). Closed when deleted.
class CVolume : public CStorageMedia {
 public:
  CVolume() = default;
  CVolume(const CVolume&) = delete;
  CVolume& operator=(const CVolume&) = delete;
  ~CVolume() override { Close(); }
  // Opens a volume device (/dev/sdb1) or a volume image file for reading, of whichever kind the
  // path names.
  bool Open(const std::string& name, ESourceKind) override;
  // Takes over fd, a descriptor already open for reading on name (the privileged helper's), as
  // Open would have opened it; on failure the descriptor is closed.
  bool Adopt(int fd, const std::string& name);
  // The same for the volume at firstByte, bytes long, inside what fd opens; false when nothing
  // of it lies inside.
  bool Adopt(int fd, const std::string& name, uint64_t firstByte, uint64_t bytes);
};

// The kind a path names: a block device, or else an image file.
ESourceKind SourceKindOf(const std::string& path);

}  // namespace ornavel
