// SPDX-License-Identifier: GPL-3.0-or-later
// The privileged device helpers, run directly as root (no pkexec, no polkit): which kinds of
// device each refuses, the read-only descriptor they hand over, and recoveries that read a device
// only through such a descriptor, as a user who may not open the device.

#include <fcntl.h>
#include <grp.h>
#include <libudev.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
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

// The helpers as the wizard would start them, without the launcher.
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

// Runs a helper with arguments, its standard output a Unix socket as pkexec would pass on.
SHelperRun RunHelper(const std::string& helper, const std::vector<std::string>& arguments) {
  SHelperRun run;
  int channel[2], errors[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 ||
      pipe2(errors, O_CLOEXEC) != 0)
    return run;
  std::vector<std::string> words{helper};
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
    const SHelperRun run = RunHelper(DirectHelper().Helper, c.Arguments);
    EXPECT_EQ(run.Status, c.Status) << shown << ": " << run.Errors;
    EXPECT_NE(run.Errors.find(c.Says), std::string::npos) << shown << ": " << run.Errors;
    EXPECT_FALSE(run.DescriptorSent) << shown;
  }
  // The same device asked for properly is refused for what it is: the refusals above were the
  // path's.
  EXPECT_NE(RunHelper(DirectHelper().Helper, {loop.Path}).Errors.find("a loop device"),
            std::string::npos);
}

TEST(DeviceHelper, AnswersOnlyOverASocket) {
  for (const std::string& helper : {DirectHelper().Helper, DirectHelper().FixedHelper}) {
    std::string output;
    const int status = RunCommand(Quoted(helper) + " /dev/null 2>&1 | cat", output);
    EXPECT_EQ(WEXITSTATUS(status), 0);  // cat's status; the helper's message is what counts
    EXPECT_NE(output.find("must be the Unix socket"), std::string::npos) << helper << output;
  }
}

// The whole disk the root file system lies on, when that is a drive (not a container's overlay
// or a virtual device); empty otherwise.
std::string SystemDisk() {
  struct stat root {};
  if (stat("/", &root) != 0) return {};
  std::error_code ec;
  fs::path node = fs::canonical("/sys/dev/block/" + std::to_string(major(root.st_dev)) + ":" +
                                    std::to_string(minor(root.st_dev)),
                                ec);
  if (ec || node.string().find("/virtual/") != std::string::npos) return {};
  if (fs::exists(node / "partition")) node = node.parent_path();
  const fs::path device = "/dev" / node.filename();
  return fs::exists(device) ? device.string() : std::string();
}

// A block device of one kind, made for a test and removed after it.
class CTestDevice {
 public:
  virtual ~CTestDevice() = default;
  std::string Path;
};

// Why a kind of device could not be made: Required when the test command provides what it
// takes (root, a tool), otherwise this machine cannot offer it.
struct SMissing {
  std::string Reason;
  bool Required = false;
};

std::unique_ptr<CTestDevice> Lacking(SMissing& missing, std::string reason, bool required = false) {
  missing = {std::move(reason), required};
  return nullptr;
}

// A loop device over a fresh 8 MiB image file.
class CImageLoop : public CTestDevice {
 public:
  CImageLoop() {
    WriteFile(Dir.Path / "disk.img", std::vector<uint8_t>(8 << 20, 0x5a));
    Loop = std::make_unique<CLoopDevice>(Dir.Path / "disk.img");
    Path = Loop->Path;
  }
  static constexpr int kSectors = (8 << 20) / 512;

 private:
  CTempDir Dir;
  std::unique_ptr<CLoopDevice> Loop;
};

std::unique_ptr<CTestDevice> MakeLoop(SMissing& missing) {
  auto loop = std::make_unique<CImageLoop>();
  if (loop->Path.empty())
    return Lacking(missing, LoopDeviceProblem().Reason, LoopDeviceProblem().ProvidedByTestCommand);
  return loop;
}

// A zram device added for the test, removed after it.
class CZram : public CTestDevice {
 public:
  explicit CZram(std::string index) : Index(std::move(index)) { Path = "/dev/zram" + Index; }
  ~CZram() override { std::ofstream("/sys/class/zram-control/hot_remove") << Index; }

 private:
  std::string Index;
};

