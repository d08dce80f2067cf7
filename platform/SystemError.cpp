// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace ornavel {
namespace {

// Translates errno values into the system codes and those codes back into text, searching one
// table in both directions. The latest code is kept per thread, so a failure on one thread never
// replaces another's. SetLastSystemErrorFromErrno reads errno itself, so call it before anything
// else can change errno.
thread_local uint32_t LastSystemError = 0;

struct SErrnoCode {
  int Errno;
  uint32_t Code;
};

// First row per code is the errno whose text describes the code.
constexpr SErrnoCode kErrnoCodes[] = {
    {EACCES, kErrorAccessDenied},  {EPERM, kErrorAccessDenied},       {ENODEV, kErrorDeviceGone},
    {ENXIO, kErrorDeviceGone},     {ENOMEDIUM, kErrorDeviceGone},     {EIO, kErrorCrc},
    {ETIMEDOUT, kErrorIoDevice},   {EREMOTEIO, kErrorIoDevice},       {ENOENT, kErrorPathNotFound},
    {ENOTDIR, kErrorPathNotFound}, {ENAMETOOLONG, kErrorNameTooLong}, {EEXIST, kErrorFileExists},
    {EEXIST, kErrorAlreadyExists}, {ENODATA, kErrorSectorNotFound},  // the block layer's medium
                                                                     // error
};

}  // namespace

uint32_t SystemErrorFromErrno(int err, bool isFolder) {
  // EEXIST has two codes, so the flag decides here; the table search would stop at the file row
  // even for a folder.
  if (err == EEXIST) return isFolder ? kErrorAlreadyExists : kErrorFileExists;
  for (const SErrnoCode& row : kErrnoCodes)
    if (row.Errno == err) return row.Code;
  // ENOSPC (28) has no row and becomes 0x2000001C; FormatSystemError strips the bit to get 28
  // back.
  return kErrnoCodeBit | static_cast<uint32_t>(err);
}

uint32_t GetLastSystemError() {
  return LastSystemError;
}
void SetLastSystemError(uint32_t code) {
  LastSystemError = code;
}

uint32_t SetLastSystemErrorFromErrno(bool isFolder) {
  LastSystemError = SystemErrorFromErrno(errno, isFolder);
  return LastSystemError;
}

int FormatSystemError(std::string& text, uint32_t code) {
  if (code == kErrorNotASource) {
    text = "not a block device or a regular file";
    return static_cast<int>(text.size());
  }
  int err = 0;
  if (code & kErrnoCodeBit) {
    err = static_cast<int>(code & ~kErrnoCodeBit);
  } else {
    for (const SErrnoCode& row : kErrnoCodes)
      if (row.Code == code) {
        // The first match wins: code 5 gets the text of EACCES, not EPERM.
        err = row.Errno;
        break;
      }
  }
  // Still zero for code 0, the bare bit, or a code without a row, such as kErrorFileInvalid.
  if (err == 0) {
    text = "failed to retrieve system error";
    return 0;
  }
  text = std::strerror(err);
  return static_cast<int>(text.size());
}

}  // namespace ornavel
