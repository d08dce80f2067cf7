// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recovery logic speaks the system's error codes ("Error code #%d" in the log, 5 and 55 for a
// vanished drive); this maps errno onto them and keeps the last one per thread.

#include <cstdint>
#include <string>

namespace ornavel {

inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorCrc = 23;  // a bad sector
inline constexpr uint32_t kErrorSectorNotFound = 27;
inline constexpr uint32_t kErrorDeviceGone = 55;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorAlreadyExists = 183;  // a folder
inline constexpr uint32_t kErrorNameTooLong = 206;
inline constexpr uint32_t kErrorFileInvalid = 1006;  // the volume changed under an open file
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorInvalidUserBuffer = 1784;
// A path that names neither a block device nor a regular file (a FIFO, /dev/zero, a folder):
// nothing that could be read as a drive or an image.
inline constexpr uint32_t kErrorNotASource = 0x10000000;
// errno values without a counterpart keep their number under this bit, so they never collide.
inline constexpr uint32_t kErrnoCodeBit = 0x20000000;

uint32_t SystemErrorFromErrno(int err, bool isFolder = false);

// The last error of the calling thread, as a system error code.
uint32_t GetLastSystemError();
void SetLastSystemError(uint32_t code);
// Records errno (as left by the failed call) as the thread's last error; returns the code.
uint32_t SetLastSystemErrorFromErrno(bool isFolder = false);

// Fills text with the system's message for code; "failed to retrieve system error" when there is
// none. Returns the message's length, 0 on failure.
int FormatSystemError(std::string& text, uint32_t code);

}  // namespace ornavel