std::unique_ptr<CTestDevice> MakeZram(SMissing& missing) {
  if (geteuid() != 0) return Lacking(missing, "a zram device is made by root", true);
  if (!fs::exists("/sys/class/zram-control") && HaveTool("modprobe"))
    std::system("modprobe zram num_devices=0 2>/dev/null");
  std::string index;
  std::ifstream("/sys/class/zram-control/hot_add") >> index;  // reading adds one, says its number
  if (!index.empty()) return std::make_unique<CZram>(index);
  // Where no more can be added (a sandbox), one that is there serves: it is only looked at.
  for (const fs::directory_entry& entry : fs::directory_iterator("/sys/block")) {
    if (entry.path().filename().string().rfind("zram", 0) != 0) continue;
    auto zram = std::make_unique<CTestDevice>();
    zram->Path = "/dev" / entry.path().filename();
    if (fs::exists(zram->Path)) return zram;
  }
  return Lacking(missing, "this kernel has no zram device and none can be added");
}

// A device-mapper device over a loop device, with one table line for its whole length.
class CMapping : public CTestDevice {
 public:
  ~CMapping() override {
    if (!Name.empty()) std::system(("dmsetup remove --retry " + Name + " 2>/dev/null").c_str());
  }
  CImageLoop Below;
  std::string Name;
};

std::unique_ptr<CTestDevice> MakeMapping(SMissing& missing, const std::string& target,
                                         const std::string& uuidPrefix) {
  if (geteuid() != 0) return Lacking(missing, "device-mapper devices are made by root", true);
  if (!HaveTool("dmsetup"))
    return Lacking(missing, "dmsetup missing: no mapping can be made", true);
  if (RunCommand("{ grep -w device-mapper /proc/misc || { modprobe dm-mod && grep -w "
                 "device-mapper /proc/misc; }; } 2>/dev/null")
          .empty())
    return Lacking(missing, "this kernel has no device-mapper (none in /proc/misc)");
  auto mapping = std::make_unique<CMapping>();
  if (mapping->Below.Path.empty())
    return Lacking(missing, LoopDeviceProblem().Reason, LoopDeviceProblem().ProvidedByTestCommand);
  const std::string kind = target.substr(0, target.find(' '));
  const std::string name = "ornavel-test-" + std::to_string(getpid()) + "-" + kind;
  const std::string table =
      "0 " + std::to_string(CImageLoop::kSectors) + " " + target + " " + mapping->Below.Path + " 0";
  std::string output;
  const int status = RunCommand(
      "dmsetup create " + name + " -u " + uuidPrefix + name + " --table '" + table + "' 2>&1",
      output);
  if (status != 0) {
    if (RunCommand("dmsetup targets").find(kind) == std::string::npos)
      return Lacking(missing, "this kernel has no device-mapper target " + kind);
    ADD_FAILURE() << "dmsetup create failed: " << output;
    return nullptr;
  }
  mapping->Name = name;
  std::string device = RunCommand("dmsetup info -c --noheadings -o blkdevname " + name);
  device.erase(device.find_last_not_of(" \n") + 1);
  mapping->Path = "/dev/" + device;
  return mapping;
}

std::unique_ptr<CTestDevice> MakeLinear(SMissing& missing) {
  return MakeMapping(missing, "linear", "TEST-");
}

// What cryptsetup makes of an encrypted drive once it is unlocked: a crypt mapping whose uuid
// starts with CRYPT-, whose sectors are the plaintext.
std::unique_ptr<CTestDevice> MakeCrypt(SMissing& missing) {
  return MakeMapping(missing, "crypt aes-xts-plain64 " + std::string(64, '7') + " 0",
                     "CRYPT-PLAIN-");
}

std::unique_ptr<CTestDevice> MakeSystemDisk(SMissing& missing) {
  auto disk = std::make_unique<CTestDevice>();
  disk->Path = SystemDisk();
  if (disk->Path.empty())
    return Lacking(missing,
                   "the root file system lies on no drive here (an overlay, a virtual device)");
  return disk;
}

// A SCSI disk with removable media, from the kernel's scsi_debug driver.
class CScsiDebug : public CTestDevice {
 public:
  ~CScsiDebug() override { std::system("modprobe -r scsi_debug 2>/dev/null"); }
};

