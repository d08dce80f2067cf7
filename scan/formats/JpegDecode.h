#pragma once
// Whether a JPEG's bytes decode to its last scan line: the check that turns a walk that found the
// end-of-image marker into a complete item. Scan data overwritten by another file reaches an
// end-of-image marker too, but the decoder runs out of sound data before the last line.

#include <cstdint>

#include "scan/formats/FileWindow.h"

namespace ornavel {

// Decodes the file's first `size` bytes (read through the window) at reduced scale. False when
// they cannot be read, the decoder fails, or the data ends before the last line.
bool JpegDecodesWhole(CFileWindow& window, uint64_t size);

}  // namespace ornavel
