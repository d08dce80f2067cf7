#include "fs/DataRuns.h"

namespace ornavel {
namespace {

// A field of 1 to 4 bytes whose bytes are all 0xFF marks garbage, not a run.
bool AllOnes(std::span<const uint8_t> field) {
  for (uint8_t byte : field)
    if (byte != 0xFF) return false;
  return true;
}

uint64_t Unsigned(std::span<const uint8_t> field) {
  uint64_t value = 0;
  for (size_t i = field.size(); i-- > 0;)
    value = (value << 8) | field[i];
  return value;
}

// The sign comes from the top bit of the field's last byte.
int64_t Signed(std::span<const uint8_t> field) {
  uint64_t value = Unsigned(field);
  if (!field.empty() && (field.back() & 0x80)) value |= ~0ull << (8 * field.size());
  return static_cast<int64_t>(value);
}

}  // namespace

size_t DecodeRuns(std::span<const uint8_t> buffer, uint32_t offset, CRunList& list) {
  size_t added = 0;
  uint64_t previousStart = 0;
  while (offset < buffer.size()) {
    const uint8_t header = buffer[offset];
    const uint32_t lengthBytes = header & 0x0F;
    const uint32_t offsetBytes = header >> 4;
    if (header == 0 || lengthBytes == 0 || lengthBytes > 4 || offsetBytes > 4) break;
    if (buffer.size() - offset - 1 < lengthBytes + offsetBytes) break;
    const auto lengthField = buffer.subspan(offset + 1, lengthBytes);
    const auto offsetField = buffer.subspan(offset + 1 + lengthBytes, offsetBytes);
    if (AllOnes(lengthField) || (offsetBytes > 0 && AllOnes(offsetField))) break;
    SRun run;
    run.Length = static_cast<uint32_t>(Unsigned(lengthField));
    if (offsetBytes > 0) {
      run.Start = previousStart + static_cast<uint64_t>(Signed(offsetField));
      previousStart = run.Start;
    }
    list.push_back(run);
    ++added;
    offset += 1 + lengthBytes + offsetBytes;
  }
  return added;
}

}  // namespace ornavel
