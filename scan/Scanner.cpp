// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/Scanner.h"

#include <new>

namespace ornavel {

// Zeroed, and false instead of an exception on failure; the old buffer is freed either way.
bool CScanner::AllocateWorkBuffer(uint32_t size, uint32_t count) {
  WorkBuffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size) * count]());
  return WorkBuffer_ != nullptr;
}

}  // namespace ornavel
