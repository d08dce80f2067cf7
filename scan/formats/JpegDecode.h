// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a JPEG's bytes decode to its last scan line: the check that turns a walk that found the
// end-of-image marker into a complete item. Scan data overwritten by another file reaches an
// end-of-image marker too, but the decoder runs out of sound data before the last line.

#include <cstdint>
#include <span>

#include "storage/StorageMedia.h"

namespace ornavel {

enum class EJpegCheck {
  WalkFirst,    // a baseline scan's codes are walked; the decoder judges only what the walk cannot
  WalkOnly,     // the walk alone: false for everything it cannot show whole
  DecoderOnly,  // the decoder judges everything (the walk's reference)
};

// Whether the bytes, a whole JPEG file, decode to their last line.
bool JpegBytesDecodeWhole(std::span<const uint8_t> bytes, EJpegCheck check = EJpegCheck::WalkFirst);

// The same for the file of size bytes at startSector of the source; false as well when they
// cannot all be read.
bool JpegDecodesWholeAt(const CStorageMedia& source, uint64_t startSector, uint64_t size);

}  // namespace ornavel
