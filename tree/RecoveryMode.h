// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three ways of recovering, as every layer names them.

#include <cstdint>
#include <optional>

namespace ornavel {

enum class ERecoveryMode {
  Deleted,    // a volume's deleted files, from its file-system records
  Formatted,  // a volume's folders searched for everywhere, so they survive a quick format
  Advanced,   // every sector of a drive, volume or image compared with file signatures
};

// Deleted and Formatted read a volume's file system; Advanced carves.
inline bool ReadsFileSystem(ERecoveryMode mode) {
  return mode != ERecoveryMode::Advanced;
}

// The mode's code in session files: 0, 1 and 2 in the order above.
inline uint32_t SessionModeCode(ERecoveryMode mode) {
  return static_cast<uint32_t>(mode);
}
inline std::optional<ERecoveryMode> ModeFromSessionCode(uint32_t code) {
  if (code > 2) return std::nullopt;
  return static_cast<ERecoveryMode>(code);
}

}  // namespace ornavel
