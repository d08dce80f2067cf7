#pragma once
// Messages workers send to their page (wParam, lParam as each sender documents).

#include <cstdint>

namespace ornavel {

inline constexpr uint32_t MSG_SCAN_DONE = 0x8007;
inline constexpr uint32_t MSG_IMAGE_DONE = 0x8015;
inline constexpr uint32_t MSG_SCAN_PROGRESS = 0x8017;
inline constexpr uint32_t MSG_SCAN_FOUND = 0x8018;
inline constexpr uint32_t MSG_SAVE_BYTES = 0x8027;
inline constexpr uint32_t MSG_SAVE_COUNT = 0x8028;
inline constexpr uint32_t MSG_SAVE_DONE = 0x8029;

}  // namespace ornavel
