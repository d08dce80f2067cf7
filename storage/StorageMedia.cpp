// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/StorageMedia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/BlockDevice.h"
#include "platform/DeviceWatch.h"
#include "platform/SystemError.h"
#include "storage/RescueMap.h"

namespace ornavel {

ESourceKind SourceKindOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? ESourceKind::Device
                                                             : ESourceKind::ImageFile;
}

void CStorageMedia::SWatchDelete::operator()(CDeviceWatch* watch) const {
  delete watch;
}

CStorageMedia::~CStorageMedia() {
  if (UncachedHandle >= 0) close(UncachedHandle);
}

bool CStorageMedia::ReadSectors(void* buffer, uint32_t byteCount, uint64_t sector,
                                size_t* bytesRead, ECache cache) const {
  if (Handle < 0 || Lost) {
    SetLastSystemError(kErrorDeviceGone);
    return false;
  }
  const uint64_t at = sector * BytesPerSector;
  const uint64_t offset = VolumeFirstByte + at;
  // A volume inside a disk reads nothing past its own end: that part is zeros, as past an
  // image's end.
  const uint32_t wanted = offset >= VolumeEnd ? 0
                          : VolumeEnd - offset < byteCount
                              ? static_cast<uint32_t>(VolumeEnd - offset)
                              : byteCount;
  size_t got = 0;
  int err = wanted == 0 ? 0 : ReadBytes(buffer, wanted, offset, got, cache);
  // The page cache fails a whole page, or a whole read-ahead, for one bad sector: the request is
  // tried again past the cache, so that it fails only for a bad sector of its own.
  if (err != 0 && cache == ECache::Use && DeviceType != 0 &&
      SystemErrorFromErrno(err) != kErrorDeviceGone)
    err = ReadBytes(buffer, wanted, offset, got, ECache::Bypass);
  // What did not come is never left as whatever the buffer held before.
  if (got < byteCount) std::memset(static_cast<uint8_t*>(buffer) + got, 0, byteCount - got);
  if (err == 0) {
    // A device ending before its known end has been detached or shrunk; an image file that was
    // cut just has nothing more.
    if (got < wanted && DeviceType != 0 && at + got < TotalSectors * BytesPerSector)
      return LoseDevice();
    if (WatchSaysGone()) return LoseDevice();
    FailedInARow = 0;
    LastGoodSector = sector;
    if (bytesRead) *bytesRead = got;
    return true;
  }
  const uint32_t code = SystemErrorFromErrno(err);
  // A vanished device often answers EIO, as a bad sector does: its size and udev tell them apart.
  if (code == kErrorDeviceGone || WatchSaysGone() || Shrunk()) return LoseDevice();
  if (++FailedInARow >= kFailedReadsBeforeProbe) {
    FailedInARow = 0;
    if (!StillReadsWhatItRead()) return LoseDevice();
  }
  SetLastSystemError(code);
  return false;
}

int CStorageMedia::ReadBytes(void* buffer, size_t count, uint64_t offset, size_t& bytesRead,
                             ECache cache) const {
  // What the rescue did not read fails as the drive's bad sectors did.
  if (Holes && UnreadOnHandle(offset, count) > 0) {
    bytesRead = 0;
    return EIO;
  }
  if (cache == ECache::Bypass && DeviceType != 0) {
    int uncached = -1;
    {
      std::lock_guard lock(DeviceMutex);
      if (!Prepared) {
        Prepared = true;
        UncachedHandle = OpenUncached(Handle);
      }
      uncached = UncachedHandle;
    }
    if (uncached >= 0) return ReadAtUncached(uncached, buffer, count, offset, bytesRead);
  }
  return ReadFully(Handle, buffer, count, offset, bytesRead);
}

int CStorageMedia::CopyBytesTo(int outFd, uint64_t offset, size_t count, size_t& copied) const {
  copied = 0;
  // An image with holes is read, so that the holes fail as bad sectors do.
  if (Handle < 0 || DeviceType != 0 || Lost || Holes) return EOPNOTSUPP;
  offset += VolumeFirstByte;
  if (offset >= VolumeEnd) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, VolumeEnd - offset));
  auto in = static_cast<off64_t>(offset);
  while (copied < count) {
    const ssize_t n = copy_file_range(Handle, &in, outFd, nullptr, count - copied, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // No such copy here (another file system, an old kernel): the caller reads instead.
      const int err = errno;
      const bool unsupported =
          err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
      return unsupported && copied == 0 ? EOPNOTSUPP : err;
    }
    if (n == 0) break;  // the end of the image
    copied += static_cast<size_t>(n);
  }
  return 0;
}

uint64_t CStorageMedia::UnreadBytes(uint64_t firstByte, uint64_t count) const {
  return Holes ? UnreadOnHandle(VolumeFirstByte + firstByte, count) : 0;
}

uint64_t CStorageMedia::UnreadOnHandle(uint64_t from, uint64_t count) const {
  const uint64_t to = from + count;
  uint64_t unread = 0;
  for (uint64_t at = from; at < to && at < Holes->Bytes();) {
    const auto block = Holes->Next(Holes->StatusAt(at), at, false);
    const uint64_t end = std::min(block->End(), to);
    if (block->Status != ERescue::Finished) unread += end - at;
    at = end;
  }
  return unread;
}

