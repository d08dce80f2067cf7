// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What binds a session to the source it was saved from, so that a session reopened on another
// card at the same path (another card in the reader, another image under the old name) is told
// apart before its items are saved from the wrong bytes.

#include <optional>
#include <string>

#include "storage/StorageMedia.h"
#include "tree/SessionFile.h"

namespace ornavel {

// The bytes hashed at the source's start, and at each of the spread points.
inline constexpr uint64_t kBindingHeadBytes = 1 << 20;
inline constexpr uint64_t kBindingSpreadBytes = 64 << 10;

// The binding of an open source: its size, the hashes, the drive's serial. Nullopt when the
// source has no size or is lost while it is read. A bad sector is hashed as the zeros the read
// gives for it, which it gives again when the same card is read again.
std::optional<SSourceBinding> BindingOf(const CStorageMedia& source, ESourceKind kind);

// What differs between the binding saved with a session and the source's now, as clauses joined
// by "; " ("its size differs (... then, ... now); its first sectors differ"); empty when nothing
// does.
std::string BindingDifference(const SSourceBinding& saved, const SSourceBinding& now);

}  // namespace ornavel
