// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FAT volume images made by mkfs.fat and mtools (tools/make-fat-fixtures.sh), built once per test
// run.

#include "tests/TestSupport.h"

namespace ornavel::test {

inline const CFixtureBuild& FatFixtures() {
  static const CFixtureBuild build("make-fat-fixtures.sh",
                                   {"mkfs.fat", "mcopy", "mmd", "mdel", "mdeltree", "python3"});
  return build;
}

// The folder holding fat16.img, fat32.img, fat32-formatted.img and sample-volume.img; empty when
// they could not be built.
inline fs::path FatFixtureDir() {
  return FatFixtures().Path();
}

#define REQUIRE_FAT_FIXTURES() \
  if (FatFixtureDir().empty()) ORNAVEL_SKIP_OR_FAIL(FatFixtures().Problem)

}  // namespace ornavel::test
