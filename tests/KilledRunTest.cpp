// SPDX-License-Identifier: GPL-3.0-or-later
// kill -9 in the middle of a save into a folder, a save into a ZIP archive and an image copy:
// no final name may hold a partial file, and a file the run was to replace stays as it was. The
// source is a loop device read at 2 MB/s (the block throttle), so the kill lands mid-run.

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

constexpr int kPhotos = 5;
constexpr uint64_t kReadBytesPerSecond = 2 << 20;

// A cgroup whose reads of one device are throttled; removed afterwards.
class CThrottle {
 public:
  CThrottle(const std::string& device, uint64_t bytesPerSecond) {
    static int count = 0;
    Folder = "/sys/fs/cgroup/blkio/ornavel-test-" + std::to_string(getpid()) + "-" +
             std::to_string(++count);
    struct stat st {};
    if (stat(device.c_str(), &st) != 0 || mkdir(Folder.c_str(), 0755) != 0) return;
    std::ofstream rule(Folder / "blkio.throttle.read_bps_device");
    rule << major(st.st_rdev) << ":" << minor(st.st_rdev) << " " << bytesPerSecond << "\n";
    rule.close();
    Ready = rule.good();
  }
  ~CThrottle() { rmdir(Folder.c_str()); }
  // Called in the child before it runs the program.
  void Join() const {
    std::ofstream procs(Folder / "cgroup.procs");
    procs << getpid() << "\n";
  }
  fs::path Folder;
  bool Ready = false;
};

// The CLI started with its output into a file, killed once that file or another holds a text.
class CKilledCli {
 public:
  CKilledCli(const CThrottle& throttle, const std::string& arguments, const fs::path& output) {
    Pid = fork();
    if (Pid == 0) {
      throttle.Join();
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      execl("/bin/sh", "sh", "-c", ("exec " + std::string(ORNAVEL_CLI) + " " + arguments).c_str(),
            nullptr);
      _exit(127);
    }
  }
  // Waits until a file below folder is written to (a file being saved, named or not yet), or
  // the text appears in file; then kills the program. True when that came while it ran.
  bool KillWhen(const fs::path& folder, const fs::path& file = {}, const std::string& text = {}) {
    const int watch = inotify_init1(IN_CLOEXEC);
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, Pid, 0));
    bool seen = false;
    while (!seen) {
      // Folders made meanwhile are watched too; writes go on long enough to be seen there.
      inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CREATE);
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_directory())
          inotify_add_watch(watch, entry.path().c_str(), IN_MODIFY | IN_CREATE);
      if (!file.empty()) {
        std::ifstream in(file);
        seen =
            std::string((std::istreambuf_iterator<char>(in)), {}).find(text) != std::string::npos;
        if (seen) break;
      }
      pollfd fds[2] = {{watch, POLLIN, 0}, {exited, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) break;
      alignas(inotify_event) char events[4096];
      const ssize_t n = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (text.empty() && (event->mask & IN_MODIFY) && !(event->mask & IN_ISDIR)) seen = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    kill(Pid, SIGKILL);
    int status = 0;
    waitpid(Pid, &status, 0);
    close(watch);
    close(exited);
    return seen && WIFSIGNALED(status);
  }
  pid_t Pid = -1;
};

// The regular files below the folder by their names (hidden ones too), with their bytes.
std::map<std::string, std::vector<uint8_t>> FilesIn(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

class KilledRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
    REQUIRE_TOOLS("a FAT volume of deleted photos is made", "mkfs.fat", "mcopy", "mdel");
    // Photos of random bytes: whole only when every byte is the original's.
    for (int i = 1; i <= kPhotos; ++i) {
      const std::string name = "IMG_000" + std::to_string(i) + ".JPG";
      Photos[name] = CImageBuilder(4096).Noise(0, 4096, i).Bytes;
      WriteFile(Dir.Path / name, Photos[name]);
    }
    const fs::path volume = Dir.Path / "card.img";
    std::string make = "mkfs.fat -C " + Quoted(volume) + " 32768 >/dev/null";
    for (const auto& [name, bytes] : Photos)
      make += " && mcopy -i " + Quoted(volume) + " " + Quoted(Dir.Path / name) + " ::" + name +
              " && rm " + Quoted(Dir.Path / name);
    make += " && mdel -i " + Quoted(volume) + " '::IMG_*.JPG'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    Card = std::make_unique<CLoopDevice>(volume);
    if (Card->Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
    Throttle = std::make_unique<CThrottle>(Card->Path, kReadBytesPerSecond);
    if (!Throttle->Ready)
      ORNAVEL_SKIP_OR_FAIL("the block throttle (cgroup v1 blkio) cannot be set for a loop device");
    Out = Dir.Path / "out";
    fs::create_directory(Out);
  }

  CTempDir Dir;
  std::map<std::string, std::vector<uint8_t>> Photos;
  std::unique_ptr<CLoopDevice> Card;
  std::unique_ptr<CThrottle> Throttle;
  fs::path Out;
};

TEST_F(KilledRun, AFolderSaveLeavesOnlyWholeFilesUnderTheirNames) {
  const fs::path log = Dir.Path / "log.txt";
  CKilledCli cli(*Throttle,
                 "recover --mode deleted --source " + Card->Path + " --output " + Quoted(Out) +
                     " --log " + Quoted(log),
                 Dir.Path / "cli.txt");
  ASSERT_TRUE(cli.KillWhen(Out));
  const auto files = FilesIn(Out);
  EXPECT_LT(files.size(), size_t{kPhotos}) << "the kill came after the save";
  for (const auto& [name, bytes] : files) {
    // A deleted entry's lost first character reads "X".
    const std::string written = name.starts_with('X') ? "I" + name.substr(1) : name;
    ASSERT_TRUE(Photos.contains(written)) << name << " is not a photo's name";
    EXPECT_TRUE(bytes == Photos[written]) << name << " is not whole";
  }
}

TEST_F(KilledRun, AnArchiveSaveLeavesNoArchive) {
  const fs::path log = Dir.Path / "log.txt";
  CKilledCli cli(*Throttle,
                 "recover --mode deleted --compress --source " + Card->Path + " --output " +
                     Quoted(Out) + " --log " + Quoted(log),
                 Dir.Path / "cli.txt");
  ASSERT_TRUE(cli.KillWhen(Out));
  EXPECT_TRUE(FilesIn(Out).empty());
}

TEST_F(KilledRun, AnImageCopyLeavesTheImageItWasToReplace) {
  const fs::path image = Out / "card.img";
  const std::vector<uint8_t> old(4096, 0x5a);
  WriteFile(image, old);
  const fs::path said = Dir.Path / "cli.txt";
  CKilledCli cli(*Throttle, "image create " + Card->Path + " " + Quoted(image) + " --yes", said);
  ASSERT_TRUE(cli.KillWhen(Dir.Path, said, "Copying"));
  // Beside it, the partial copy and its map, to be continued.
  const auto files = FilesIn(Out);
  EXPECT_TRUE(files.at("card.img") == old);
  for (const auto& [name, bytes] : files)
    EXPECT_TRUE(name == "card.img" || name == "card.img.partial" || name == "card.img.map") << name;
}

}  // namespace
}  // namespace ornavel::test
