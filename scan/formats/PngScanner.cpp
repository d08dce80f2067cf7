// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/PngScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/ByteReader.h"
#include "scan/formats/FileWindow.h"

namespace ornavel {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t kFirstChunk = 33;            // signature 8 + IHDR 25
constexpr uint64_t kLastChunkLimit = 94371840;  // 90 MiB
// IEND is left out on purpose: the walk stops at the first name not listed here, and that is how
// it finds the end.
constexpr std::array<std::string_view, 20> kWalkedChunks = {
    "gAMA", "sRGB", "bKGD", "tIME", "PLTE", "msOG", "cHRM", "iCCP", "cmPP", "tRNS",
    "IDAT", "sBIT", "sPLT", "hIST", "gIFg", "pHYs", "tEXt", "iTXt", "zTXt", "gIFx"};

bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// p holds the signature and the IHDR chunk: 29 bytes.
bool HeaderIsSound(const uint8_t* p) {
  static constexpr uint8_t kIhdr[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (std::memcmp(p + 8, kIhdr, 8) != 0) return false;
  const CByteReader header(p, 29);
  const uint32_t width = header.Be32(16), height = header.Be32(20);
  // The OR tests both top bits at once, so each dimension must be from 1 to 2^31 - 1.
  if (width == 0 || height == 0 || (width | height) & 0x80000000u) return false;
  const uint8_t depth = p[24], colour = p[25];
  if (depth == 0 || depth > 16 || (depth != 1 && depth % 2 != 0)) return false;
  if (colour != 0 && colour != 2 && colour != 3 && colour != 4 && colour != 6) return false;
  // Compression and filter method have to be 0; interlace is 0 (none) or 1 (Adam7).
  return p[26] == 0 && p[27] == 0 && p[28] <= 1;
}

// header holds a chunk's length and type: 8 bytes.
bool IsWalkedChunk(const uint8_t* header) {
  const uint32_t length = CByteReader(header, 8).Be32(0);
  const uint8_t* type = header + 4;
  // A length with the top bit set is refused, so one step moves the walk by less than 2^31 + 12
  // bytes and the 64-bit position cannot overflow.
  if (length & 0x80000000u || !std::all_of(type, type + 4, IsLetter)) return false;
  const std::string_view name(reinterpret_cast<const char*>(type), 4);
  return std::find(kWalkedChunks.begin(), kWalkedChunks.end(), name) != kWalkedChunks.end();
}

}  // namespace

int CPNGScanner::IsHeader(SectorHead p) {
  return std::memcmp(p.data(), kSignature, sizeof kSignature) == 0;
}

uint64_t CPNGScanner::GetFileSize(const CStorageMedia& source, uint64_t S, SectorHead) {
  // Two sectors are enough: only 8-byte chunk headers are read after the first 29 bytes, and one
  // may straddle a sector boundary. Chunk data is skipped, never loaded.
  CFileWindow window(source, S, 2);
  const uint8_t* head = window.Bytes(0, 29).Whole();
  if (!head || !HeaderIsSound(head)) return 0;

  // Positions only grow, so once past the limit the answer can only be 0.
  for (uint64_t pos = kFirstChunk; pos <= kLastChunkLimit;) {
    const uint8_t* chunk = window.Bytes(pos, 8).Whole();
    if (!chunk) return 0;
    if (!IsWalkedChunk(chunk)) {
      // IEND is where a PNG ends; any other chunk outside the list leaves the end a guess.
      MarkEnd(std::memcmp(chunk + 4, "IEND", 4) == 0 ? EItemEnd::Complete : EItemEnd::Estimated);
      // 12 bytes are the length, type and CRC of an empty chunk: an IEND at 1000 gives a size of
      // 1012. An unlisted chunk is counted the same way, without its data.
      return pos + 12;
    }
    // The length field covers the data only, so 12 is added for length, type and CRC: an IDAT of
    // 8192 bytes at 33 leads to 8237. The CRC is not checked.
    pos += uint64_t{CByteReader(chunk, 8).Be32(0)} + 12;
  }
  return 0;
}

namespace {

// The signature as a big-endian number; it has to stay equal to the bytes of kSignature, which
// IsHeader compares.
constexpr SRegistration kPngRegistrations[] = {
    {&MakeScanner<CPNGScanner>, {0x89504E470D0A1A0A, 8}}};
constexpr SSignature kPngPatterns[] = {{0x89504E470D0A1A0A, 8}};
constexpr const char* kPngExtensions[] = {"png"};

}  // namespace

constinit const SFileType kPngFormat = {ECategory::Photo,  "PNG",        "PNG,\t",
                                        kPngRegistrations, kPngPatterns, kPngExtensions};

}  // namespace ornavel
