// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Paths.h"

#include <cstdlib>
#include <system_error>

namespace ornavel {
namespace fs = std::filesystem;

fs::path StateFolder() {
  fs::path state;
  // A relative or empty XDG_STATE_HOME is passed over as if unset, and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
    state = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    state = fs::path(home) / ".local" / "state";
  else
    return {};
  return state / "ornavel";
}

fs::path TemporaryFolder() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // With ec the lookup reports failure instead of throwing.
  return ec ? fs::path("/tmp") : temp;
}

}  // namespace ornavel
