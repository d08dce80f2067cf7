// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Read-only access to devices and image files by path.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ornavel {

// Opens a block device or regular file for reading only; -1 on failure with the thread's last
// error set (kErrorNotASource for a FIFO, a character device or a folder).
int OpenReadOnly(const std::string& path);
// Whether path names a block device or a regular file, the only things read as a source.
bool IsSourcePath(const std::string& path);

// A second handle on fd's device that bypasses the page cache (O_DIRECT), so a read fails only
// for the sectors that cannot be read rather than for the whole cached block; -1 when the file
// system or device does not allow it.
int OpenUncached(int fd);
// One read through an OpenUncached handle (count and offset whole logical sectors). Returns 0 or
// the errno of the failed read; bytesRead says how much came.
int ReadAtUncached(int directFd, void* buffer, size_t count, uint64_t offset, size_t& bytesRead);

// Reads up to count bytes at offset. A short read at the end of a file is a success; false (with
// the last error set) when the system refuses the read. bytesRead, when given, says how much came.
bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset, size_t* bytesRead = nullptr);
// The same read, returning 0 or the errno of the failure.
int ReadFully(int fd, void* buffer, size_t count, uint64_t offset, size_t& bytesRead);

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