std::unique_ptr<CTestDevice> MakeRemovable(SMissing& missing) {
  if (geteuid() != 0) return Lacking(missing, "scsi_debug is loaded by root", true);
  utsname system{};
  uname(&system);
  if (!fs::exists("/sys/module/scsi_debug") &&
      RunCommand("find /lib/modules/" + std::string(system.release) +
                 " -name 'scsi_debug.ko*' 2>/dev/null")
          .empty())
    return Lacking(missing,
                   "this kernel has no scsi_debug module, so no removable disk can be made");
  if (!HaveTool("modprobe"))
    return Lacking(missing, "modprobe missing: scsi_debug cannot be loaded", true);
  if (fs::exists("/sys/bus/pseudo/drivers/scsi_debug"))
    return Lacking(missing, "scsi_debug is already loaded by someone else");
  // The disk is announced by the kernel once the driver has scanned it: wait for that event.
  udev* context = udev_new();
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "kernel");
  udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk");
  udev_monitor_enable_receiving(monitor);
  std::unique_ptr<CScsiDebug> disk;
  if (std::system("modprobe scsi_debug removable=1 dev_size_mb=8") != 0) {
    ADD_FAILURE() << "modprobe scsi_debug failed";
  } else {
    disk = std::make_unique<CScsiDebug>();
    pollfd wait{udev_monitor_get_fd(monitor), POLLIN, 0};
    // The limit only ends a test whose event never comes.
    while (disk->Path.empty() && poll(&wait, 1, 60'000) == 1) {
      if (udev_device* dev = udev_monitor_receive_device(monitor)) {
        const std::string syspath = udev_device_get_syspath(dev);
        if (std::strcmp(udev_device_get_action(dev), "add") == 0 &&
            syspath.find("/pseudo_0/") != std::string::npos)
          disk->Path = std::string("/dev/") + udev_device_get_sysname(dev);
        udev_device_unref(dev);
      }
    }
    if (disk->Path.empty()) ADD_FAILURE() << "scsi_debug announced no disk";
  }
  udev_monitor_unref(monitor);
  udev_unref(context);
  return disk && !disk->Path.empty() ? std::move(disk) : nullptr;
}

struct SDeviceKindCase {
  const char* Name;
  std::unique_ptr<CTestDevice> (*Make)(SMissing&);
  bool RemovableHelperReads;
  bool FixedHelperReads;
  const char* Refusal;  // what the helpers that refuse it say
};

const SDeviceKindCase kDeviceKinds[] = {
    {"LoopDevice", MakeLoop, false, false, "a loop device"},
    {"Zram", MakeZram, false, false, "a compressed RAM disk (zram)"},
    {"DeviceMapperLinear", MakeLinear, false, false, "a device-mapper device"},
    {"DmCryptPlaintext", MakeCrypt, false, false, "the decrypted contents of an encrypted drive"},
    {"SystemDisk", MakeSystemDisk, false, true,
     "holds the running system (a mounted file system or swap); it is read only under the polkit "
     "action org.ornavel.read-fixed-device"},
    {"RemovableDisk", MakeRemovable, true, true, ""},
};

void PrintTo(const SDeviceKindCase& c, std::ostream* out) {
  *out << c.Name;
}

class DeviceKinds : public ::testing::TestWithParam<SDeviceKindCase> {};

// Each helper reads a device when root can: where root cannot open it either (a sandbox that
// keeps its disk closed), the helper got as far as that same open.
void ExpectRead(const SHelperRun& run, const std::string& path, const std::string& helper) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    EXPECT_NE(run.Errors.find("refused " + path + ": " + std::strerror(errno)), std::string::npos)
        << helper << " " << path << ": " << run.Errors;
    return;
  }
  close(fd);
  EXPECT_TRUE(run.DescriptorSent) << helper << " " << path << ": " << run.Errors;
  EXPECT_EQ(run.Status, 0) << helper << " " << path << ": " << run.Errors;
}

