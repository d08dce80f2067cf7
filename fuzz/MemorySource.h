#pragma once
// Fuzz input served as a sector source, the way a scanner reads a drive.

#include <cstddef>
#include <cstdint>

namespace ornavel::fuzz {

// An anonymous memory file holding the bytes; -1 when none can be made.
int MemoryFile(const uint8_t* data, size_t size);

// Makes CurrentSource a 512-byte-sector source over the bytes (kept in an anonymous memory file).
void UseAsCurrentSource(const uint8_t* data, size_t size);
void ReleaseCurrentSource();

}  // namespace ornavel::fuzz
