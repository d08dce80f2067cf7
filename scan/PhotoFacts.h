// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a carved photo says of itself: when it was taken (EXIF DateTimeOriginal), its camera
// (Make and Model) and its size in pixels (the JPEG frame header, else EXIF). Read from the
// item's first bytes on the source; a header that is short, damaged or hostile gives no value,
// never a guess.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "storage/StorageMedia.h"
#include "tree/Node.h"

namespace ornavel {

struct SPhotoFacts {
  // The camera's clock as written (no time zone), in seconds since 1970-01-01 00:00; 0: unknown.
  int64_t TakenAt = 0;
  std::string Camera;  // "Canon EOS 5D", "SONY SLT-A55V"; empty: unknown
  uint32_t Width = 0;  // pixels; 0: unknown
  uint32_t Height = 0;
  bool Known() const { return TakenAt != 0 || !Camera.empty() || Width != 0; }
  bool operator==(const SPhotoFacts&) const = default;
};

// The facts held in a photo's first bytes: a JPEG (its EXIF segment and frame header) or a
// TIFF-structured camera file (IFD0 and its EXIF IFD). Empty when they hold none.
std::optional<SPhotoFacts> PhotoFactsFromBytes(std::span<const uint8_t> head);

// The same for a carved item's first bytes read from the source (its pieces followed); empty
// when they cannot be read or hold no facts.
std::optional<SPhotoFacts> ReadPhotoFacts(const CStorageMedia& source, const CNode& item);

// The facts of a tree's photos, beside the nodes rather than in them: most items have none.
using CPhotoFactsTable = std::unordered_map<const CNode*, SPhotoFacts>;

}  // namespace ornavel
