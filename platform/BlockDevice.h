#pragma once
// Read-only access to devices and image files by path.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ornavel {

// Opens a device or file for reading only; -1 on failure with the thread's last error set.
int OpenReadOnly(const std::string& path);

// Reads up to count bytes at offset. A short read at the end of a file is a success; false (with
// the last error set) when the system refuses the read. bytesRead, when given, says how much came.
bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset, size_t* bytesRead = nullptr);

bool IsBlockDevice(int fd);
// Size in bytes of a block device; false for anything else.
bool BlockDeviceSize(int fd, uint64_t& bytes);
// The device's logical sector size; false for anything but a block device.
bool LogicalSectorSize(int fd, uint32_t& bytes);
// 1 for a whole disk, 2 for a partition, 0 when the handle is not a block device.
uint32_t BlockDeviceKind(int fd);
// Size in bytes of a regular file.
bool RegularFileSize(int fd, uint64_t& bytes);

}  // namespace ornavel
