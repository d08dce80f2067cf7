// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MPEG audio (ISO/IEC 11172-3, 13818-3): frame-header decoding, the search for the first frame
// after an ID3v2 tag, and the frame walk that measures a stream.

#include <cstdint>

#include "scan/formats/FileWindow.h"

namespace ornavel {

// One of the frame syncs a stream is walked by: FF E3, FF F3, FF FA, FF FB or FF FD.
bool IsMpegAudioSync(const uint8_t* header);

// The frame length the header's fields give; 0 when the version, layer, bitrate or sampling
// index is not valid.
uint32_t MpegAudioFrameLength(const uint8_t* header);

// The length the walk steps by: the decoded length, overridden for a few header byte pairs
// (afterStepBack: the frame was found by stepping back).
uint32_t MpegAudioStepLength(const uint8_t* header, bool afterStepBack);

// Where the first frame lies in a file that starts with an ID3v2 tag (whose first 10 bytes are
// tagHeader), or 0 when none is found within the tag's size plus 1 MiB; gone when the device
// vanished.
uint64_t FindFirstMpegAudioFrame(CFileWindow& window, const uint8_t* tagHeader, bool& gone);

// The end of the last valid frame of the walk from firstFrame, with the APEv2, Lyrics3 and ID3v1
// tags that follow it; size 0 when the frames end within the first 5,120 bytes or the device
// vanished.
SMeasured WalkMpegAudioFrames(CFileWindow& window, uint64_t firstFrame);

}  // namespace ornavel
