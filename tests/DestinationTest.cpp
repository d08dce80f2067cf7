// SPDX-License-Identifier: GPL-3.0-or-later
// The save destination's rules and checks: doubled separators, the path length, the order of the
// checks, the pie's slice, and the probes against real file systems: the free space of a small
// tmpfs, and a loop device that is both the source and (mounted) the destination.

#include "pages/Destination.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>

#include "tests/TestSupport.h"

namespace ornavel {
namespace {

namespace fs = std::filesystem;
using test::CLoopDevice;
using test::CTempDir;

TEST(Destination, DoubledSeparatorsAreTakenOutAndTold) {
  struct {
    const char* Typed;
    const char* Path;
    bool Removed;
  } const cases[] = {
      {"/home/user/saved", "/home/user/saved", false},
      {"/home//user", "/homeuser", true},
      {"/a///b", "/a/b", true},  // a pair and the third one alone
      {"//", "", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    bool removed = false;
    EXPECT_EQ(RemoveDoubledSeparators(c.Typed, removed), c.Path) << c.Typed;
    EXPECT_EQ(removed, c.Removed) << c.Typed;
  }
  EXPECT_EQ(WithFinalSeparator("/mnt/out"), "/mnt/out/");
  EXPECT_EQ(WithFinalSeparator("/mnt/out/"), "/mnt/out/");
}

// "/" + count times the letter + "/".
std::string Folder(int count, const std::string& letter) {
  std::string path = "/";
  for (int i = 0; i < count; ++i)
    path += letter;
  path += '/';
  return path;
}

TEST(Destination, ChecksComeInOrderAndEqualSpaceIsEnough) {
  const std::string ok = "/mnt/out/";
  struct {
    const char* Case;
    SDestinationFacts Facts;
    uint64_t Selected;
    EDestinationProblem Problem;
  } const cases[] = {
      {"fits exactly", {ok, 1000, false}, 1000, EDestinationProblem::None},
      {"one byte short", {ok, 999, false}, 1000, EDestinationProblem::NotEnoughSpace},
      {"free space unknown counts as none",
       {ok, std::nullopt, false},
       1,
       EDestinationProblem::NotEnoughSpace},
      {"space before the same drive", {ok, 10, true}, 20, EDestinationProblem::NotEnoughSpace},
      {"same drive", {ok, 1000, true}, 10, EDestinationProblem::SameDrive},
      {"same drive before the length",
       {Folder(200, "a"), 1000, true},
       10,
       EDestinationProblem::SameDrive},
      {"150 characters", {Folder(148, "a"), 1000, false}, 10, EDestinationProblem::None},
      {"151 characters", {Folder(149, "a"), 1000, false}, 10, EDestinationProblem::PathTooLong},
      // Characters, not bytes: 149 two-byte letters and the separators make 151.
      {"151 characters of two bytes",
       {Folder(149, "é"), 1000, false},
       10,
       EDestinationProblem::PathTooLong},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckDestination(c.Facts, c.Selected), c.Problem) << c.Case;
  EXPECT_STREQ(DestinationMessage(EDestinationProblem::SameDrive),
               "You cannot save data to the same drive from where you are recovering.\n\n"
               "Please select another destination location to save data");
  EXPECT_STREQ(DestinationMessage(EDestinationProblem::None), "");
}

TEST(Destination, PieSliceIsTheShareLeftFree) {
  struct {
    uint64_t Free, Selected;
    int Degrees;
  } const cases[] = {
      {1000, 250, 270},
      {1000, 0, 360},
      {1000, 1000, 0},
      {1000, 1001, 0},
      {0, 0, 0},
      {3, 1, 240},
      {7, 1, 308},  // 308.57 truncated
      {1ULL << 40, 1ULL << 39, 180},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PieSliceDegrees(c.Free, c.Selected), c.Degrees) << c.Free << " " << c.Selected;
}

// A mounted file system for one test, unmounted afterwards.
struct SMount {
  std::string Point;
  bool Mounted = false;
  SMount(const std::string& what, const std::string& point, const char* type, const char* options,
         unsigned long flags = 0)
      : Point(point) {
    Mounted = mount(what.c_str(), point.c_str(), type, flags, options) == 0;
  }
  ~SMount() {
    if (Mounted) umount2(Point.c_str(), MNT_DETACH);
  }
};

TEST(Destination, FreeSpaceOfASmallTmpfs) {
  if (geteuid() != 0) ORNAVEL_SKIP_OR_FAIL("mounting a tmpfs needs root");
  CTempDir dir;
  SMount tmpfs("tmpfs", dir.Path.string(), "tmpfs", "size=1m");
  ASSERT_TRUE(tmpfs.Mounted) << strerror(errno);
  const std::optional<uint64_t> free = DestinationFreeBytes(dir.Path.string());
  ASSERT_TRUE(free);
  EXPECT_EQ(*free, 1024u * 1024u);
  EXPECT_EQ(MountPointOf((dir.Path / ".").string()), dir.Path.string());
  const SDestinationFacts facts = ProbeDestination(dir.Path.string() + "/", "/dev/null");
  EXPECT_EQ(CheckDestination(facts, *free), EDestinationProblem::None);
  EXPECT_EQ(CheckDestination(facts, *free + 1), EDestinationProblem::NotEnoughSpace);
  EXPECT_FALSE(DestinationFreeBytes((dir.Path / "missing").string()));
}

TEST(Destination, TheSourceDeviceMountedIsTheSameDriveItsImageIsNot) {
  REQUIRE_TOOLS("an ext2 volume is the destination", "mkfs.ext2", "losetup");
  CTempDir dir;
  const fs::path image = dir.Path / "volume.img";
  std::string output;
  ASSERT_EQ(test::RunCommand("truncate -s 4M " + test::Quoted(image) + " && mkfs.ext2 -q -F " +
                                 test::Quoted(image) + " 2>&1",
                             output),
            0)
      << output;
  CLoopDevice loop(image);
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  const fs::path point = dir.Path / "mnt";
  fs::create_directory(point);
  SMount volume(loop.Path, point.string(), "ext2", "", MS_RDONLY);
  ASSERT_TRUE(volume.Mounted) << strerror(errno);

  // The device being recovered: refused.
  EXPECT_EQ(CheckDestination(ProbeDestination(point.string() + "/", loop.Path), 1),
            EDestinationProblem::SameDrive);
  // A folder not made yet is judged by the folder it will be made in.
  EXPECT_TRUE(ProbeDestination((point / "lost+found/new/").string(), loop.Path).OnSourceDrive);
  // Its image file as the source: a file is never a drive, even on the same file system.
  EXPECT_FALSE(ProbeDestination(dir.Path.string() + "/", image.string()).OnSourceDrive);
  // Another device: not the same drive.
  EXPECT_FALSE(ProbeDestination(dir.Path.string() + "/", loop.Path).OnSourceDrive);
}

}  // namespace
}  // namespace ornavel