TEST_P(DeviceKinds, EachHelperReadsOnlyItsKind) {
  const SDeviceKindCase& c = GetParam();
  SMissing missing;
  const std::unique_ptr<CTestDevice> device = c.Make(missing);
  if (!device && !missing.Required && !missing.Reason.empty()) GTEST_SKIP() << missing.Reason;
  if (!device && !missing.Reason.empty()) ORNAVEL_SKIP_OR_FAIL(missing.Reason);
  ASSERT_TRUE(device);
  for (const auto& [helper, reads] : {std::pair{DirectHelper().Helper, c.RemovableHelperReads},
                                      std::pair{DirectHelper().FixedHelper, c.FixedHelperReads}}) {
    const SHelperRun run = RunHelper(helper, {device->Path});
    if (reads) {
      ExpectRead(run, device->Path, helper);
    } else {
      EXPECT_EQ(run.Status, 1) << helper << " " << device->Path << ": " << run.Errors;
      EXPECT_FALSE(run.DescriptorSent) << helper << " " << device->Path;
      EXPECT_NE(run.Errors.find(c.Refusal), std::string::npos)
          << helper << " " << device->Path << ": " << run.Errors;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceHelper, DeviceKinds, ::testing::ValuesIn(kDeviceKinds),
                         [](const auto& info) { return std::string(info.param.Name); });

// The caller asks the helper that reads the kind of device named, and none for a device no
// helper reads.
TEST(DeviceHelper, TheCallerAsksTheHelperForTheKindOfDevice) {
  const SHelperCommand none{
      {}, "/nonexistent/ornavel-open-device", "/nonexistent/ornavel-open-fixed-device"};
  std::string why;
  CImageLoop loop;
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  EXPECT_FALSE(RequestDeviceGrant(loop.Path, why, none));
  EXPECT_NE(why.find("a loop device"), std::string::npos) << why;
  EXPECT_FALSE(RequestDeviceGrant("/dev/null", why, none));
  EXPECT_NE(why.find("not a block device"), std::string::npos) << why;

  const std::string disk = SystemDisk();
  if (disk.empty()) GTEST_SKIP() << "the root file system lies on no drive here";
  // A system disk goes to the fixed-device helper; standing in for it, the removable-media one
  // refuses, and its own words reach the caller.
  SHelperCommand swapped = DirectHelper();
  swapped.FixedHelper = swapped.Helper;
  EXPECT_FALSE(RequestDeviceGrant(disk, why, swapped));
  EXPECT_NE(why.find("ornavel-open-device: refused " + disk), std::string::npos) << why;
  EXPECT_NE(why.find("org.ornavel.read-fixed-device"), std::string::npos) << why;
  // A launcher that is not there says so.
  EXPECT_FALSE(
      RequestDeviceGrant(disk, why, {{"/nonexistent/pkexec"}, none.Helper, none.FixedHelper}));
  EXPECT_NE(why.find("Cannot run /nonexistent/pkexec"), std::string::npos) << why;
}

// What a helper hands back is checked: a descriptor of another device than the one named (here a
// loop device, from a stand-in for the fixed-device helper) is no grant.
TEST(DeviceHelper, TheCallerTakesOnlyTheDeviceItNamed) {
  REQUIRE_TOOLS("the stand-in helper is a Python script", "python3");
  const std::string disk = SystemDisk();
  if (disk.empty()) GTEST_SKIP() << "the root file system lies on no drive here";
  CImageLoop other;
  if (other.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  CTempDir dir;
  const fs::path standIn = dir.Path / "stand-in";
  std::ofstream(standIn) << "#!/usr/bin/env python3\n"
                            "import os, socket\n"
                            "socket.send_fds(socket.socket(fileno=1), [b'F'], [os.open('"
                         << other.Path << "', os.O_RDONLY)])\n";
  fs::permissions(standIn, fs::perms::owner_all);
  std::string why;
  EXPECT_FALSE(RequestDeviceGrant(disk, why, {{}, "/nonexistent/ornavel-open-device", standIn}));
  EXPECT_NE(why.find("did not hand over a read-only descriptor for " + disk), std::string::npos)
      << why;
}

// The whole way, as the wizard goes it: the system disk, through the fixed-device helper (the
// removable-media one is not even there), comes back read-only.
TEST(DeviceHelper, HandsOverTheDeviceReadOnly) {
  const std::string disk = SystemDisk();
  if (disk.empty()) GTEST_SKIP() << "the root file system lies on no drive here";
  const int direct = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  if (direct < 0)
    GTEST_SKIP() << "this machine lets not even root open " << disk << ": " << std::strerror(errno);
  std::vector<uint8_t> expected(512), sector(512);
  ASSERT_EQ(pread(direct, expected.data(), expected.size(), 0), 512);
  close(direct);

  SHelperCommand command = DirectHelper();
  command.Helper = "/nonexistent/ornavel-open-device";
  std::string why;
  std::optional<CDeviceGrant> grant = RequestDeviceGrant(disk, why, command);
  ASSERT_TRUE(grant) << why;
  EXPECT_TRUE(grant->Covers(disk));
  EXPECT_FALSE(grant->Covers("/dev/null"));
  const int fd = grant->Duplicate();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pread(fd, sector.data(), sector.size(), 0), 512);
  EXPECT_EQ(sector, expected);
  errno = 0;
  // The same bytes, so that even a writable descriptor would change nothing.
  EXPECT_EQ(pwrite(fd, sector.data(), sector.size(), 0), -1);
  EXPECT_EQ(errno, EBADF);
  close(fd);
}

// A grant as the helper hands one over, opened here as root: what a recovery does with a grant
// does not depend on which helper opened it.
std::optional<CDeviceGrant> GrantOpenedHere(const std::string& path) {
  struct stat st {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0) return std::nullopt;
  return CDeviceGrant(path, fd, st.st_rdev);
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
  granted.Grant = GrantOpenedHere(loop.Path);
  ASSERT_TRUE(granted.Grant);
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
  recovery.Grant = GrantOpenedHere(loop.Path);
  ASSERT_TRUE(recovery.Grant);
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
    SOpenResult opened = OpenRecoveryVolume(recovery);
    if (!opened.Opened() || opened.FileSystems.front()->Name != std::string("FAT32")) _exit(15);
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
