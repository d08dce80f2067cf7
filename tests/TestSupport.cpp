#include "tests/TestSupport.h"

#include <unistd.h>

#include <cstdio>

#include "log/ActivityLog.h"

namespace ornavel::test {

CLogCapture::CLogCapture() : PreviousPath(ActivityLog().Path()) {
  ActivityLog().SetPath((Dir.Path / "ornavel-log.txt").string());
}

CLogCapture::~CLogCapture() {
  ActivityLog().SetPath(PreviousPath);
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
  Path.erase(Path.find_last_not_of('\n') + 1);
}

CLoopDevice::~CLoopDevice() {
  if (!Path.empty()) std::system(("losetup -d " + Path).c_str());
}

std::string CLogCapture::Text() const {
  auto bytes = ReadFile(ActivityLog().Path());
  return {bytes.begin(), bytes.end()};
}

}  // namespace ornavel::test
