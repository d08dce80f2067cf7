#pragma once
// The recovery session file (.srs): the found-item tree with its scan mode and source, so results
// can be saved later without scanning again.
//
// Layout (little-endian): "OVL2", the mode and the drive as one UTF-16LE character each, then
// the body: lists of 58-byte node records, each followed by its UTF-16LE name. The first list is
// the root's children; after a list come the child lists of its folders, depth first. Links are
// only tested for zero / non-zero.
//
// Three additions of ours, all after what older readers look at:
// - a trailer after the body, "OVSN", a u16 byte count and the source's full name (device or
//   image path, as bytes), since one drive character cannot name a Linux source;
// - after it, for a tree saved by folder, "OVVW" and one byte: the view (ETreeView: 0 by type,
//   1 by folder), so a save from the session keeps the volume's folders; without it, by type;
// - a tree whose root has no children writes no body: the trailer follows the header directly.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tree/Node.h"
#include "tree/RecoveryMode.h"
#include "tree/Regroup.h"

namespace ornavel {

inline constexpr size_t kSessionRecordSize = 58;
// Deeper than any path a system can open; a file nesting further is not a session we wrote.
inline constexpr size_t kSessionMaxDepth = 2048;
inline constexpr size_t kSessionMaxSourceName = 4096;

// The one character the header keeps for the source: the last character of its name (a drive
// letter or drive number on the system the format comes from).
char SessionDriveCharacter(const std::string& sourceName);

enum class ESessionWrite { Ok, NotCreated, WriteFailed };

// Writes root's tree as a session of mode ("0" Recover Deleted, "1" Recover Formatted, "2" Recover
// Advanced of a drive or an image). On failure the thread's last system error says why; a partial
// file is removed, since it could not be read back.
ESessionWrite WriteSessionFile(const std::filesystem::path& path, const CNode* root,
                               ERecoveryMode mode, const std::string& sourceName,
                               ETreeView view = ETreeView::ByType);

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
  CNode* Root = nullptr;  // "." for Deleted and Formatted, "Root" for Advanced; the caller owns it
};

// Reads a session from a stream positioned at its start. The file is outside input: every
// length is checked, lists end at the end of the file at the latest, and the nesting is bounded.
// On anything but Ok, session.Root is null and nothing is kept.
ESessionRead ReadSession(std::FILE* file, SSession& session);
ESessionRead ReadSessionFile(const std::filesystem::path& path, SSession& session);

}  // namespace ornavel
