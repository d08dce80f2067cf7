// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole-item check of an ISO base-media file (MOV, MP4, M4A, 3GP...): its atom sizes adding up
// says nothing of what its mdat holds, so the sample tables in moov are read and every sample they
// point to must lie inside the file's mdat and start the way its track's samples start (a NAL
// unit's length and header, a start code, a JPEG's SOI...).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "scan/Scanner.h"
#include "scan/formats/ChunkWalk.h"
#include "storage/StorageMedia.h"

namespace ornavel {

// Where a stretch of a file stored in pieces begins: at the file's byte Logical, on the source's
// byte Byte. A piece runs to the next one's Logical.
struct SIsoPiece {
  uint64_t Logical = 0;
  uint64_t Byte = 0;
};

// A file's bytes by their offset in the file, read through its pieces, each piece in windows of
// its own; a range across a piece's end is put together from both.
class CPiecedWindow {
 public:
  CPiecedWindow(const CStorageMedia& source, std::span<const SIsoPiece> pieces, uint32_t sectors);
  bool Usable() const;
  // How many bytes from the file's start may be read.
  uint64_t Limit() const;
  SWindowBytes Bytes(uint64_t pos, uint32_t length);

 private:
  size_t PieceAt(uint64_t pos) const;
  std::vector<SIsoPiece> Pieces;
  std::vector<std::unique_ptr<CFileWindow>> Windows;
  std::vector<uint8_t> Joined;
};

// A top-level box of the types the atom walk knows.
struct SIsoTopBox {
  uint64_t Start = 0;
  uint64_t End = 0;
  uint32_t Type = 0;
};

// The known top-level boxes from the file's start, in turn, while each fits before limit.
std::vector<SIsoTopBox> IsoTopLevelBoxes(CPiecedWindow& window, uint64_t limit, bool& gone);

// CheckIsoSamples of a file stored in pieces.
SDataCheck CheckIsoSamples(const CStorageMedia& source, std::span<const SIsoPiece> pieces,
                           uint64_t size);

// Checks the item of size bytes at startSector. Not whole, with the first bad sample's offset,
// when a sample lies outside the item's mdat or does not start like its track's samples; not whole
// without an offset when moov is missing or its tables cannot be read. A file whose tracks
// have no check for their data (raw AAC, PCM) or whose samples lie in fragments is whole on
// its tables alone.
SDataCheck CheckIsoSamples(const CStorageMedia& source, uint64_t startSector, uint64_t size);

// CheckIsoSamples as the whole-item check a complete mark waits on.
SItemCheck IsoSamplesWholeAt(const CStorageMedia& source, uint64_t startSector, uint64_t size);

}  // namespace ornavel
