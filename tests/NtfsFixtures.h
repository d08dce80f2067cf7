#pragma once
// NTFS volume images made by mkntfs and an ntfs-3g FUSE mount (tools/make-ntfs-fixtures.sh),
// built once per test run.

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/FatFixtures.h"

namespace ornavel::test {

// The folder holding ntfs4k.img, ntfs512.img, ntfs512-formatted.img and sample-ntfs.img; empty
// when FUSE, ntfs-3g or mkntfs is missing.
inline fs::path NtfsFixtureDir() {
  static std::unique_ptr<CTempDir> dir;
  static bool tried = false;
  if (!tried) {
    tried = true;
    dir = std::make_unique<CTempDir>();
    const std::string command = "bash '" +
                                (SourceDir() / "tools" / "make-ntfs-fixtures.sh").string() + "' '" +
                                dir->Path.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) dir.reset();
  }
  return dir ? dir->Path : fs::path();
}

#define REQUIRE_NTFS_FIXTURES()                                                               \
  if (NtfsFixtureDir().empty())                                                               \
  GTEST_SKIP() << "/dev/fuse, ntfs-3g or mkntfs missing: NTFS fixtures cannot be built (run " \
                  "tools/dev.sh as root)"

}  // namespace ornavel::test
