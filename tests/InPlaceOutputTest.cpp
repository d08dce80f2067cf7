// SPDX-License-Identifier: GPL-3.0-or-later
// Files written in place across runs (an image being rescued): opened without following a link,
// made only when missing, never anything but a regular file; renamed over a file only.

#include <fcntl.h>
#include <unistd.h>

#include "platform/OutputFiles.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

TEST(InPlaceOutput, OpensOrMakesOnlyARegularFileAndNeverFollowsALink) {
  CTempDir dir;
  COutputFolder folder;
  ASSERT_EQ(folder.Open(dir.Path), 0);
  WriteFile(dir.Path / "kept", {1, 2, 3});
  fs::create_directory(dir.Path / "folder");
  fs::create_symlink(dir.Path / "kept", dir.Path / "link");
  struct SCase {
    const char* Name;
    bool Create;
    int Error;
  };
  for (const SCase& c : {SCase{"missing", false, ENOENT}, SCase{"folder", true, EISDIR},
                         SCase{"link", true, ELOOP}}) {
    SCOPED_TRACE(c.Name);
    int fd = -1;
    EXPECT_EQ(OpenInPlace(folder, c.Name, c.Create, fd), c.Error);
    EXPECT_EQ(fd, -1);
  }
  EXPECT_EQ(ReadFile(dir.Path / "kept"), (std::vector<uint8_t>{1, 2, 3}));
  // An existing file is opened as it is, to be written on where the last run stopped.
  int fd = -1;
  ASSERT_EQ(OpenInPlace(folder, "kept", false, fd), 0);
  EXPECT_EQ(pwrite(fd, "\x09", 1, 1), 1);
  close(fd);
  EXPECT_EQ(ReadFile(dir.Path / "kept"), (std::vector<uint8_t>{1, 9, 3}));
  ASSERT_EQ(OpenInPlace(folder, "new", true, fd), 0);
  close(fd);
  EXPECT_TRUE(fs::is_regular_file(dir.Path / "new"));
}

TEST(InPlaceOutput, RenamesOverAFileOnlyWhenToldAndNeverOverAFolder) {
  CTempDir dir;
  COutputFolder folder;
  ASSERT_EQ(folder.Open(dir.Path), 0);
  WriteFile(dir.Path / "a.partial", {1});
  WriteFile(dir.Path / "a", {2});
  fs::create_directory(dir.Path / "b");
  EXPECT_EQ(RenameEntry(folder, "a.partial", "a", EReplace::Never), EEXIST);
  EXPECT_EQ(RenameEntry(folder, "a.partial", "b", EReplace::Entry), EISDIR);
  EXPECT_TRUE(fs::is_directory(dir.Path / "b"));
  EXPECT_EQ(RenameEntry(folder, "a.partial", "a", EReplace::Entry), 0);
  EXPECT_EQ(ReadFile(dir.Path / "a"), (std::vector<uint8_t>{1}));
  EXPECT_FALSE(fs::exists(dir.Path / "a.partial"));
}

}  // namespace
}  // namespace ornavel::test
