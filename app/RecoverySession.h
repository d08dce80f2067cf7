#pragma once
// Writing the found-item tree to a recovery session file, and opening one again: the tree comes
// back and its source is reopened, since saving copies the data from it.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Dialogs.h"

namespace ornavel {

// Where a session is opened from; the log says "is selected" or "is opened successfully".
enum class ESessionEntry { Menu, CommandLine };

// Set when the results on show came from a session file (they are not offered for saving again).
extern bool SessionOpened;

// Writes FoundRoot as a session of mode for the source; shows what went wrong and returns false
// on failure.
bool SaveRecoverySession(const std::filesystem::path& path, int mode, const std::string& source,
                         IPrompter& prompter);

struct SOpenedSession {
  int Mode = 0;        // 0 quick, 1 advanced, 2 exhaustive
  std::string Source;  // the device or image path the session was made from
};

// Reads the session into FoundRoot and logs it. With reopenSource, the source is opened again:
// the volume reader (modes 0 and 1) becomes CurrentReader, the sector source (mode 2)
// CurrentSource. Shows the reason and returns nothing when the file or the source cannot be
// opened; the tree is not kept then.
std::optional<SOpenedSession> OpenRecoverySession(const std::filesystem::path& path,
                                                  ESessionEntry entry, IPrompter& prompter,
                                                  bool reopenSource = true);

}  // namespace ornavel
