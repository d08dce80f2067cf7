// SPDX-License-Identifier: GPL-3.0-or-later
// A session is bound to the source it was saved from: reopened on another card at the same path it
// is refused unless forced, a session of an older version still opens (with a warning), a killed
// rewrite leaves the old session whole, and a session is never written onto its source.

#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cstring>
#include <functional>

#include "app/Recovery.h"
#include "tests/CliSupport.h"
#include "tests/TestSupport.h"
#include "tree/CarvedTree.h"
#include "tree/SessionFile.h"

namespace ornavel::test {
namespace {

constexpr uint64_t kCardKiB = 40960;

// A FAT32 card image made by mkfs.fat with its own volume id, holding the JPEG fixtures named, in
// that order.
fs::path MakeCard(const fs::path& path, const char* volumeId,
                  std::initializer_list<const char*> jpegs) {
  std::string command = "mkfs.fat -C -F 32 -s 1 -i " + std::string(volumeId) + " " + Quoted(path) +
                        " " + std::to_string(kCardKiB) + " >/dev/null";
  int number = 0;
  for (const char* jpeg : jpegs)
    command += " && MTOOLS_SKIP_CHECK=1 mcopy -i " + Quoted(path) + " " +
               Quoted(FixturePath(std::string("jpeg/") + jpeg)) + " ::/IMG_000" +
               std::to_string(++number) + ".JPG";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// A card whose first megabytes are zeros (wiped, or partitioned far in), with one JPEG at a
// quarter of its size.
fs::path MakeWipedCard(const fs::path& path, const char* jpeg) {
  CImageBuilder(kCardKiB * 2)
      .Put(kCardKiB * 2 / 4, Fixture(std::string("jpeg/") + jpeg))
      .Save(path);
  return path;
}

class SessionBinding : public ::testing::Test {
 protected:
  SCommandResult Run(const std::string& arguments) {
    return RunCli(arguments + " --log " + Quoted(Dir.Path / "log.txt"));
  }
  // A scan of source saved as a session, listed only.
  fs::path SaveSession(const std::string& source, const std::string& mode) {
    const fs::path session = Dir.Path / "card.srs";
    const auto scan = Run("recover --mode " + mode + " --source " + Quoted(source) +
                          " --types jpg --list --save-session " + Quoted(session));
    EXPECT_EQ(scan.Status, 0) << scan.Output;
    return session;
  }
  CTempDir Dir;
};

// The same path holding another card after the session was saved: the reopened session names
// what differs and saves nothing; forced, it goes on.
TEST_F(SessionBinding, AnotherCardAtTheSessionsPathIsRefusedUnlessForced) {
  REQUIRE_TOOLS("the cards are FAT images", "mkfs.fat", "mcopy");
  struct SCase {
    const char* Name;
    const char* Mode;
    std::function<void(const fs::path&)> Swap;  // puts another card where the first one was
    std::string Differs;
    std::string AlsoSays;
  };
  const std::string kWouldWriteOtherData =
      "Saving from it would write other data under the session's names.";
  const fs::path other = Dir.Path / "other.img";
  auto otherCard = [&](const fs::path& at) {
    fs::remove(at);
    fs::remove(other);
    fs::copy_file(MakeCard(other, "2B2B2B2B", {"small.jpg", "baseline.jpg", "progressive.jpg"}),
                  at);
  };
  const SCase cases[] = {
      {"another card, carved", "advanced", otherCard, "its first sectors differ",
       kWouldWriteOtherData},
      {"another card, its folders", "deleted", otherCard, "its first sectors differ",
       kWouldWriteOtherData},
      {"a shorter copy of the card", "advanced",
       [](const fs::path& at) { fs::resize_file(at, fs::file_size(at) / 2); }, "its size differs (",
       " (" + std::to_string(kCardKiB << 10) + " bytes) then, "},
      {"another wiped card", "advanced",
       [&](const fs::path& at) { MakeWipedCard(at, "progressive.jpg"); },
       "sectors spread over it differ", kWouldWriteOtherData},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path card = Dir.Path / "card.img";
    fs::remove(card);
    if (std::string_view(c.Name) == "another wiped card")
      MakeWipedCard(card, "baseline.jpg");
    else
      MakeCard(card, "1A1A1A1A", {"baseline.jpg", "progressive.jpg", "small.jpg"});
    const fs::path session = SaveSession(card.string(), c.Mode);
    c.Swap(card);

    const fs::path out = Dir.Path / "out";
    fs::remove_all(out);
    const auto refused = Run("session recover " + Quoted(session) + " --output " + Quoted(out));
    EXPECT_NE(refused.Status, 0) << refused.Output;
    EXPECT_NE(refused.Output.find(card.string() + " is not the source this session was saved from"),
              std::string::npos)
        << refused.Output;
    EXPECT_NE(refused.Output.find(c.Differs), std::string::npos) << refused.Output;
    EXPECT_NE(refused.Output.find(c.AlsoSays), std::string::npos) << refused.Output;
    EXPECT_NE(refused.Output.find("--force-source"), std::string::npos) << refused.Output;
    EXPECT_FALSE(fs::exists(out));

    const auto forced =
        Run("session recover " + Quoted(session) + " --output " + Quoted(out) + " --force-source");
    EXPECT_NE(forced.Output.find("Going on, as asked."), std::string::npos) << forced.Output;
    EXPECT_NE(forced.Output.find("Saved "), std::string::npos) << forced.Output;
  }
}

// A loop device re-pointed at another card of the same size, as a reader is given another card.
TEST_F(SessionBinding, ALoopDeviceGivenAnotherCardIsRefused) {
  REQUIRE_TOOLS("the cards are FAT images", "mkfs.fat", "mcopy");
  const fs::path first = MakeCard(Dir.Path / "first.img", "1A1A1A1A", {"baseline.jpg"});
  const fs::path second = MakeCard(Dir.Path / "second.img", "2B2B2B2B", {"small.jpg"});
  CLoopDevice loop(first);
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  const fs::path session = SaveSession(loop.Path, "advanced");
  {
    const int device = open(loop.Path.c_str(), O_RDONLY | O_CLOEXEC);
    const int card = open(second.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(device, 0);
    ASSERT_GE(card, 0);
    ASSERT_EQ(ioctl(device, LOOP_CHANGE_FD, card), 0) << std::strerror(errno);
    close(card);
    close(device);
  }
  const fs::path out = Dir.Path / "out";
  const auto refused = Run("session recover " + Quoted(session) + " --output " + Quoted(out));
  EXPECT_NE(refused.Status, 0) << refused.Output;
  EXPECT_NE(refused.Output.find(loop.Path + " is not the source this session was saved from: "
                                            "its first sectors differ"),
            std::string::npos)
      << refused.Output;
  EXPECT_FALSE(fs::exists(out));
}

// The wizard asks when the source differs; No, the answer that changes nothing, opens nothing.
TEST_F(SessionBinding, TheWizardAsksAndNoOpensNothing) {
  const fs::path card = Dir.Path / "card.img";
  CImageBuilder(4096).Put(16, Fixture("jpeg/baseline.jpg")).Save(card);
  const fs::path session = SaveSession(card.string(), "advanced");
  CImageBuilder(4096).Put(16, Fixture("jpeg/small.jpg")).Save(card);
  for (const EAnswer answer : {EAnswer::No, EAnswer::Yes}) {
    CLogCapture log;
    CRecovery recovery(log.Log);
    CScriptedPrompter prompter;
    prompter.Answers = {answer};
    const bool opened = OpenRecoverySession(recovery, session, ESessionEntry::Menu, prompter, true,
                                            {ESourceMismatch::Ask, {}});
    EXPECT_EQ(opened, answer == EAnswer::Yes);
    EXPECT_EQ(recovery.Tree.Root() != nullptr, opened);
    EXPECT_TRUE(prompter.Saw("Another Drive|" + card.string() +
                             " is not the source this session was saved from: its first sectors "
                             "differ"));
  }
}

// The source block round-trips, serial and all; one that is cut or claims more than it holds makes
// the file damaged, and a way of hashing this version does not know leaves the session unbound.
TEST_F(SessionBinding, TheSourceBlockIsReadOnlyWhenWhole) {
  SSourceBinding binding;
  binding.Bytes = 31914983424;
  binding.HeadHash.fill(0xA1);
  binding.SpreadHash.fill(0xB2);
  binding.Serial = "0x1c3d5e7f";
  CFoundTree tree(NewCarvedRoot());
  uint64_t number = 0;
  AddCarvedItem(tree.Root(), "JPG", 16, 53203, number);
  const fs::path path = Dir.Path / "s.srs";
  ASSERT_EQ(WriteSessionFile(path, tree.Root(), ERecoveryMode::Advanced, "/dev/sdq",
                             ETreeView::ByType, binding),
            ESessionWrite::Ok);
  const std::vector<uint8_t> bytes = ReadFile(path);
  namespace block = session::sourceblock;
  const size_t fields = bytes.size() - block::kFixedSize - binding.Serial.size();
  const size_t lengthAt = fields - block::BlockBytes.Size;  // right after the magic
  struct SCase {
    const char* Name;
    size_t At;  // a byte to change, or SIZE_MAX
    uint8_t Value;
    size_t Cut;  // bytes taken off the end
    ESessionRead Result;
    bool Bound;
  } const cases[] = {
      {"whole", SIZE_MAX, 0, 0, ESessionRead::Ok, true},
      {"cut in its serial", SIZE_MAX, 0, 1, ESessionRead::Damaged, false},
      {"cut after its magic", SIZE_MAX, 0, bytes.size() - lengthAt, ESessionRead::Damaged, false},
      {"shorter than its fields", lengthAt, block::kFixedSize - 1, 0, ESessionRead::Damaged, false},
      {"longer than the file", lengthAt, 0xFF, 0, ESessionRead::Damaged, false},
      {"a serial past the block", fields + block::SerialBytes.Offset, 200, 0, ESessionRead::Damaged,
       false},
      {"another way of hashing", fields + block::Method.Offset, 2, 0, ESessionRead::Ok, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> changed(bytes.begin(), bytes.end() - static_cast<ptrdiff_t>(c.Cut));
    if (c.At != SIZE_MAX) changed[c.At] = c.Value;
    WriteFile(Dir.Path / "c.srs", changed);
    SSession session;
    EXPECT_EQ(ReadSessionFile(Dir.Path / "c.srs", session), c.Result);
    const CFoundTree loaded(session.Root);
    EXPECT_EQ(session.Source.has_value(), c.Bound);
    if (c.Bound) {
      EXPECT_EQ(*session.Source, binding);
    }
  }
}

// A session of a version that bound no source: the same file without its source block.
TEST_F(SessionBinding, ASessionOfAnOlderVersionOpensWithAWarning) {
  const fs::path card = Dir.Path / "card.img";
  fs::copy_file(SourceDir() / "samples" / "sample.img", card);
  const fs::path session = SaveSession(card.string(), "advanced");
  // An image file has no serial: the block is its fixed fields only. Blocks after it (the cut
  // items' bytes) stay.
  std::vector<uint8_t> bytes = ReadFile(session);
  const size_t block = session::kSourceMagic.size() + session::sourceblock::BlockBytes.Size +
                       session::sourceblock::kFixedSize;
  const auto at = std::search(bytes.begin(), bytes.end(), session::kSourceMagic.begin(),
                              session::kSourceMagic.end());
  ASSERT_LE(at + block, bytes.end());
  bytes.erase(at, at + block);
  const fs::path old = Dir.Path / "old.srs";
  WriteFile(old, bytes);

  const auto fromOld =
      Run("session recover " + Quoted(old) + " --output " + Quoted(Dir.Path / "from-old"));
  EXPECT_EQ(fromOld.Status, 0) << fromOld.Output;
  EXPECT_NE(fromOld.Output.find("Warning: This session file does not record which drive it was "
                                "saved from (an older version saved it, or the drive could not be "
                                "read then), so it cannot be checked that " +
                                card.string() + " is still the drive"),
            std::string::npos)
      << fromOld.Output;
  const auto fromNew =
      Run("session recover " + Quoted(session) + " --output " + Quoted(Dir.Path / "from-new"));
  EXPECT_EQ(fromNew.Status, 0) << fromNew.Output;
  EXPECT_EQ(fromNew.Output.find("Warning:"), std::string::npos) << fromNew.Output;
  EXPECT_FALSE(SavedFiles(Dir.Path / "from-old").empty());
  EXPECT_EQ(SavedFiles(Dir.Path / "from-old").size(), SavedFiles(Dir.Path / "from-new").size());
}

// A writer killed with SIGKILL while it rewrites a large session onto an older one: the file
// size limit stops it at a byte count chosen here, and its handler kills the process there.
TEST_F(SessionBinding, AKilledRewriteLeavesTheOldSessionWhole) {
  auto bigTree = [](uint64_t items) {
    CNode* root = NewCarvedRoot();
    uint64_t number = 0;
    for (uint64_t i = 0; i < items; ++i)
      AddCarvedItem(root, "JPG", 16 + i * 8, 4096, number);
    return CFoundTree(root);
  };
  const fs::path path = Dir.Path / "big.srs";
  const CFoundTree old = bigTree(60000);
  ASSERT_EQ(WriteSessionFile(path, old.Root(), ERecoveryMode::Advanced, "/dev/sdq"),
            ESessionWrite::Ok);
  const std::vector<uint8_t> before = ReadFile(path);
  ASSERT_GT(before.size(), 4u << 20);

  const CFoundTree rewrite = bigTree(120000);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(
        SIGXFSZ, +[](int) { kill(getpid(), SIGKILL); });
    const rlimit limit{1u << 20, 1u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteSessionFile(path, rewrite.Root(), ERecoveryMode::Advanced, "/dev/sdq");
    _exit(0);  // not reached: the write passes the limit
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  EXPECT_TRUE(ReadFile(path) == before);
  SSession session;
  ASSERT_EQ(ReadSessionFile(path, session), ESessionRead::Ok);
  const CFoundTree loaded(session.Root);
  uint64_t items = 0;
  ForEachBelow(loaded.Root(), [&items](CNode* node) { items += node->IsFolder() ? 0 : 1; });
  EXPECT_EQ(items, 60000u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir.Path))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"big.srs"});
}

// The session path is put to the source guard before anything is written: the file behind a
// loop source and a place on the mounted source are refused by the command line before the scan,
// and the wizard's save refuses the source image itself.
TEST_F(SessionBinding, ASessionIsNeverWrittenOntoItsSource) {
  const fs::path image = Dir.Path / "card.srs";  // an image that happens to have the session name
  fs::copy_file(SourceDir() / "samples" / "sample.img", image);
  const std::vector<uint8_t> original = ReadFile(image);
  {
    CLogCapture log;
    CRecovery recovery(log.Log);
    recovery.Tree.Reset(NewCarvedRoot());
    uint64_t number = 0;
    AddCarvedItem(recovery.Tree.Root(), "JPG", 16, 53203, number);
    CScriptedPrompter prompter;
    EXPECT_FALSE(SaveRecoverySession(recovery, image.string(), image, prompter));
    EXPECT_TRUE(prompter.Saw("Error|The session file")) << prompter.Shown.size();
    EXPECT_TRUE(ReadFile(image) == original);
  }

  REQUIRE_TOOLS("the card is mounted", "mkfs.ext2", "mount");
  CLoopDevice loop(image);
  if (loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  auto refused = Run("recover --source " + loop.Path + " --list --save-session " + Quoted(image));
  EXPECT_NE(refused.Status, 0) << refused.Output;
  EXPECT_NE(refused.Output.find("The session file"), std::string::npos) << refused.Output;
  EXPECT_TRUE(ReadFile(image) == original);

  // A card mounted read-write (through a loop device of its own) and scanned from its image.
  const fs::path card = Dir.Path / "ext2.img";
  CImageBuilder(kCardKiB * 2).Save(card);
  ASSERT_EQ(std::system(("mkfs.ext2 -q -F " + Quoted(card) + " >/dev/null 2>&1").c_str()), 0);
  const fs::path mountPoint = Dir.Path / "mnt";
  fs::create_directory(mountPoint);
  ASSERT_EQ(std::system(("mount -o loop " + Quoted(card) + " " + Quoted(mountPoint)).c_str()), 0);
  refused = Run("recover --source " + Quoted(card) + " --list --save-session " +
                Quoted(mountPoint / "s.srs"));
  const bool written = fs::exists(mountPoint / "s.srs");
  umount2(mountPoint.c_str(), 0);
  EXPECT_NE(refused.Status, 0) << refused.Output;
  EXPECT_NE(refused.Output.find("The session file"), std::string::npos) << refused.Output;
  EXPECT_FALSE(written);
  EXPECT_EQ(refused.Output.find("Scanning"), std::string::npos) << refused.Output;
}

}  // namespace
}  // namespace ornavel::test
