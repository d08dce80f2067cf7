// SPDX-License-Identifier: GPL-3.0-or-later
// How a run ends decides the exit status and the last words: a partial list, a skipped item, a
// session not written or an image with unreadable sectors is never reported as a whole run.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/DiskImage.h"
#include "app/Recovery.h"
#include "app/ScanRun.h"
#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"
#include "tests/CliSupport.h"
#include "tests/FatFixtures.h"
#include "tests/FaultySource.h"
#include "tests/TestSupport.h"

extern char** environ;

namespace ornavel::test {
namespace {

const fs::path kSample = SourceDir() / "samples" / "sample.img";

// The exit statuses the man page documents.
constexpr int kWhole = 0;
constexpr int kFailed = 1;
constexpr int kIncomplete = 3;

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A loop device over an image file that can shrink under its reader, detached afterwards.
class CShrinkingLoop {
 public:
  explicit CShrinkingLoop(fs::path backing) : Backing(std::move(backing)) {
    Path = RunCommand("losetup -f --show " + Quoted(Backing) + " 2>/dev/null");
    Path.erase(Path.find_last_not_of('\n') + 1);
  }
  ~CShrinkingLoop() {
    if (Attached()) Shell("losetup -d " + Path);
  }
  bool Attached() const { return Path.rfind("/dev/loop", 0) == 0; }
  // The card fails: the device's size drops to bytes (0: it is gone).
  void ShrinkTo(uint64_t bytes) const {
    fs::resize_file(Backing, bytes);
    Shell("losetup -c " + Path);
  }

