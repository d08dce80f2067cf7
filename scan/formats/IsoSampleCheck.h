// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole-item check of an ISO base-media file (MOV, MP4, M4A, 3GP...): its atom sizes adding up
// says nothing of what its mdat holds, so the sample tables in moov are read and every sample they
// point to must lie inside the file's mdat and start the way its track's samples start (a NAL
// unit's length and header, a start code, a JPEG's SOI...).

#include <cstdint>

#include "scan/Scanner.h"
#include "scan/formats/ChunkWalk.h"
#include "storage/StorageMedia.h"

namespace ornavel {

// Checks the item of size bytes at startSector. Not whole, with the first bad sample's offset,
// when a sample lies outside the item's mdat or does not start like its track's samples; not whole
// without an offset when moov is missing or its tables cannot be read. A file whose tracks
// have no check for their data (raw AAC, PCM) or whose samples lie in fragments is whole on
// its tables alone.
SDataCheck CheckIsoSamples(const CStorageMedia& source, uint64_t startSector, uint64_t size);

// CheckIsoSamples as the whole-item check a complete mark waits on.
SItemCheck IsoSamplesWholeAt(const CStorageMedia& source, uint64_t startSector, uint64_t size);

}  // namespace ornavel
