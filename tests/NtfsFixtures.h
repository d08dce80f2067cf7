// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NTFS volume images made by mkntfs and an ntfs-3g FUSE mount (tools/make-ntfs-fixtures.sh),
// built once per test run.

#include "tests/FatFixtures.h"

namespace ornavel::test {

// Mounting the volumes to fill them needs root and /dev/fuse.
inline const CFixtureBuild& NtfsFixtures() {
  static const CFixtureBuild build("make-ntfs-fixtures.sh",
                                   {"mkntfs", "ntfs-3g", "python3", "mountpoint", "umount"},
                                   {"/dev/fuse"});
  return build;
}

// The folder holding ntfs4k.img, ntfs512.img, ntfs512-formatted.img and sample-ntfs.img; empty
// when they could not be built.
inline fs::path NtfsFixtureDir() {
  return NtfsFixtures().Path();
}

#define REQUIRE_NTFS_FIXTURES() \
  if (NtfsFixtureDir().empty()) ORNAVEL_SKIP_OR_FAIL(NtfsFixtures().Problem)

}  // namespace ornavel::test