  fs::path Backing;
  std::string Path;
};

// A tmpfs mounted for one test, unmounted afterwards.
struct STmpfs {
  explicit STmpfs(const fs::path& at, const char* size) : Dir(at) {
    fs::create_directories(Dir);
    Mounted = mount("tmpfs", Dir.c_str(), "tmpfs", 0, ("size=" + std::string(size)).c_str()) == 0;
  }
  ~STmpfs() {
    if (Mounted) umount2(Dir.c_str(), MNT_DETACH);
  }
  fs::path Dir;
  bool Mounted = false;
};

// ornavel-cli with its standard output and error on pipes, standard error's filled before it
// starts, so the program's first write there holds it until the test drains that pipe.
class CHeldCli {
 public:
  explicit CHeldCli(std::vector<std::string> arguments) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    Held = err[0];
    Watched = out[0];
    fcntl(err[1], F_SETPIPE_SZ, 4096);
    fcntl(err[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '.');
    while (write(err[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(err[1], F_SETFL, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    arguments.insert(arguments.begin(), ORNAVEL_CLI);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&Pid, ORNAVEL_CLI, &actions, nullptr, argv.data(), environ) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
  }
  ~CHeldCli() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Held >= 0) close(Held);
    if (Watched >= 0) close(Watched);
  }
  // Waits until one of the program's threads is held in a write to the filled pipe; false when
  // the program ends or a minute passes first.
  bool WaitUntilHeld() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const fs::path tasks = "/proc/" + std::to_string(Pid) + "/task";
    while (std::chrono::steady_clock::now() < until) {
      std::error_code ec;
      for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::string wchan;
        std::getline(std::ifstream(task.path() / "wchan"), wchan);
        if (wchan.find("pipe_write") != std::string::npos) return true;
      }
      if (ec || waitpid(Pid, nullptr, WNOHANG) != 0) return false;
      std::this_thread::yield();
    }
    return false;
  }
  // Lets the program go on, reads both pipes to their end and returns its exit status.
  int Finish() {
    std::string* texts[] = {&HeldText, &WatchedText};
    pollfd fds[] = {{Held, POLLIN, 0}, {Watched, POLLIN, 0}};
    for (int open = 2; open > 0;) {
      if (poll(fds, 2, 60'000) <= 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          texts[i]->append(buffer, static_cast<size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    if (Pid <= 0 || waitpid(Pid, &status, 0) != Pid) return -1;
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() const { return WatchedText + HeldText; }

 private:
  pid_t Pid = -1;
  int Held = -1;
  int Watched = -1;
  std::string HeldText, WatchedText;
};

// The card is pulled while it is scanned, with nothing found yet: the run failed, whatever the
// empty list says. With the free space asked for on a card that holds no volume, the scan's
// worker first says so on standard error, once the card is open and sized and before the scan
// reads it; that write is held while the card goes.
TEST(ExitStatus, ACardPulledBeforeAnythingWasFoundFailsTheRun) {
  if (geteuid() != 0) ORNAVEL_SKIP_OR_FAIL("loop devices need root");
  CTempDir dir;
  const fs::path card = dir.Path / "card.img";
  fs::copy_file(kSample, card);
  fs::resize_file(card, 64 << 20);
  CShrinkingLoop loop(card);
  if (!loop.Attached()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  // Quiet: no progress line, so the worker's note is the only write that meets the full pipe.
  CHeldCli cli({"recover", "--mode", "advanced", "--source", loop.Path, "--free-space-only",
                "--list", "--quiet", "--log", dir.Path / "log.txt"});
  ASSERT_TRUE(cli.WaitUntilHeld()) << cli.Output();
  loop.ShrinkTo(0);
  const int status = cli.Finish();
  const std::string output = cli.Output();
  EXPECT_EQ(status, kFailed) << output;
  EXPECT_NE(output.find("Recovery failed: the source was lost at sector 0 of 131072, before "
                        "anything was found."),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Drive disconnected"), std::string::npos) << output;
  EXPECT_NE(ReadFileText(dir.Path / "log.txt")
                .find("Scanning process failed: the source was lost at sector 0 of 131072"),
            std::string::npos);
}

// A card pulled once the first photo is found (the scan's own reads meet the loss: the card is
// larger than the read-ahead) leaves a partial list: incomplete, saying where the source went.
TEST(ExitStatus, ACardPulledMidScanLeavesAnIncompleteList) {
  CTempDir dir;
  const fs::path card = dir.Path / "card.img";
  fs::copy_file(kSample, card);
  fs::resize_file(card, 64 << 20);
  CLogCapture log;
  for (const bool pulled : {false, true}) {
    SCOPED_TRACE(pulled ? "pulled" : "not pulled");
    log.Clear();
    CRecovery recovery(log.Log);
    recovery.SourceName = card.string();
    recovery.SourceKind = ESourceKind::ImageFile;
    auto source = std::make_unique<CFaultySource>();
    ASSERT_TRUE(source->Open(card.string(), ESourceKind::ImageFile));
    CFaultySource& faulty = *source;
    recovery.Source = std::move(source);
    std::string unknown;
    recovery.Scanners = BuildScanners(*SelectTypes("jpg", unknown), log.Log);
    CRecordingSink sink;
    CScriptedPrompter prompter;
    sink.Handler = [&](const CWorkerMessage& m) {
      if (const auto* found = std::get_if<SScanFound>(&m); pulled && found && found->Count == 1)
        faulty.Vanish();
    };
    CScanRun run(recovery, sink, prompter);
    run.Start();
    run.Wait();
    const SRunOutcome outcome = run.Outcome();
    ASSERT_NE(recovery.Tree.Root(), nullptr);
    EXPECT_NE(recovery.Tree.Root()->FirstChild, nullptr);  // what was found is kept
    if (!pulled) {
      EXPECT_EQ(outcome.Kind, EOutcome::Whole);
      continue;
    }
    EXPECT_EQ(outcome.Kind, EOutcome::Incomplete);
    ASSERT_EQ(outcome.Reasons.size(), 1u);
    EXPECT_EQ(outcome.Reasons[0].rfind("the source was lost at sector ", 0), 0u);
    EXPECT_NE(outcome.Reasons[0].find(" of 131072; the list holds what was found before"),
              std::string::npos);
    EXPECT_NE(log.Text().find("Scanning process incomplete: " + outcome.Reasons[0] + ".\n"),
              std::string::npos)
        << log.Text();
  }
}

// Runs that end without a fault the program could not report before: each part that is not whole
// makes the command's status and last line say so.
TEST(ExitStatus, SkippedItemsAndAnUnwrittenSessionAreNotAWholeRun) {
  REQUIRE_FAT_FIXTURES();
  if (geteuid() != 0) ORNAVEL_SKIP_OR_FAIL("mounting a tmpfs needs root");
  CTempDir dir;
  // Two deleted photos of one name in two folders meet in one type folder.
  const fs::path twins = dir.Path / "twins.img";
  const std::string build = "export MTOOLS_SKIP_CHECK=1; mkfs.fat -C -F 32 -s 1 " + Quoted(twins) +
                            " 33800 >/dev/null && mmd -i " + Quoted(twins) +
                            " ::/A ::/B && for d in A B; do mcopy -i " + Quoted(twins) + " " +
                            Quoted(FixturePath("jpeg/small.jpg")) + " ::/$d/TWIN.JPG && mdel -i " +
                            Quoted(twins) + " ::/$d/TWIN.JPG; done";
  ASSERT_EQ(std::system(build.c_str()), 0);
  // A destination with no room left for a session.
  STmpfs full(dir.Path / "full", "64k");
  ASSERT_TRUE(full.Mounted);
  Shell("dd if=/dev/zero of=" + Quoted(full.Dir / "filler") + " bs=4k");
  // A destination whose free space passes the check before the save, but whose pages do not
  // hold the files once each is rounded up to them.
  STmpfs tight(dir.Path / "tight", "344k");
  ASSERT_TRUE(tight.Mounted);
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  const struct {
    const char* Name;
    std::string Arguments;
    int Status;
    std::string Summary;
  } cases[] = {
      {"names meet, both saved",
       "recover --mode deleted --types jpg --on-conflict rename --source " + Quoted(twins) +
           " --output " + Quoted(dir.Path / "renamed"),
       kWhole, "Recovery completed."},
      {"names meet, one skipped",
       "recover --mode deleted --types jpg --on-conflict skip --source " + Quoted(twins) +
           " --output " + Quoted(dir.Path / "skipped"),
       kIncomplete, "Recovery incomplete: 1 item was skipped (name taken or too long)."},
      {"no one to ask, one skipped",
       "recover --mode deleted --types jpg --source " + Quoted(twins) + " --output " +
           Quoted(dir.Path / "unasked"),
       kIncomplete, "Recovery incomplete: 1 item was skipped (name taken or too long)."},
      {"the session does not fit",
       "recover --mode advanced --list --source " + Quoted(kSample) + " --save-session " +
           Quoted(full.Dir / "card.srs"),
       kFailed,
       "Recovery failed: the session " + (full.Dir / "card.srs").string() + " was not saved."},
      {"the destination fills during the save",
       "recover --mode advanced --source " + Quoted(kSample) + " --output " + Quoted(tight.Dir),
       kFailed, "The save failed: the destination is full (No space left on device)"},
      {"the session is written",
       "recover --mode advanced --list --source " + Quoted(kSample) + " --save-session " +
           Quoted(dir.Path / "card.srs"),
       kWhole, "Recovery completed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto result = RunCli(c.Arguments + log);
    EXPECT_EQ(result.Status, c.Status) << result.Output;
    EXPECT_NE(result.Output.find(c.Summary), std::string::npos) << result.Output;
    // Nobody stopped these runs.
    EXPECT_EQ(result.Output.find("aborted"), std::string::npos) << result.Output;
  }
}

// A file on a squashfs whose compressed block was damaged: the kernel answers its sectors with
// EIO, as a card's bad sectors do, and every other sector reads.
class CDamagedFile {
 public:
  explicit CDamagedFile(const fs::path& folder) : Mount(folder / "mnt") {
    const fs::path content = folder / "content";
    fs::create_directories(content);
    // Compressible, so each 4 KiB block is stored compressed and damage is seen on reading.
    std::string text;
    for (int block = 0; text.size() < (1u << 20); ++block)
      for (int i = 0; i < 4096 / 16; ++i)
        text += FormatText("block %08d\n", block).substr(0, 15) + '\n';
    WriteFile(content / "card.img", {text.begin(), text.end()});
    const fs::path squash = folder / "card.squashfs";
    if (!Shell("mksquashfs " + Quoted(content) + " " + Quoted(squash) + " -b 4096 -noappend"))
      return;
    auto bytes = ReadFile(squash);
    for (size_t i = bytes.size() * 4 / 10; i < bytes.size() * 4 / 10 + 16; ++i)
      bytes[i] ^= 0xFF;
    WriteFile(squash, bytes);
    fs::create_directories(Mount);
    Mounted = Shell("mount -t squashfs -o loop,ro " + Quoted(squash) + " " + Quoted(Mount));
  }
  ~CDamagedFile() {
    if (Mounted) Shell("umount " + Quoted(Mount));
  }
  fs::path File() const { return Mount / "card.img"; }
  // The sectors that do not read, as a reader sector by sector finds them.
  std::vector<uint64_t> Unreadable() const {
    std::vector<uint64_t> bad;
    const int fd = open(File().c_str(), O_RDONLY | O_CLOEXEC);
    char sector[512];
    for (uint64_t s = 0; fd >= 0 && s < (1u << 20) / 512; ++s)
      if (pread(fd, sector, sizeof sector, static_cast<off_t>(s * 512)) != 512) bad.push_back(s);
    if (fd >= 0) close(fd);
    return bad;
  }

  fs::path Mount;
  bool Mounted = false;
};

TEST(ExitStatus, AnImageWithUnreadableSectorsSaysHowManyAndWhere) {
  if (geteuid() != 0) ORNAVEL_SKIP_OR_FAIL("mounting a squashfs needs root");
  REQUIRE_TOOLS("a damaged squashfs gives unreadable sectors", "mksquashfs");
  CTempDir dir;
  const CDamagedFile damaged(dir.Path);
  ASSERT_TRUE(damaged.Mounted);
  const std::vector<uint64_t> bad = damaged.Unreadable();
  ASSERT_FALSE(bad.empty());
  ASSERT_EQ(bad.back() - bad.front() + 1, bad.size()) << "one damaged block";
  const std::string where =
      std::to_string(bad.front()) + (bad.size() > 1 ? "-" + std::to_string(bad.back()) : "");
  const std::string says = std::to_string(bad.size()) +
                           " sectors could not be read and are zeros in the image: " + where;

  const auto result =
      RunCli("image create " + Quoted(damaged.File()) + " " + Quoted(dir.Path / "copy.img") +
             " --log " + Quoted(dir.Path / "log.txt"));
  EXPECT_EQ(result.Status, kIncomplete) << result.Output;
  EXPECT_EQ(result.Output.find("created successfully"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("Disk image created, but " + says + "."), std::string::npos)
      << result.Output;
  EXPECT_NE(result.Output.find("Disk image creation incomplete: " + says + "."), std::string::npos)
      << result.Output;
  EXPECT_NE(ReadFileText(dir.Path / "log.txt").find("Disk image creation incomplete: " + says),
            std::string::npos);
  EXPECT_EQ(fs::file_size(dir.Path / "copy.img"), 1u << 20);
}

// The copy names the first runs of unreadable sectors and counts them all; without any it is
// whole.
TEST(ExitStatus, TheImageCopysOutcomeCountsAndNamesItsUnreadableSectors) {
  CTempDir dir;
  CLogCapture log;
  const struct {
    std::map<uint64_t, int> Bad;
    EOutcome Kind;
    const char* Text;  // the end box
  } cases[] = {
      {{}, EOutcome::Whole, "Information|Disk image created successfully."},
      {{{7, EIO}},
       EOutcome::Incomplete,
       "Information|Disk image created, but 1 sector could not be read and is zeros in the image: "
       "7."},
      {{{300, EIO}, {301, ENODATA}, {302, EIO}, {590, EIO}},
       EOutcome::Incomplete,
       "Information|Disk image created, but 4 sectors could not be read and are zeros in the "
       "image: 300-302, 590."},
      {{{10, EIO},
        {20, EIO},
        {30, EIO},
        {40, EIO},
        {50, EIO},
        {60, EIO},
        {70, EIO},
        {80, EIO},
        {81, EIO},
        {90, EIO}},
       EOutcome::Incomplete,
       "Information|Disk image created, but 10 sectors could not be read and are zeros in the "
       "image: 10, 20, 30, 40, 50, 60, 70, 80-81, ...."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    log.Clear();
    CFaultySource source;
    ASSERT_TRUE(source.Open(kSample.string(), ESourceKind::ImageFile));
    source.BadSectors = c.Bad;
    CRecordingSink sink;
    CScriptedPrompter prompter;
    CCreateDiskImage copy(source, source.TotalSectors, 512, dir.Path / "copy.img", sink, prompter);
    copy.DeviceErrorPause = std::chrono::milliseconds(0);
    copy.Log = &log.Log;
    RunToEnd(copy, sink);
    EXPECT_EQ(copy.Result(), CCreateDiskImage::EResult::Completed);
    const SRunOutcome outcome = copy.Outcome();
    EXPECT_EQ(outcome.Kind, c.Kind);
    EXPECT_EQ(prompter.Shown, std::vector<std::string>{c.Text});
    const std::string text = c.Text;
    const size_t but = text.find(", but ");
    const std::string line = but == std::string::npos
                                 ? "Disk image creation completed.\n"
                                 : "Disk image creation incomplete: " + text.substr(but + 6) + "\n";
    EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
    source.Close();
  }
}

}  // namespace
}  // namespace ornavel::test
