// SPDX-License-Identifier: GPL-3.0-or-later
// Where the activity log goes: only into a file of the user's own, never into a drive, through a
// link or into someone else's file, and readable by no one else.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/CliSupport.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A loop device that can be written, over an image file; detached at the end.
class CWritableLoop {
 public:
  explicit CWritableLoop(const fs::path& image) {
    if (geteuid() != 0) return;
    RunCommand("losetup -f --show " + Quoted(image) + " 2>/dev/null", Path);
    Path.erase(Path.find_last_not_of('\n') + 1);
  }
  ~CWritableLoop() {
    if (!Path.empty()) std::system(("losetup -d " + Path).c_str());
  }
  std::string Path;
};

// The CLI with a bound on its time: a log it would wait on for ever (a FIFO no one reads) ends
// in timeout's status 124, a failure, rather than holding up the tests.
SCommandResult RunCliAtMost(const std::string& arguments) {
  std::string output;
  const int status = RunCommand(
      "timeout 60 " + std::string(ORNAVEL_CLI) + " " + arguments + " 2>&1 </dev/null", output);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(NamedLog, ADriveALinkAFifoOrAnotherUsersFileIsRefusedAndLeftAsItWas) {
  CTempDir dir;
  const fs::path image = dir.Path / "card.img";
  std::vector<uint8_t> sectors(64 * 512);
  for (size_t i = 0; i < sectors.size(); ++i)
    sectors[i] = static_cast<uint8_t>(i * 7 + 3);
  WriteFile(image, sectors);
  CWritableLoop loop(image);
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();

  const fs::path target = dir.Path / "private.txt";
  WriteFile(target, {'k', 'e', 'e', 'p'});
  fs::create_symlink(target, dir.Path / "link.txt");
  const fs::path others = dir.Path / "others.txt";
  WriteFile(others, {'t', 'h', 'e', 'i', 'r', 's'});
  ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  ASSERT_EQ(mkfifo((dir.Path / "fifo").c_str(), 0644), 0);
  // A session names its source inside: the log must keep off that one too.
  const fs::path session = dir.Path / "card.srs";
  ASSERT_EQ(RunCli("recover --source " + Quoted(image) + " --list --save-session " +
                   Quoted(session) + " --log " + Quoted(dir.Path / "first.txt"))
                .Status,
            0);

  struct {
    std::string Arguments, Why;
  } const cases[] = {
      {"types --log " + loop.Path, "is a drive"},
      {"recover --source " + loop.Path + " --list --log " + loop.Path, "is a drive"},
      {"recover --source " + Quoted(image) + " --list --log " + Quoted(image),
       "is the source being read"},
      {"session show " + Quoted(session) + " --log " + Quoted(image), "is the source being read"},
      {"types --log " + Quoted(dir.Path / "link.txt"), "is a link"},
      {"types --log " + Quoted(dir.Path / "fifo"), "it is not a regular file"},
      {"types --log " + Quoted(others), "it belongs to another user"},
  };
  for (const auto& c : cases) {
    const SCommandResult result = RunCliAtMost(c.Arguments);
    EXPECT_EQ(result.Status, 2) << c.Arguments << "\n" << result.Output;
    EXPECT_NE(result.Output.find(c.Why), std::string::npos) << c.Arguments << "\n" << result.Output;
  }
  EXPECT_EQ(ReadFile(image), sectors) << "the log was written into the drive";
  EXPECT_EQ(ReadFileText(target), "keep");
  EXPECT_EQ(ReadFileText(others), "theirs");
}

TEST(NamedLog, IsTheUsersOwnFileReadableByNoOneElse) {
  CTempDir dir;
  fs::permissions(dir.Path, fs::perms(0755));
  const fs::path fresh = dir.Path / "fresh.txt";
  const fs::path old = dir.Path / "old.txt";
  WriteFile(old, {'o', 'l', 'd', '\n'});
  fs::permissions(old, fs::perms(0644));
  for (const fs::path& log : {fresh, old}) {
    const SCommandResult result = RunCli("types --log " + Quoted(log));
    EXPECT_EQ(result.Status, 0) << result.Output;
    EXPECT_EQ(ModeOf(log), 0600u) << log;
    EXPECT_NE(ReadFileText(log).find("Ornavel---End."), std::string::npos) << log;
  }
  EXPECT_EQ(ReadFileText(old).rfind("old\n", 0), 0u) << "the earlier lines are kept";
  // The folder is the user's choice: it is not changed.
  EXPECT_EQ(ModeOf(dir.Path), 0755u);
}

TEST(DefaultLog, LivesInAPrivateFolderOfTheUsersState) {
  CTempDir dir;
  const fs::path state = dir.Path / "state";
  const std::string run = "XDG_STATE_HOME=" + Quoted(state) + " " + ORNAVEL_CLI + " types 2>&1";
  std::string output;
  ASSERT_EQ(RunCommand(run, output), 0) << output;
  const fs::path folder = state / "ornavel";
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder / "ornavel-log.txt"), 0600u);
  EXPECT_NE(ReadFileText(folder / "ornavel-log.txt").find("Ornavel---End."), std::string::npos);

  // One left open to others by an earlier version is closed to them.
  fs::permissions(folder, fs::perms(0755));
  fs::permissions(folder / "ornavel-log.txt", fs::perms(0644));
  ASSERT_EQ(RunCommand(run, output), 0) << output;
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder / "ornavel-log.txt"), 0600u);
}

}  // namespace
}  // namespace ornavel::test
