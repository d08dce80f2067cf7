// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a photo keeps when it was taken, its camera and its size in pixels: the JPEG segments
// that hold them and the EXIF tags inside their TIFF block (the TIFF structure is read by
// CTiffReader).

#include <cstdint>
#include <string_view>

namespace ornavel::exif {

// JPEG markers, each after a 0xFF byte.
inline constexpr uint8_t kMarkerStart = 0xD8;  // SOI, the file's first two bytes
inline constexpr uint8_t kMarkerScan = 0xDA;   // SOS: entropy-coded data follows
inline constexpr uint8_t kMarkerEnd = 0xD9;    // EOI
inline constexpr uint8_t kMarkerApp1 = 0xE1;
inline constexpr uint8_t kMarkerTem = 0x01;       // stands alone, no length
inline constexpr uint8_t kMarkerRestart0 = 0xD0;  // RST0..RST7 stand alone
inline constexpr uint8_t kMarkerRestart7 = 0xD7;
// Frame headers SOF0..SOF15, less DHT (C4), JPG (C8) and DAC (CC).
inline constexpr uint8_t kMarkerFrameFirst = 0xC0;
inline constexpr uint8_t kMarkerFrameLast = 0xCF;
inline constexpr bool IsFrameMarker(uint8_t m) {
  return m >= kMarkerFrameFirst && m <= kMarkerFrameLast && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// A segment: FF, the marker, a big-endian length counting itself, then its payload.
inline constexpr size_t kSegmentLength = 2;  // offset of the length from the marker's FF
inline constexpr size_t kSegmentPayload = 4;
// A frame header's payload: precision, height, width (big-endian).
inline constexpr size_t kFrameHeight = 1;
inline constexpr size_t kFrameWidth = 3;
inline constexpr size_t kFrameBytes = 5;
// APP1 holding EXIF: this name, then the TIFF block.
inline constexpr std::string_view kExifName{"Exif\0\0", 6};

// The TIFF header: byte order ("II" or "MM"), a 16-bit magic, IFD0's offset.
inline constexpr size_t kTiffMagic = 2;
inline constexpr size_t kTiffIfd0 = 4;
inline constexpr size_t kTiffHeaderBytes = 8;
inline constexpr uint16_t kTiffMagicStandard = 42;
inline constexpr uint16_t kTiffMagicOlympus = 0x4F52;   // "RO"
inline constexpr uint16_t kTiffMagicOlympusS = 0x5352;  // "RS"
inline constexpr uint16_t kTiffMagicPanasonic = 0x55;

// Tags of the EXIF IFD.
inline constexpr uint16_t kTagDateTimeOriginal = 36867;
inline constexpr uint16_t kTagPixelXDimension = 40962;
inline constexpr uint16_t kTagPixelYDimension = 40963;
// "YYYY:MM:DD HH:MM:SS" and its NUL.
inline constexpr size_t kDateTimeBytes = 19;

}  // namespace ornavel::exif
