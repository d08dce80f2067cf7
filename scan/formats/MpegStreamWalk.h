// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MPEG system and video streams (ISO/IEC 11172-1/-2, 13818-1/-2): the program-stream walk by
// pack headers and packets, and the video elementary-stream walk by start codes.

#include <cstdint>

#include "scan/formats/FileWindow.h"

namespace ornavel {

// A program stream's first pack header is followed, within 50 bytes, by a start code whose
// packet ends inside the first sector.
bool IsPlausibleProgramStream(SectorHead header);

// The end of the program stream: just past its end code, else the end of the last whole pack or
// packet; 0 when none was passed or the device vanished.
SMeasured WalkProgramStream(CFileWindow& window);

// Bytes of one raw picture (width × height × 3) from a sequence header, or 0 when the header
// has no picture, slice or group-of-pictures start code within its first 250 bytes.
uint64_t ElementaryStreamPictureBytes(SectorHead header);

// The end of the video elementary stream: just past its sequence end code, else where the last
// complete unit ends (the last start code before the stream breaks off); 0 when the device
// vanished.
SMeasured WalkElementaryStream(CFileWindow& window, uint64_t pictureBytes);

}  // namespace ornavel
