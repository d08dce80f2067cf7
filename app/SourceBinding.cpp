// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SourceBinding.h"

#include <nettle/sha2.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/ByteSize.h"
#include "platform/DriveEnumeration.h"
#include "platform/NameText.h"

namespace ornavel {
namespace {

constexpr uint32_t kChunkBytes = 256 << 10;

// Adds count bytes of the source at byte offset (a whole sector) to the hash. A read that fails
// is read again sector by sector past the cache, so a bad sector costs only its own bytes, which
// are hashed as zeros. False when the source is lost.
bool HashRange(const CStorageMedia& source, uint64_t offset, uint64_t count, sha256_ctx& hash) {
  const uint32_t sectorBytes = source.BytesPerSector;
  std::vector<uint8_t> buffer(kChunkBytes);
  while (count > 0) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count, kChunkBytes));
    const uint32_t whole = (want + sectorBytes - 1) / sectorBytes * sectorBytes;
    const uint64_t sector = offset / sectorBytes;
    if (!source.ReadSectors(buffer.data(), whole, sector)) {
      for (uint32_t at = 0; at < whole; at += sectorBytes) {
        if (source.DeviceLost()) return false;
        source.ReadSectors(buffer.data() + at, sectorBytes, sector + at / sectorBytes, nullptr,
                           ECache::Bypass);
      }
    }
    if (source.DeviceLost()) return false;
    sha256_update(&hash, want, buffer.data());
    offset += want;
    count -= want;
  }
  return true;
}

std::string SizeText(uint64_t bytes) {
  return FormatByteSize(bytes) + " (" + std::to_string(bytes) + " bytes)";
}

}  // namespace

std::optional<SSourceBinding> BindingOf(const CStorageMedia& source, ESourceKind kind) {
  SSourceBinding binding;
  const bool sized = kind == ESourceKind::Device ? source.GetDeviceSize(binding.Bytes)
                                                 : source.GetImageFileSize(binding.Bytes);
  const uint32_t sectorBytes = source.BytesPerSector;
  if (!sized || binding.Bytes == 0 || sectorBytes == 0) return std::nullopt;
  // The first sectors hold what tells volumes apart: the partition table, the boot sector with
  // its volume serial and label, the start of the FAT or MFT. A card wiped or partitioned with
  // its first volume megabytes in can be all zeros there, and two cards a camera formatted alike
  // can share a partition table; so a window at a quarter, half and three quarters of the source
  // is hashed as well, where cards of the same size hold different pictures. Four small reads
  // keep it cheap on a slow card.
  sha256_ctx hash;
  sha256_init(&hash);
  if (!HashRange(source, 0, std::min(binding.Bytes, kBindingHeadBytes), hash)) return std::nullopt;
  sha256_digest(&hash, binding.HeadHash.size(), binding.HeadHash.data());
  sha256_init(&hash);
  for (uint64_t quarter = 1; quarter <= 3; ++quarter) {
    const uint64_t at = binding.Bytes / 4 * quarter / sectorBytes * sectorBytes;
    const uint64_t count = std::min(binding.Bytes - at, kBindingSpreadBytes);
    if (!HashRange(source, at, count, hash)) return std::nullopt;
  }
  sha256_digest(&hash, binding.SpreadHash.size(), binding.SpreadHash.data());
  struct stat st {};
  if (kind == ESourceKind::Device && fstat(source.Handle, &st) == 0 && S_ISBLK(st.st_mode))
    binding.Serial = DriveSerialNumber(st.st_rdev);
  return binding;
}

std::string BindingDifference(const SSourceBinding& saved, const SSourceBinding& now) {
  std::string text;
  auto add = [&text](const std::string& clause) { text += (text.empty() ? "" : "; ") + clause; };
  if (saved.Bytes != now.Bytes)
    add("its size differs (" + SizeText(saved.Bytes) + " then, " + SizeText(now.Bytes) + " now)");
  if (saved.HeadHash != now.HeadHash) add("its first sectors differ");
  if (saved.SpreadHash != now.SpreadHash) add("sectors spread over it differ");
  // A source without a serial then (an image file, a loop device) has none to compare.
  if (!saved.Serial.empty() && saved.Serial != now.Serial)
    add("the drive's serial number differs (" + EscapedName(saved.Serial) + " then, " +
        (now.Serial.empty() ? std::string("none") : EscapedName(now.Serial)) + " now)");
  return text;
}

}  // namespace ornavel
