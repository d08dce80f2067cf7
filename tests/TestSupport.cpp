// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/TestSupport.h"

#include <unistd.h>

#include <cstdio>

#include "log/ActivityLog.h"

namespace ornavel::test {

CLogCapture::CLogCapture() {
  // Set here, not in an initializer, because Dir is declared after Log and so is built later.
  Log.SetPath((Dir.Path / "ornavel-log.txt").string());
}

CLoopDevice::CLoopDevice(const fs::path& image, int sectorSize) {
  if (geteuid() != 0) return;
  const std::string command = "losetup -r -b " + std::to_string(sectorSize) + " -f --show '" +
                              image.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return;
  char device[64] = {};
  if (fgets(device, sizeof device, pipe)) Path = device;
  pclose(pipe);
  // "/dev/loop0\n" is cut from index 10; for an empty Path npos + 1 wraps to 0, which erases
  // nothing.
  Path.erase(Path.find_last_not_of('\n') + 1);
}

CLoopDevice::~CLoopDevice() {
  // An empty Path means nothing was attached.
  if (!Path.empty()) std::system(("losetup -d " + Path).c_str());
}

void CLogCapture::Clear() const {
  std::error_code ec;
  // The error code keeps a log not yet written from throwing; Text() then reads as empty.
  fs::remove(Log.Path(), ec);
}

std::string CLogCapture::Text() const {
  auto bytes = ReadFile(Log.Path());
  return {bytes.begin(), bytes.end()};
}

}  // namespace ornavel::test
