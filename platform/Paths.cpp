#include "platform/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ornavel {
namespace fs = std::filesystem;

namespace {

// An installed program never writes beside itself: /usr and /opt are the package manager's, even
// for root, who can write there.
bool IsSystemFolder(const fs::path& folder) {
  for (const char* root : {"/usr", "/opt", "/bin", "/sbin"}) {
    const fs::path relative = folder.lexically_relative(root);
    if (!relative.empty() && *relative.begin() != "..") return true;
  }
  return false;
}

}  // namespace

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path() && !IsSystemFolder(exe.parent_path()) &&
      access(exe.parent_path().c_str(), W_OK) == 0)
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
