// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recovery session file (.srs): the found-item tree with its scan mode and source, so results
// can be saved later without scanning again. Its layout is in tree/SessionLayout.h.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tree/Node.h"
#include "tree/RecoveryMode.h"
#include "tree/Regroup.h"
#include "tree/SessionLayout.h"

namespace ornavel {

// Deeper than any path a system can open; a file nesting further is not a session we wrote.
inline constexpr size_t kSessionMaxDepth = 2048;
inline constexpr size_t kSessionMaxSourceName = 4096;

// The one character the header keeps for the source: the last character of its name (a drive
// letter or drive number on the system the format comes from).
char SessionDriveCharacter(const std::string& sourceName);

// What tells a session's source apart from another drive at the same path
// (app/SourceBinding.h makes it and says what is hashed).
struct SSourceBinding {
  uint64_t Bytes = 0;                                                 // the source's size
  std::array<uint8_t, session::sourceblock::kHashSize> HeadHash{};    // of its first sectors
  std::array<uint8_t, session::sourceblock::kHashSize> SpreadHash{};  // of sectors spread over it
  std::string Serial;  // the drive's serial number; empty when it has none (an image file)
  bool operator==(const SSourceBinding&) const = default;
};

// The partition of a whole-disk source that a Deleted or Formatted tree was read from.
struct SSessionPartition {
  uint32_t Number = 0;
  uint64_t FirstByte = 0;
  uint64_t Bytes = 0;
  bool operator==(const SSessionPartition&) const = default;
};

enum class ESessionWrite { Ok, NotCreated, WriteFailed };

// Writes root's tree as a session of mode ("0" Recover Deleted, "1" Recover Formatted, "2" Recover
// Advanced of a drive or an image), with the source's binding when there is one. The file gets
// its name only once it is whole and on disk, so a session it replaces stays whole until then; a
// name held by anything but a regular file is not replaced. On failure the thread's last system
// error says why, and nothing is left of the new file.
ESessionWrite WriteSessionFile(const std::filesystem::path& path, const CNode* root,
                               ERecoveryMode mode, const std::string& sourceName,
                               ETreeView view = ETreeView::ByType,
                               const std::optional<SSourceBinding>& source = std::nullopt,
                               const std::optional<SSessionPartition>& partition = std::nullopt,
                               const std::vector<SSessionPartition>& partitions = {});

enum class ESessionRead {
  Ok,
  Unreadable,  // the file cannot be opened or holds less than a header
  NotSession,  // the magic is wrong
  Damaged,     // truncated, inconsistent or an unknown mode
};

struct SSession {
  ERecoveryMode Mode = ERecoveryMode::Advanced;
  std::string DriveText;   // the header's character
  std::string SourceName;  // from the trailer; empty in files without one
  ETreeView View = ETreeView::ByType;
  // From the source block; none in files written before sources were bound, or by a later
  // version's way of hashing: such a session's source cannot be checked.
  std::optional<SSourceBinding> Source;
  // From the partition block; none when the source itself is the volume (and in older files).
  std::optional<SSessionPartition> Partition;
  // From the partition list block: a tree of several partitions, the first for the root's first
  // child (a top folder) and so on; empty otherwise.
  std::vector<SSessionPartition> Partitions;
  CNode* Root = nullptr;  // "." for Deleted and Formatted, "Root" for Advanced; the caller owns it
};

// Reads a session from a stream positioned at its start. The file is outside input: every
// length is checked, lists end at the end of the file at the latest, and the nesting is bounded.
// On anything but Ok, session.Root is null and nothing is kept.
ESessionRead ReadSession(std::FILE* file, SSession& session);
ESessionRead ReadSessionFile(const std::filesystem::path& path, SSession& session);

}  // namespace ornavel
