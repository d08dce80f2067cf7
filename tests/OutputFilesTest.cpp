// SPDX-License-Identifier: GPL-3.0-or-later
// The one writer and the one source guard: no output through a link, over an entry that was
// there before, under its final name while partial, or onto the source.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "TestSupport.h"
#include "platform/OutputFiles.h"
#include "platform/SourceGuard.h"

namespace ornavel {
namespace {

using test::CTempDir;
namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  const auto bytes = test::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

void Plant(const fs::path& path, const std::string& text) {
  test::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Names in the folder, hidden ones included.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "lost+found") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder on a file system made by mkfs and mounted by mount (FAT through FUSE has neither
// O_TMPFILE, RENAME_NOREPLACE nor hard links; ext2 has all three), for the test.
class CMountedVolume {
 public:
  CMountedVolume(const std::string& mkfs, const std::string& mount) {
    Image = Dir.Path / "volume.img";
    Mount = Dir.Path / "mnt";
    fs::create_directory(Mount);
    const std::string make = "truncate -s 8M " + test::Quoted(Image) + " && " + mkfs + " " +
                             test::Quoted(Image) + " >/dev/null 2>&1 && " + mount + " " +
                             test::Quoted(Image) + " " + test::Quoted(Mount) + " >/dev/null 2>&1";
    Problem = std::system(make.c_str()) == 0 ? "" : "cannot make and mount: " + make;
  }
  ~CMountedVolume() {
    if (Problem.empty()) umount2(Mount.c_str(), MNT_DETACH);
  }
  CTempDir Dir;
  fs::path Image, Mount;
  std::string Problem;
};

struct SFileSystemCase {
  const char* Mkfs;
  const char* Mount;
};

class OutputFileOn : public ::testing::TestWithParam<SFileSystemCase> {};

// On each kind of file system: the bytes have no final name until Commit; a name taken by a
// planted link before Create or during the write is never written through; Discard and a kill
// leave no final name.
TEST_P(OutputFileOn, NamesOnlyWholeFilesAndNeverFollowsLinks) {
  if (geteuid() != 0) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  REQUIRE_TOOLS("the writer is tried on real file systems", "mkfs.fat", "mkfs.ext2", "fusefat",
                "truncate");
  CMountedVolume volume(GetParam().Mkfs, GetParam().Mount);
  ASSERT_EQ(volume.Problem, "");
  const fs::path dir = volume.Mount;
  COutputFolder folder;
  ASSERT_EQ(folder.Open(dir), 0);

  {
    COutputFile file;
    ASSERT_EQ(file.Create(folder, "photo.jpg"), 0);
    ASSERT_EQ(file.Write("abc", 3), 0);
    EXPECT_FALSE(fs::exists(dir / "photo.jpg")) << "named before it was whole";
    ASSERT_EQ(file.Commit(), 0);
  }
  EXPECT_EQ(Text(dir / "photo.jpg"), "abc");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"photo.jpg"}));

  // A name that exists is refused before anything is written, and left as it was.
  COutputFile again;
  EXPECT_EQ(again.Create(folder, "photo.jpg"), EEXIST);
  EXPECT_EQ(Text(dir / "photo.jpg"), "abc");

  // Taken while the file was being written: Commit refuses and removes its own bytes.
  {
    COutputFile racing;
    ASSERT_EQ(racing.Create(folder, "late.jpg"), 0);
    ASSERT_EQ(racing.Write("new", 3), 0);
    Plant(dir / "late.jpg", "someone else's");
    EXPECT_EQ(racing.Commit(), EEXIST);
  }
  EXPECT_EQ(Text(dir / "late.jpg"), "someone else's");

  // A replacing commit replaces the entry itself.
  {
    COutputFile replacing;
    ASSERT_EQ(replacing.Create(folder, "late.jpg", EReplace::Entry), 0);
    ASSERT_EQ(replacing.Write("mine", 4), 0);
    ASSERT_EQ(replacing.Commit(), 0);
  }
  EXPECT_EQ(Text(dir / "late.jpg"), "mine");

  {
    COutputFile dropped;
    ASSERT_EQ(dropped.Create(folder, "dropped.jpg"), 0);
    ASSERT_EQ(dropped.Write("x", 1), 0);
  }
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"late.jpg", "photo.jpg"}));

  // Killed in the middle of a write: nothing under the final name.
  const pid_t child = fork();
  if (child == 0) {
    COutputFile file;
    if (file.Create(folder, "killed.jpg") == 0) file.Write("partial", 7);
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(fs::exists(dir / "killed.jpg"));
}

INSTANTIATE_TEST_SUITE_P(Writer, OutputFileOn,
                         ::testing::Values(SFileSystemCase{"mkfs.ext2 -q -F", "mount -o loop"},
                                           SFileSystemCase{"mkfs.fat", "fusefat -o rw+"}),
                         [](const auto& info) { return info.index == 0 ? "Ext2" : "Fat"; });

