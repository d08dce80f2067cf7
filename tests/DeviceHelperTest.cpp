// The privileged device helper, run directly as root (no pkexec, no polkit): what it refuses,
// the read-only descriptor it hands over, and recoveries that read a device only through that
// descriptor, as a user who may not open the device.

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "app/Recovery.h"
#include "app/RecoverySource.h"
#include "app/ScanRun.h"
#include "platform/DeviceGrant.h"
#include "platform/SystemError.h"
#include "scan/FileTypeTable.h"
#include "tests/CliSupport.h"
#include "tests/FatFixtures.h"
#include "tests/TestSupport.h"

extern char** environ;

namespace ornavel::test {
namespace {

// The helper as the wizard would start it, without the launcher.
SHelperCommand DirectHelper() {
  SHelperCommand command = DefaultHelperCommand();
  command.Launcher.clear();
  return command;
}

struct SHelperRun {
  int Status = -1;
  std::string Errors;
  bool DescriptorSent = false;
};

// Runs the helper with arguments, its standard output a Unix socket as pkexec would pass on.
SHelperRun RunHelper(const std::vector<std::string>& arguments) {
  SHelperRun run;
  int channel[2], errors[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 ||
      pipe2(errors, O_CLOEXEC) != 0)
    return run;
  std::vector<std::string> words{DirectHelper().Helper};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(channel[1]);
  close(errors[1]);
  if (spawned == 0) {
    const int fd = ReceiveDescriptor(channel[0]);
    run.DescriptorSent = fd >= 0;
    if (fd >= 0) close(fd);
    char buffer[1024];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
      run.Errors.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(channel[0]);
  close(errors[0]);
  return run;
}

TEST(DeviceHelper, RefusesAnythingButAnAbsolutePathToADiskOrPartition) {
  ASSERT_TRUE(fs::exists(DirectHelper().Helper)) << DirectHelper().Helper;
  CTempDir dir;
  const fs::path file = dir.Path / "plain.img";
  WriteFile(file, std::vector<uint8_t>(4096, 0x5a));
  fs::create_symlink(file, dir.Path / "link-to-file");
  CLoopDevice loop(file);
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();

  const struct {
    std::vector<std::string> Arguments;
    int Status;
    const char* Says;
  } cases[] = {
      {{file.string()}, 1, "not a block device"},
      {{(dir.Path / "link-to-file").string()}, 1, "not a block device"},
      {{"/dev/null"}, 1, "not a block device"},
      {{"/dev/../dev/" + loop.Path.substr(5)}, 1, "\"..\" component"},
      {{loop.Path + "/.."}, 1, "\"..\" component"},
      {{loop.Path.substr(1)}, 1, "not absolute"},
      {{""}, 1, "not absolute"},
      {{(dir.Path / "missing").string()}, 1, "No such file or directory"},
      {{loop.Path, loop.Path}, 2, "usage:"},
      {{}, 2, "usage:"},
  };
  for (const auto& c : cases) {
    const std::string shown = c.Arguments.empty() ? "(none)" : c.Arguments.front();
    const SHelperRun run = RunHelper(c.Arguments);
    EXPECT_EQ(run.Status, c.Status) << shown << ": " << run.Errors;
    EXPECT_NE(run.Errors.find(c.Says), std::string::npos) << shown << ": " << run.Errors;
    EXPECT_FALSE(run.DescriptorSent) << shown;
  }
  // The same device asked for properly is handed over: the refusals above were the path's.
  EXPECT_TRUE(RunHelper({loop.Path}).DescriptorSent);
}

TEST(DeviceHelper, AnswersOnlyOverASocket) {
  const fs::path helper = DirectHelper().Helper;
  std::string output;
  const int status = RunCommand(Quoted(helper) + " /dev/null 2>&1 | cat", output);
  EXPECT_EQ(WEXITSTATUS(status), 0);  // cat's status; the helper's message is what counts
  EXPECT_NE(output.find("must be the Unix socket"), std::string::npos) << output;
}

TEST(DeviceHelper, HandsOverTheDeviceReadOnly) {
  CTempDir dir;
  const fs::path image = SourceDir() / "samples" / "sample.img";
  CLoopDevice loop(image);
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();

  std::string why;
  std::optional<CDeviceGrant> grant = RequestDeviceGrant(loop.Path, why, DirectHelper());
  ASSERT_TRUE(grant) << why;
  EXPECT_TRUE(grant->Covers(loop.Path));
  EXPECT_FALSE(grant->Covers(image.string()));
  const int fd = grant->Duplicate();
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> sector(512);
  ASSERT_EQ(pread(fd, sector.data(), sector.size(), 0), 512);
  const std::vector<uint8_t> bytes = ReadFile(image);
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.begin()));
  errno = 0;
  EXPECT_EQ(pwrite(fd, sector.data(), sector.size(), 0), -1);
  EXPECT_EQ(errno, EBADF);
  close(fd);

