// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a JPEG's bytes decode to its last scan line, and where they stop being this image's
// when they do not: the check that turns a walk that found the end-of-image marker into a
// complete item, and a cut one into one that says where it broke. Scan data overwritten by
// another file reaches an end-of-image marker too, but the coding breaks before the last block.

#include <cstdint>
#include <optional>
#include <span>

#include "scan/Scanner.h"
#include "scan/formats/JpegScanWalk.h"
#include "storage/StorageMedia.h"

namespace ornavel {

enum class EJpegCheck {
  WalkFirst,    // a baseline scan's codes are walked; the decoder judges only what the walk cannot
  WalkOnly,     // the walk alone: cut for everything it cannot show whole
  DecoderOnly,  // the decoder judges everything (the walk's reference)
};

// The answer for bytes that are a whole JPEG file: complete when they decode to their last line
// with every block the frame declares, restart markers in order and the end marker last; cut
// otherwise, at the byte where the data stopped being this image's when that is known. Cut
// answers of the walk name the continuation search.
SItemCheck JpegCheckBytes(std::span<const uint8_t> bytes, EJpegCheck check = EJpegCheck::WalkFirst);
inline bool JpegBytesDecodeWhole(std::span<const uint8_t> bytes,
                                 EJpegCheck check = EJpegCheck::WalkFirst) {
  return JpegCheckBytes(bytes, check).End == EItemEnd::Complete;
}

// The same for the file of size bytes at startSector of the source (the scan's check); cut as
// well when they cannot all be read.
SItemCheck JpegCheckAt(const CStorageMedia& source, uint64_t startSector, uint64_t size);

// The shape of the one baseline scan a file's header leads to, and where its data begins; nothing
// when the file is progressive, arithmetic-coded, has several scans or a header that does not read.
struct SBaselineScan {
  SEntropyScan Scan;
  size_t DataStart = 0;
};
std::optional<SBaselineScan> ReadBaselineScan(std::span<const uint8_t> head);

}  // namespace ornavel
