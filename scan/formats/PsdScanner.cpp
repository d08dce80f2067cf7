// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/PsdScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/ByteReader.h"
#include "scan/formats/FileWindow.h"

namespace ornavel {
namespace {

constexpr uint64_t kHeaderSize = 26;
constexpr uint64_t kMaxPackedRows = 4'000'000;  // bounds the PackBits table walk (8 MB of table)
constexpr uint32_t kMaxResources = 10000;
constexpr uint64_t kMaxSpan = 1ull << 40;  // far beyond any real file; keeps sums from overflowing

constexpr uint16_t kBitmap = 0;  // colour mode with 1-bit depth
constexpr std::array<uint16_t, 8> kModes = {0, 1, 2, 3, 4, 7, 8, 9};
constexpr std::array<std::string_view, 23> kBlendModes = {
    "norm", "dark", "lite", "hue ", "sat ", "colr", "lum ", "mul ", "scrn", "diss", "over", "hLit",
    "sLit", "diff", "smud", "div ", "idiv", "lbrn", "lddg", "vLit", "lLit", "pLit", "hMix"};

bool Is(const uint8_t* p, std::string_view text) {
  return std::memcmp(p, text.data(), text.size()) == 0;
}

// A section must end on the source: its last byte is readable.
uint64_t EndIfPresent(CFileWindow& window, uint64_t pos, uint64_t length) {
  if (length > kMaxSpan) return 0;
  const uint64_t end = pos + length;
  if (end > pos && !window.Bytes(end - 1, 1).Ok()) return 0;
  return end;
}

}  // namespace

int CPsdScanner::IsHeader(SectorHead p) {
  static constexpr uint8_t kReserved[6] = {};
  // Version 1 is PSD; 2 is the large-document format (PSB), whose longer sections have 8-byte
  // lengths.
  const uint16_t version = CByteReader(p).Be16(4);
  return Is(p.data(), "8BPS") && (version == 1 || version == 2) &&
         std::memcmp(&p[6], kReserved, 6) == 0;
}

int CPsdScanner::Validate(const CStorageMedia&, uint64_t, SectorHead p) {
  Channels = Rows = 0;
  RowBytes = 0;
  const CByteReader header(p);
  Large = header.Be16(4) == 2;
  const uint16_t channels = header.Be16(12);
  const uint32_t rows = header.Be32(14), columns = header.Be32(18);
  const uint16_t depth = header.Be16(22), mode = header.Be16(24);
  if (std::find(kModes.begin(), kModes.end(), mode) == kModes.end()) return 0;
  if (rows == 0 || columns == 0 || (rows | columns) & 0x80000000u) return 0;
  const bool depthFits = mode == kBitmap ? depth == 1 : depth == 8 || depth == 16 || depth == 32;
  if (!depthFits) return 0;
  Channels = channels;
  Rows = rows;
  RowBytes = (uint64_t{columns} * depth + 7) / 8;
  return 1;
}

uint64_t CPsdScanner::ColourModeEnd(CFileWindow& window, uint64_t pos) {
  const uint8_t* length = window.Bytes(pos, 4).Whole();
  return length ? EndIfPresent(window, pos, 4 + uint64_t{CByteReader(length, 4).Be32(0)}) : 0;
}

uint64_t CPsdScanner::ResourcesEnd(CFileWindow& window, uint64_t pos) {
  const uint8_t* length = window.Bytes(pos, 4).Whole();
  if (!length) return 0;
  const uint64_t end = EndIfPresent(window, pos, 4 + uint64_t{CByteReader(length, 4).Be32(0)});
  if (end == 0) return 0;
  // Each block: "8BIM", id, a Pascal name padded to even length, then length-prefixed data
  // padded to even length; the blocks fill the section exactly.
  uint64_t at = pos + 4;
  for (uint32_t count = 0; at < end; ++count) {
    const uint8_t* block = window.Bytes(at, 7).Whole();
    if (count == kMaxResources || !block || !Is(block, "8BIM")) return 0;
    const uint64_t nameField = (uint64_t{block[6]} + 2) & ~1ull;
    const uint8_t* dataLength = window.Bytes(at + 6 + nameField, 4).Whole();
    if (!dataLength) return 0;
    const uint64_t data = (uint64_t{CByteReader(dataLength, 4).Be32(0)} + 1) & ~1ull;
    at += 6 + nameField + 4 + data;
  }
  return at == end ? end : 0;
}

uint64_t CPsdScanner::LayersEnd(CFileWindow& window, uint64_t pos) const {
  // PSB widens this section's lengths and each channel's data length to 8 bytes.
  const uint32_t lengthBytes = Large ? 8 : 4;
  auto lengthAt = [&](uint64_t at) -> std::optional<uint64_t> {
    const uint8_t* field = window.Bytes(at, lengthBytes).Whole();
    if (!field) return std::nullopt;
    const CByteReader reader(field, lengthBytes);
    return Large ? reader.Be64(0) : reader.Be32(0);
  };
  const auto length = lengthAt(pos);
  if (!length) return 0;
  const uint64_t end = EndIfPresent(window, pos, lengthBytes + *length);
  if (end == 0 || end == pos + lengthBytes) return end;  // no layers at all

  // The layer info: its length, the layer count (negative when the first alpha channel holds the
  // merged transparency), then one record per layer; the channel data after them is not walked.
  const uint64_t infoStart = pos + lengthBytes;
  const auto infoLength = lengthAt(infoStart);
  const uint8_t* count = window.Bytes(infoStart + lengthBytes, 2).Whole();
  if (!infoLength || !count || *infoLength > kMaxSpan) return 0;
  const uint64_t infoEnd = infoStart + lengthBytes + *infoLength;
  if (infoEnd > end) return 0;
  if (infoEnd == infoStart + lengthBytes) return end;
  const int16_t signedCount = static_cast<int16_t>(CByteReader(count, 2).Be16(0));
  const uint32_t layers = signedCount < 0 ? -int32_t{signedCount} : signedCount;
  uint64_t at = infoStart + lengthBytes + 2;
  for (uint32_t i = 0; i < layers; ++i) {
    const uint8_t* bounds = window.Bytes(at, 18).Whole();  // rectangle and channel count
    if (!bounds) return 0;
    at += 18 + (2ull + lengthBytes) * CByteReader(bounds, 18).Be16(16);
    const uint8_t* blend =
        window.Bytes(at, 16).Whole();  // signature, key, opacity, clip, flags, filler
    if (!blend || !Is(blend, "8BIM")) return 0;
    const std::string_view key(reinterpret_cast<const char*>(blend + 4), 4);
    if (std::find(kBlendModes.begin(), kBlendModes.end(), key) == kBlendModes.end()) return 0;
    const uint8_t* extra = window.Bytes(at + 12, 4).Whole();
    if (!extra) return 0;
    at += 16 + uint64_t{CByteReader(extra, 4).Be32(0)};
    if (at > infoEnd) return 0;
  }
  return end;
}

uint64_t CPsdScanner::ImageDataEnd(CFileWindow& window, uint64_t pos) const {
  const uint8_t* compression = window.Bytes(pos, 2).Whole();
  const uint64_t planeRows = uint64_t{Channels} * Rows;
  if (!compression || planeRows == 0) return 0;
  switch (CByteReader(compression, 2).Be16(0)) {
    case 0: {  // raw
      if (RowBytes > kMaxSpan / planeRows) return 0;
      return EndIfPresent(window, pos, 2 + planeRows * RowBytes);
    }
    case 1: {  // PackBits: a table of each row's packed length, then the rows
      if (planeRows > kMaxPackedRows) return 0;
      const uint32_t countBytes = Large ? 4 : 2;  // PSB rows may pack to more than 64 KiB
      uint64_t packed = 0;
      for (uint64_t row = 0; row < planeRows; ++row) {
        const uint8_t* count = window.Bytes(pos + 2 + countBytes * row, countBytes).Whole();
        if (!count) return 0;
        const CByteReader reader(count, countBytes);
        packed += Large ? reader.Be32(0) : reader.Be16(0);
      }
      return EndIfPresent(window, pos, 2 + countBytes * planeRows + packed);
    }
    default:  // zip-compressed data states no length
      return 0;
  }
}

uint64_t CPsdScanner::GetFileSize(const CStorageMedia& source, uint64_t S, SectorHead) {
  CFileWindow window(source, S, 63);
  // The end of the last sound section is the best length known: a file whose later sections
  // were overwritten still yields its earlier ones.
  uint64_t reached = 0;
  for (int section = 0; section < 4; ++section) {
    const uint64_t pos = section == 0 ? kHeaderSize : reached;
    const uint64_t end = section == 0   ? ColourModeEnd(window, pos)
                         : section == 1 ? ResourcesEnd(window, pos)
                         : section == 2 ? LayersEnd(window, pos)
                                        : ImageDataEnd(window, pos);
    if (end == 0) break;
    reached = end;
    // The image data is the last section: a file measured through it ended where it says.
    if (section == 3) MarkEnd(EItemEnd::Complete);
  }
  Channels = Rows = 0;
  RowBytes = 0;
  return reached;
}

namespace {

constexpr SRegistration kPsdRegistrations[] = {{&MakeScanner<CPsdScanner>, {0x38425053, 4}}};
constexpr SSignature kPsdPatterns[] = {{0x38425053, 4}};
constexpr const char* kPsdExtensions[] = {"psd"};

}  // namespace

constinit const SFileType kPsdFormat = {ECategory::Photo,  "PSD",        "PSD,\t",
                                        kPsdRegistrations, kPsdPatterns, kPsdExtensions};

}  // namespace ornavel