  // A refusal reaches the caller as the helper's own words.
  EXPECT_FALSE(RequestDeviceGrant("/dev/null", why, DirectHelper()));
  EXPECT_NE(why.find("not a block device"), std::string::npos) << why;
  // A launcher that is not there says so.
  EXPECT_FALSE(
      RequestDeviceGrant(loop.Path, why, {{"/nonexistent/pkexec"}, DirectHelper().Helper}));
  EXPECT_NE(why.find("Cannot run /nonexistent/pkexec"), std::string::npos) << why;
}

// Every node below the root as "depth name start size".
std::string Describe(const CNode* root) {
  std::ostringstream out;
  ForEachBelow(const_cast<CNode*>(root), [&out](CNode* node) {
    int depth = 0;
    for (const CNode* up = node->Parent; up; up = up->Parent)
      ++depth;
    out << depth << " " << node->Name << " " << node->Start << " " << node->Size << "\n";
  });
  return out.str();
}

std::string CarveAll(CRecovery& recovery) {
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceKind = ESourceKind::Device;
  recovery.Scanners = BuildScannersFromStoredSelection({}, recovery.Log);
  CRecordingSink sink;
  CScriptedPrompter prompter;
  CScanRun run(recovery, sink, prompter);
  RunToEnd(run, sink);
  return recovery.Tree.Root() ? Describe(recovery.Tree.Root()) : std::string();
}

TEST(DeviceHelper, AGrantedDeviceScansAsTheDeviceOpenedByPath) {
  const fs::path image = SourceDir() / "samples" / "sample.img";
  CLoopDevice loop(image);
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  CLogCapture byPathLog, grantedLog;

  CRecovery byPath(byPathLog.Log);
  byPath.SourceName = loop.Path;
  const std::string expected = CarveAll(byPath);
  ASSERT_NE(expected.find("JPG"), std::string::npos) << expected;

  CRecovery granted(grantedLog.Log);
  granted.SourceName = loop.Path;
  std::string why;
  granted.Grant = RequestDeviceGrant(loop.Path, why, DirectHelper());
  ASSERT_TRUE(granted.Grant) << why;
  EXPECT_EQ(CarveAll(granted), expected);
}

// As a user without the right to open the device (nobody, no groups), in a child process: the
// device does not open by path, and every open of the recovery's source goes through the grant.
TEST(DeviceHelper, AUserWithoutRightsReadsTheDeviceOnlyThroughTheGrant) {
  REQUIRE_FAT_FIXTURES();
  const fs::path volumes = FatFixtureDir();
  const fs::path image = volumes / "fat32.img";
  CLoopDevice loop(image);
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  CLogCapture log;
  CRecovery recovery(log.Log);
  recovery.SourceName = loop.Path;
  recovery.SourceKind = ESourceKind::Device;
  std::string why;
  recovery.Grant = RequestDeviceGrant(loop.Path, why, DirectHelper());
  ASSERT_TRUE(recovery.Grant) << why;
  const std::vector<uint8_t> bytes = ReadFile(image);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each failed step exits with its own code, so the parent can say which one failed.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(10);
    CPhysicalDisk byPath;
    if (byPath.Open(loop.Path, ESourceKind::Device) || GetLastSystemError() != kErrorAccessDenied ||
        !AccessDenied(loop.Path))
      _exit(11);
    CPhysicalDisk disk;
    if (!OpenRecoverySource(recovery, disk)) _exit(12);
    std::vector<uint8_t> sector(disk.BytesPerSector);
    if (!disk.ReadSectors(sector.data(), disk.BytesPerSector, 1) ||
        !std::equal(sector.begin(), sector.end(), bytes.begin() + disk.BytesPerSector))
      _exit(13);
    if (disk.TotalSectors * disk.BytesPerSector != bytes.size()) _exit(14);
    if (RecoveryVolumeFileSystem(recovery) != "FAT32") _exit(15);
    std::unique_ptr<CLogicalDisk> reader = MakeReader("FAT32");
    if (OpenRecoveryVolume(recovery, *reader) != 1 || reader->ReadBootSector() != 1) _exit(16);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) << " failed";
}

// The CLI run by a user who may not read the device: why, and what to do, and a failing status.
TEST(DeviceHelper, TheCliTellsAUserWithoutRightsHowToGetThem) {
  REQUIRE_TOOLS("the CLI is run as another user", "setpriv");
  REQUIRE_FAT_FIXTURES();
  const fs::path volumes = FatFixtureDir();
  CLoopDevice loop(volumes / "fat32.img");
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  CTempDir dir;
  fs::permissions(dir.Path, fs::perms::all);
  const std::string asNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  for (const std::string& arguments :
       {"recover --mode advanced --list --source " + loop.Path + log,
        "recover --mode deleted --list --source " + loop.Path + log,
        "image create " + loop.Path + " " + Quoted(dir.Path / "copy.img") + log}) {
    std::string output;
    const int status = RunCommand(asNobody + ORNAVEL_CLI + " " + arguments + " 2>&1", output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << arguments << "\n" << output;
    EXPECT_NE(output.find("Permission denied"), std::string::npos) << arguments << "\n" << output;
    EXPECT_NE(output.find("run ornavel-cli with sudo, or add your user to the disk group"),
              std::string::npos)
        << arguments << "\n"
        << output;
  }
  EXPECT_FALSE(fs::exists(dir.Path / "copy.img"));
}

}  // namespace
}  // namespace ornavel::test