// In a folder others may write to, every name they plant as a link is left alone: the fresh
// folder is the next free name, a file planted as a link to a file of ours is not written through.
TEST(OutputFolder, PlantedLinksAreNeverFollowed) {
  CTempDir dir;
  const fs::path secret = dir.Path / "secret";
  fs::create_directory(secret);
  Plant(dir.Path / "owned.txt", "keep");
  fs::create_directory_symlink(secret, dir.Path / "Ornavel 14.05.09");
  fs::create_symlink(dir.Path / "owned.txt", dir.Path / "Ornavel 14.05.09 (2)");
  fs::create_symlink(dir.Path / "owned.txt", dir.Path / "Ornavel 14.05.09.zip");

  COutputFolder destination;
  ASSERT_EQ(destination.Open(dir.Path), 0);
  COutputFolder fresh;
  ASSERT_EQ(fresh.MakeFresh(destination, "Ornavel 14.05.09"), 0);
  EXPECT_EQ(fresh.MadeName(), "Ornavel 14.05.09 (3)");
  EXPECT_TRUE(fs::is_empty(secret));

  COutputFile archive;
  EXPECT_EQ(archive.Create(destination, "Ornavel 14.05.09.zip"), EEXIST);
  EXPECT_EQ(Text(dir.Path / "owned.txt"), "keep");

  COutputFolder throughLink;
  EXPECT_EQ(throughLink.Open(dir.Path / "Ornavel 14.05.09"), ELOOP);
  EXPECT_EQ(throughLink.OpenMade(destination, "Ornavel 14.05.09"), ELOOP);
  EXPECT_EQ(COutputFile().Create(destination, ".."), EINVAL);
}

// Private files: made 0600 in a 0700 folder; a link or a file of another user is refused, and
// emptying the log happens only after those checks.
TEST(PrivateFiles, AreTheUsersAloneAndNeverLinks) {
  CTempDir dir;
  COutputFolder folder;
  ASSERT_EQ(OpenPrivateFolder(dir.Path / "state" / "ornavel", folder), 0);
  EXPECT_EQ(fs::status(dir.Path / "state" / "ornavel").permissions() & fs::perms::all,
            fs::perms::owner_all);
  int fd = -1;
  ASSERT_EQ(OpenPrivateAppend(folder, "log.txt", fd), 0);
  close(fd);
  struct stat st {};
  ASSERT_EQ(stat((dir.Path / "state/ornavel/log.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An existing folder of ours that others could enter is closed to them.
  fs::create_directory(dir.Path / "open");
  fs::permissions(dir.Path / "open", fs::perms::all);
  COutputFolder opened;
  ASSERT_EQ(OpenPrivateFolder(dir.Path / "open", opened), 0);
  EXPECT_EQ(fs::status(dir.Path / "open").permissions() & fs::perms::all, fs::perms::owner_all);

  Plant(dir.Path / "victim", "keep");
  fs::create_symlink(dir.Path / "victim", dir.Path / "state/ornavel/link.txt");
  EXPECT_EQ(OpenPrivateAppend(folder, "link.txt", fd, true), ELOOP);
  EXPECT_EQ(Text(dir.Path / "victim"), "keep");
  fs::create_directory_symlink(dir.Path / "open", dir.Path / "linked");
  COutputFolder linked;
  EXPECT_EQ(OpenPrivateFolder(dir.Path / "linked", linked), ELOOP);

  if (geteuid() == 0) {
    // Root must not take another user's file for its own.
    Plant(dir.Path / "state/ornavel/theirs.txt", "theirs");
    ASSERT_EQ(chown((dir.Path / "state/ornavel/theirs.txt").c_str(), 65534, 65534), 0);
    EXPECT_EQ(OpenPrivateAppend(folder, "theirs.txt", fd, true), EPERM);
    EXPECT_EQ(Text(dir.Path / "state/ornavel/theirs.txt"), "theirs");
  }
}

// Every kind of output path against every kind of source: the source itself, the file behind
// a loop, a device, and a place on the source however it is mounted.
TEST(SourceGuard, RefusesEveryPathOnTheSource) {
  if (geteuid() != 0) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  REQUIRE_TOOLS("the guard is tried on mounted sources", "mkfs.fat", "mkfs.ext2", "fusefat",
                "losetup");
  CMountedVolume mounted("mkfs.ext2 -q -F", "mount -o loop");  // an image file, loop-mounted
  ASSERT_EQ(mounted.Problem, "");
  CTempDir dir;
  const fs::path card = dir.Path / "card.img";
  ASSERT_EQ(std::system(("truncate -s 8M " + test::Quoted(card) + " && mkfs.fat " +
                         test::Quoted(card) + " >/dev/null")
                            .c_str()),
            0);
  test::CLoopDevice loop(card);
  ASSERT_FALSE(loop.Path.empty());
  // The loop device mounted through plain FUSE, which has no block device of its own.
  const fs::path fuse = dir.Path / "fuse";
  fs::create_directory(fuse);
  ASSERT_EQ(std::system(
                ("fusefat -o ro " + loop.Path + " " + test::Quoted(fuse) + " >/dev/null").c_str()),
            0);
  struct SUnmount {
    fs::path Path;
    ~SUnmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{fuse};

  struct SCase {
    std::string Source;
    fs::path Output;
    bool Refused;
  };
  const SCase cases[] = {
      {mounted.Image.string(), mounted.Image, true},              // the image itself
      {mounted.Image.string(), mounted.Mount / "out", true},      // inside its own mount
      {mounted.Image.string(), mounted.Dir.Path / "out", false},  // beside it
      {loop.Path, card, true},                                    // the file behind the loop
      {loop.Path, dir.Path / "card.img.log", false},              // beside that file
      {loop.Path, loop.Path, true},                               // the source device
      {loop.Path, fuse / "DCIM" / "new", true},                   // on it through FUSE
      {mounted.Image.string(), loop.Path, true},                  // any device
      {"", loop.Path, true},
  };
  for (const SCase& c : cases) {
    const std::string refusal = CSourceGuard(c.Source).Refusal(c.Output, "The log file");
    EXPECT_EQ(!refusal.empty(), c.Refused) << c.Source << " -> " << c.Output << ": " << refusal;
    if (c.Refused) EXPECT_NE(refusal.find(c.Output.string()), std::string::npos) << refusal;
  }
}

}  // namespace
}  // namespace ornavel
