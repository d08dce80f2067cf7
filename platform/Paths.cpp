#include "platform/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ornavel {
namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path() && access(exe.parent_path().c_str(), W_OK) == 0)
    return exe.parent_path();

  fs::path state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
    state = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    state = fs::path(home) / ".local" / "state";
  else
    return {};
  fs::path folder = state / "ornavel";
  fs::create_directories(folder, ec);
  return ec ? fs::path() : folder;
}

fs::path TemporaryFolder() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : temp;
}

}  // namespace ornavel
