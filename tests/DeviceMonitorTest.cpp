// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page's hot-plug signal: a loop device coming and going is seen through udev.

#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/DeviceMonitor.h"

namespace ornavel {
namespace {

namespace fs = std::filesystem;

// True when a block device change arrives within the time.
bool ChangeWithin(CDeviceMonitor& monitor, int milliseconds) {
  pollfd watch{monitor.Fd(), POLLIN, 0};
  while (poll(&watch, 1, milliseconds) > 0)
    if (monitor.TakeChange()) return true;
  return false;
}

TEST(DeviceMonitor, SeesALoopDeviceArriveAndGo) {
  CDeviceMonitor monitor;
  ASSERT_GE(monitor.Fd(), 0) << "udev cannot be watched";
  test::CTempDir dir;
  const auto image = dir.Path / "disk.img";
  std::ofstream(image, std::ios::binary).put('\0');
  fs::resize_file(image, 4 << 20);
  {
    test::CLoopDevice loop(image);
    ASSERT_FALSE(loop.Path.empty()) << "loop devices (root and losetup) are needed";
    EXPECT_TRUE(ChangeWithin(monitor, 5000)) << "no event for " << loop.Path;
  }
  EXPECT_TRUE(ChangeWithin(monitor, 5000)) << "no event when the loop device went";
}

}  // namespace
}  // namespace ornavel