void CStorageMedia::LoadRescueMap() {
  Holes.reset();
  HolesProblem.clear();
  const std::filesystem::path mapPath = RescueMapPath(Name);
  std::error_code ec;
  if (Name.empty() || !std::filesystem::exists(mapPath, ec)) return;
  auto map = std::make_shared<CRescueMap>();
  uint64_t size = 0;
  std::string why;
  if (!ReadRescueMap(mapPath, *map, why) || !GetImageFileSize(size) || !map->FitTo(size, why)) {
    HolesProblem = mapPath.string() + " is not used: " + why;
    return;
  }
  // Nothing unread: the image reads as it is.
  if (map->BytesOf(ERescue::Finished) == map->Bytes()) return;
  Holes = std::move(map);
}

bool CStorageMedia::LoseDevice() const {
  Lost = true;
  SetLastSystemError(kErrorDeviceGone);
  return false;
}

bool CStorageMedia::WatchSaysGone() const {
  std::lock_guard lock(DeviceMutex);
  if (!Watch) Watch.reset(new CDeviceWatch(Handle, SourceEnd()));
  return Watch->Gone();
}

bool CStorageMedia::Shrunk() const {
  uint64_t bytes = 0;
  return IsBlockDevice(Handle) && (!BlockDeviceSize(Handle, bytes) || bytes < SourceEnd());
}

bool CStorageMedia::StillReadsWhatItRead() const {
  std::vector<uint8_t> sector(BytesPerSector);
  size_t got = 0;
  return ReadBytes(sector.data(), sector.size(), VolumeFirstByte + LastGoodSector * BytesPerSector,
                   got, ECache::Bypass) == 0 &&
         got > 0;
}

void CStorageMedia::SetVolume(uint64_t firstByte, uint64_t bytes) {
  uint64_t size = 0;
  const bool sized =
      IsBlockDevice(Handle) ? BlockDeviceSize(Handle, size) : RegularFileSize(Handle, size);
  if (!sized) size = 0;
  firstByte = std::min(firstByte, size);
  bytes = std::min(bytes, size - firstByte);
  VolumeFirstByte = firstByte;
  VolumeEnd = firstByte + bytes;
  TotalSectors = BytesPerSector == 0 ? 0 : bytes / BytesPerSector;
}

bool CStorageMedia::ProbeSectorSize() {
  uint32_t size = 0;
  if (LogicalSectorSize(Handle, size)) {
    BytesPerSector = size;
    return true;
  }
  // A raw device refuses reads that are not a multiple of its sector size; files take any.
  for (uint32_t n = 512; n <= 66048; n += 512) {
    std::vector<uint8_t> probe(n);
    if (pread(Handle, probe.data(), n, 0) >= 0) {
      BytesPerSector = n;
      return true;
    }
  }
  SetLastSystemErrorFromErrno();
  return false;
}

bool CStorageMedia::GetDeviceSize(uint64_t& bytes) const {
  if (DeviceType != 1 && DeviceType != 2) return false;
  return BlockDeviceSize(Handle, bytes);
}

bool CStorageMedia::GetImageFileSize(uint64_t& bytes) const {
  return Handle >= 0 && RegularFileSize(Handle, bytes);
}

bool CStorageMedia::Close() {
  {
    std::lock_guard lock(DeviceMutex);
    Watch.reset();
    if (UncachedHandle >= 0) close(UncachedHandle);
    UncachedHandle = -1;
    Prepared = false;
  }
  Holes.reset();
  HolesProblem.clear();
  Lost = false;
  FailedInARow = 0;
  LastGoodSector = 0;
  VolumeFirstByte = 0;
  VolumeEnd = UINT64_MAX;
  if (Handle < 0) return false;
  bool closed = close(Handle) == 0;
  Handle = -1;
  return closed;
}

bool CPhysicalDisk::Open(const std::string& name, ESourceKind kind) {
  Name = name;
  if (name.empty()) return false;
  int fd = OpenReadOnly(name);
  if (fd < 0) return false;
  return Adopt(fd, name, kind);
}

bool CPhysicalDisk::Adopt(int fd, const std::string& name, ESourceKind kind) {
  Close();
  Name = name;
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
    close(fd);
    SetLastSystemError(kErrorNotASource);
    return false;
  }
  Handle = fd;
  if (kind == ESourceKind::Device) DeviceType = BlockDeviceKind(fd);
  if (!ProbeSectorSize()) {
    Close();
    return false;
  }
  uint64_t size = 0;
  bool sized = kind == ESourceKind::Device ? GetDeviceSize(size) : GetImageFileSize(size);
  TotalSectors = sized ? size / BytesPerSector : 0;
  FirstSector = 0;
  if (kind == ESourceKind::ImageFile) LoadRescueMap();
  return true;
}

bool CVolume::Open(const std::string& name, ESourceKind) {
  Close();
  Name = name;
  const int fd = OpenReadOnly(name);
  if (fd < 0) return false;
  return Adopt(fd, name);
}

bool CVolume::Adopt(int fd, const std::string& name) {
  Close();
  Name = name;
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
    close(fd);
    SetLastSystemError(kErrorNotASource);
    return false;
  }
  Handle = fd;
  DeviceType = BlockDeviceKind(fd);
  uint64_t bytes = 0;
  const bool sized = IsBlockDevice(fd) ? BlockDeviceSize(fd, bytes) : RegularFileSize(fd, bytes);
  if (!sized || !ProbeSectorSize()) {
    Close();
    return false;
  }
  TotalSectors = bytes / BytesPerSector;
  FirstSector = 0;
  return true;
}

bool CVolume::Adopt(int fd, const std::string& name, uint64_t firstByte, uint64_t bytes) {
  if (!Adopt(fd, name)) return false;
  SetVolume(firstByte, bytes);
  return TotalSectors != 0;
}

}  // namespace ornavel
