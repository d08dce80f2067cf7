#pragma once
// FAT volume images made by mkfs.fat and mtools (tools/make-fat-fixtures.sh), built once per test
// run.

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/TestSupport.h"

namespace ornavel::test {

inline bool HaveTool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The folder holding fat16.img, fat32.img, fat32-formatted.img and sample-volume.img; empty when
// dosfstools or mtools are missing.
inline fs::path FatFixtureDir() {
  static std::unique_ptr<CTempDir> dir;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (HaveTool("mkfs.fat") && HaveTool("mcopy") && HaveTool("python3")) {
      dir = std::make_unique<CTempDir>();
      const std::string command = "bash '" +
                                  (SourceDir() / "tools" / "make-fat-fixtures.sh").string() +
                                  "' '" + dir->Path.string() + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) dir.reset();
    }
  }
  return dir ? dir->Path : fs::path();
}

#define REQUIRE_FAT_FIXTURES()                                                              \
  if (FatFixtureDir().empty())                                                              \
  GTEST_SKIP() << "mkfs.fat, mtools or python3 missing: FAT fixtures cannot be built (run " \
                  "tools/dev.sh)"

}  // namespace ornavel::test
