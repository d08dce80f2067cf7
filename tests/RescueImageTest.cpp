// SPDX-License-Identifier: GPL-3.0-or-later
// The image run as a rescue: against a file whose chosen sectors fail every read (a FUSE file,
// tests/tools/badsectors, which counts the reads it answers) and GNU ddrescue on the same file,
// and against the in-process faulty source for retries and reverse passes. The map after the run
// is the injected layout, every readable sector is in the image, no more reads than ddrescue's
// are issued, a copy killed with -9 is continued to the same result, and so is one ddrescue began.

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/DiskImage.h"
#include "platform/ByteReader.h"
#include "storage/RescueMap.h"
#include "tests/BadSectorFile.h"
#include "tests/CliSupport.h"
#include "tests/FatFixtures.h"
#include "tests/FaultySource.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

constexpr uint64_t kSector = 512;
using SBlock = CRescueMap::SBlock;

// Clustered bad areas of a 16384-sector card: a run inside a cluster, one across clusters, a
// lone sector, a wide dead zone, and the last sector.
const std::vector<SBad> kLayout = {{1000, 40}, {5000, 300}, {9000, 1}, {12000, 2000}, {16383, 1}};
constexpr uint64_t kCardSectors = 16384;

// The map a whole rescue of the layout ends with.
std::vector<SBlock> LayoutBlocks(const std::vector<SBad>& bad, uint64_t sectors) {
  CRescueMap map(sectors * kSector);
  map.Mark(0, sectors * kSector, ERescue::Finished);
  for (const SBad& run : bad)
    map.Mark(run.First * kSector, run.Count * kSector, ERescue::BadSector);
  return map.Blocks();
}

std::vector<uint8_t> Zeroed(std::vector<uint8_t> bytes, const std::vector<SBad>& bad) {
  for (const SBad& run : bad)
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(run.First * kSector),
                run.Count * kSector, 0);
  return bytes;
}

#define REQUIRE_BAD_SECTOR_FILE(file) \
  if (!(file).Problem.empty()) ORNAVEL_SKIP_OR_FAIL((file).Problem)

std::vector<SBlock> MapBlocks(const fs::path& image) {
  CRescueMap map;
  std::string why;
  EXPECT_TRUE(ReadRescueMap(RescueMapPath(image), map, why)) << why;
  return map.Blocks();
}

class RescueImage : public ::testing::Test {
 protected:
  void SetUp() override {
    Card = CImageBuilder(kCardSectors).Noise(0, kCardSectors, 5).Bytes;
    WriteFile(Dir.Path / "card.img", Card);
  }
  // Copies source into image, as the page does; the result.
  CCreateDiskImage::EResult Copy(const CStorageMedia& source, const fs::path& image,
                                 SImageOptions options = {}) {
    CCreateDiskImage copy(source, source.TotalSectors, kSector, image, Sink, Prompter, options);
    copy.DeviceErrorPause = std::chrono::milliseconds(0);
    Sink.Handler = [&copy](const CWorkerMessage& m) { copy.OnMessage(m); };
    if (!copy.Start()) return copy.Result();
    copy.Wait();
    Sink.Handler = nullptr;
    return copy.Result();
  }

  CTempDir Dir;
  std::vector<uint8_t> Card;
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
};

// Every readable sector rescued, the map the injected layout, the image bit for bit ddrescue's,
// and no more reads than ddrescue asks of the same file (within a tenth).
TEST_F(RescueImage, RescuesEveryReadableSectorWithNoMoreReadsThanDdrescue) {
  REQUIRE_TOOLS("the rescue is measured against GNU ddrescue (gddrescue)", "ddrescue");
  CBadSectorFile file(Dir.Path / "card.img", kLayout);
  REQUIRE_BAD_SECTOR_FILE(file);
  CPhysicalDisk source;
  ASSERT_TRUE(source.Open(file.File().string(), ESourceKind::ImageFile));
  const fs::path ours = Dir.Path / "ours.img";
  SImageOptions exact;
  exact.Exact = true;
  EXPECT_EQ(Copy(source, ours, exact), CCreateDiskImage::EResult::Completed);
  const uint64_t ourReads = file.Reads();
  EXPECT_EQ(MapBlocks(ours), LayoutBlocks(kLayout, kCardSectors));
  EXPECT_EQ(ReadFile(ours), Zeroed(Card, kLayout));

  const fs::path theirs = Dir.Path / "ddrescue.img";
  std::string output;
  ASSERT_EQ(RunCommand("ddrescue -q " + Quoted(file.File()) + " " + Quoted(theirs) + " " +
                           Quoted(RescueMapPath(theirs)) + " 2>&1",
                       output),
            0)
      << output;
  const uint64_t theirReads = file.Reads() - ourReads;
  EXPECT_EQ(MapBlocks(theirs), LayoutBlocks(kLayout, kCardSectors));
  // ddrescue leaves the bad last sector unwritten: its image is that much shorter.
  std::vector<uint8_t> same = ReadFile(ours);
  same.resize(ReadFile(theirs).size());
  EXPECT_EQ(same, ReadFile(theirs));
  EXPECT_LE(ourReads * 10, theirReads * 11)
      << ourReads << " reads against ddrescue's " << theirReads;
}

// A faulty source whose chosen sectors fail their first reads only, read again by retries.
class CFlakySource : public CFaultySource {
 public:
  mutable std::map<uint64_t, int> FailuresLeft;

 protected:
  int ReadBytes(void* buffer, size_t count, uint64_t offset, size_t& bytesRead,
                ECache cache) const override {
    const uint64_t sector = offset / kSector, end = sector + count / kSector;
    {
      std::lock_guard lock(FlakyMutex);
      for (auto it = FailuresLeft.lower_bound(sector); it != FailuresLeft.end() && it->first < end;
           ++it)
        if (it->second > 0) {
          --it->second;
          bytesRead = 0;
          return EIO;
        }
    }
    return CFaultySource::ReadBytes(buffer, count, offset, bytesRead, cache);
  }

 private:
  mutable std::mutex FlakyMutex;
};

// Whatever the direction and the retries, the map ends as the layout of the sectors that are
// still bad: a sector that reads on its third try is rescued by one retry pass, not before.
TEST_F(RescueImage, TheMapEndsAsTheLayoutForwardsBackwardsAndWithRetries) {
  struct SCase {
    const char* Name;
    uint32_t Retries;
    bool Reverse;
  };
  for (const SCase& c : {SCase{"forwards", 0, false}, SCase{"backwards", 0, true},
                         SCase{"one retry", 1, false}, SCase{"two retries backwards", 2, true}}) {
    SCOPED_TRACE(c.Name);
    CFlakySource source;
    ASSERT_TRUE(source.Open((Dir.Path / "card.img").string(), ESourceKind::ImageFile));
    for (const SBad& run : kLayout)
      for (uint64_t s = run.First; s < run.First + run.Count; ++s)
        source.BadSectors[s] = EIO;
    // Fails the copy's read and the trim's or scrape's: the third read gives it.
    source.FailuresLeft = {{3000, 2}, {7000, 2}};
    const fs::path image = Dir.Path / (std::string(c.Name) + ".img");
    SImageOptions options;
    options.Retries = c.Retries;
    options.Reverse = c.Reverse;
    options.Exact = true;
    EXPECT_EQ(Copy(source, image, options), CCreateDiskImage::EResult::Completed);
    std::vector<SBad> bad = kLayout;
    if (c.Retries == 0) bad.insert(bad.end(), {{3000, 1}, {7000, 1}});
    EXPECT_EQ(MapBlocks(image), LayoutBlocks(bad, kCardSectors));
    EXPECT_EQ(ReadFile(image), Zeroed(Card, bad));
    // Backwards, the copying passes read the card from its end.
    const auto requests = source.TakeRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().first, c.Reverse ? kCardSectors - 128 : 0);
    // Forwards, the copy skips ahead past the dead zone (12000 to 13999) to the good sectors
    // beyond it: 9 failed reads there (skips of 64 KiB, then of 1 % of the card), not one for
    // each of the 17 clusters it touches.
    if (!c.Reverse) {
      size_t deadReads = 0;
      for (const auto& [first, count] : requests) {
        if (first >= 14000) break;
        if (first + count > 12000) ++deadReads;
      }
      EXPECT_LE(deadReads, 10u) << "the dead zone was read through before what lies past it";
    }
  }
}

// A rescue ddrescue began and did not scrape (-n) is continued here into the same image, in
// place, to the layout; ddrescue's image has no header, and none is put in.
TEST_F(RescueImage, ARescueDdrescueBeganIsContinued) {
  REQUIRE_TOOLS("the rescue is begun by GNU ddrescue (gddrescue)", "ddrescue");
  CBadSectorFile file(Dir.Path / "card.img", kLayout);
  REQUIRE_BAD_SECTOR_FILE(file);
  const fs::path image = Dir.Path / "begun.img";
  std::string output;
  ASSERT_EQ(RunCommand("ddrescue -q -n " + Quoted(file.File()) + " " + Quoted(image) + " " +
                           Quoted(RescueMapPath(image)) + " 2>&1",
                       output),
            0)
      << output;
  ASSERT_NE(MapBlocks(image), LayoutBlocks(kLayout, kCardSectors)) << "ddrescue scraped all";
  CPhysicalDisk source;
  ASSERT_TRUE(source.Open(file.File().string(), ESourceKind::ImageFile));
  EXPECT_EQ(Copy(source, image), CCreateDiskImage::EResult::Completed);
  EXPECT_EQ(MapBlocks(image), LayoutBlocks(kLayout, kCardSectors));
  std::vector<uint8_t> expected = Zeroed(Card, kLayout);
  expected.resize(ReadFile(image).size());
  EXPECT_EQ(ReadFile(image), expected);
}

// The map knows its source: the same bytes under another name go on, another card of the same
// size is refused, saying why, and nothing of the copy is touched.
TEST_F(RescueImage, AMapGoesOnWithItsSourceUnderAnotherNameOnly) {
  CFaultySource first;
  ASSERT_TRUE(first.Open((Dir.Path / "card.img").string(), ESourceKind::ImageFile));
  first.VanishAt = 8000;  // the card is pulled out midway
  const fs::path image = Dir.Path / "copy.img";
  EXPECT_EQ(Copy(first, image), CCreateDiskImage::EResult::Failed);
  const auto mapBefore = ReadFile(RescueMapPath(image));
  const auto partialBefore = ReadFile(Dir.Path / "copy.img.partial");

  std::vector<uint8_t> other = Card;
  other[100] ^= 1;
  WriteFile(Dir.Path / "other.img", other);
  CPhysicalDisk wrong;
  ASSERT_TRUE(wrong.Open((Dir.Path / "other.img").string(), ESourceKind::ImageFile));
  Prompter.Shown.clear();
  EXPECT_EQ(Copy(wrong, image), CCreateDiskImage::EResult::Failed);
  EXPECT_EQ(
      Prompter.Shown,
      (std::vector<std::string>{"Error|the rescue map " + RescueMapPath(image).string() +
                                " was made from another source than " +
                                (Dir.Path / "other.img").string() + ": its first sectors differ"}));
  EXPECT_EQ(ReadFile(RescueMapPath(image)), mapBefore);
  EXPECT_EQ(ReadFile(Dir.Path / "copy.img.partial"), partialBefore);

  fs::rename(Dir.Path / "card.img", Dir.Path / "reconnected.img");
  CPhysicalDisk again;
  ASSERT_TRUE(again.Open((Dir.Path / "reconnected.img").string(), ESourceKind::ImageFile));
  EXPECT_EQ(Copy(again, image), CCreateDiskImage::EResult::Completed);
  CImageBuilder expected(kCardSectors);
  expected.Bytes = Card;
  PutLe(expected.Bytes.data() + kImageCountAt, kCardSectors, 8);
  PutLe(expected.Bytes.data() + kImageSectorSizeAt, kSector, 2);
  EXPECT_EQ(ReadFile(image), expected.Bytes);
  EXPECT_FALSE(fs::exists(Dir.Path / "copy.img.partial"));
}

// The CLI killed with -9 once its map says part of the card is rescued and part is still to be
// read (tried, trimmed or scraped); the same command continues the copy to the image and map of a
// run never interrupted.
TEST_F(RescueImage, ACopyKilledMidwayIsContinuedToTheSameResult) {
  CBadSectorFile file(Dir.Path / "card.img", kLayout, 3000);  // 3 ms a read: a slow card
  REQUIRE_BAD_SECTOR_FILE(file);
  const fs::path image = Dir.Path / "killed.img";
  const std::string command = std::string(ORNAVEL_CLI) + " image create " + Quoted(file.File()) +
                              " " + Quoted(image) + " --exact --yes --log " +
                              Quoted(Dir.Path / "log.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
    _exit(127);
  }
  // Each map is written whole under its name: every new one is looked at until one is midway.
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, Dir.Path.c_str(), IN_MOVED_TO | IN_CREATE);
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool midway = false;
  while (!midway) {
    CRescueMap map;
    std::string why;
    if (fs::exists(RescueMapPath(image)) && ReadRescueMap(RescueMapPath(image), map, why))
      midway = map.BytesOf(ERescue::Finished) > 0 &&
               map.BytesOf(ERescue::Finished) + map.BytesOf(ERescue::BadSector) < map.Bytes();
    if (midway) break;
    pollfd fds[2] = {{watch, POLLIN, 0}, {exited, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) break;
    alignas(inotify_event) char events[4096];
    [[maybe_unused]] const ssize_t n = read(watch, events, sizeof events);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(watch);
  close(exited);
  ASSERT_TRUE(midway && WIFSIGNALED(status)) << "the copy ended before it was seen midway";
  EXPECT_FALSE(fs::exists(image)) << "a killed copy holds the image's name";
  ASSERT_TRUE(fs::exists(Dir.Path / "killed.img.partial"));

  std::string output;
  const int status2 = RunCommand(command + " 2>&1", output);
  EXPECT_EQ(WEXITSTATUS(status2), 3) << output;  // incomplete: the bad sectors
  EXPECT_NE(output.find("Continuing the copy of"), std::string::npos) << output;
  EXPECT_EQ(MapBlocks(image), LayoutBlocks(kLayout, kCardSectors));
  EXPECT_EQ(ReadFile(image), Zeroed(Card, kLayout));
  EXPECT_FALSE(fs::exists(Dir.Path / "killed.img.partial"));
}

// An image with a map beside it knows its holes: the item over two unread sectors is listed as
// incomplete with their bytes, its save says it is incomplete and where, and the run's status
// says so; the same image without holes in its map reads as it is.
TEST_F(RescueImage, AScanOfAnImageWithAMapNamesTheItemsItsHolesCut) {
  REQUIRE_FAT_FIXTURES();
  const fs::path image = Dir.Path / "rescued.img";
  fs::copy_file(FatFixtureDir() / "fat32.img", image);
  const std::string list = "recover --mode advanced --types jpg --list --log " +
                           Quoted(Dir.Path / "log.txt") + " --source " + Quoted(image);
  const SCommandResult whole = RunCli(list);
  ASSERT_EQ(whole.Status, 0) << whole.Output;
  const size_t at = whole.Output.find("sector ");
  ASSERT_NE(at, std::string::npos) << whole.Output;
  const uint64_t first = std::stoull(whole.Output.substr(at + 7));
  EXPECT_EQ(whole.Output.find("incomplete"), std::string::npos) << whole.Output;

  CRescueMap map(fs::file_size(image));
  map.Mark(0, map.Bytes(), ERescue::Finished);
  map.Mark((first + 4) * kSector, 2 * kSector, ERescue::BadSector);
  ASSERT_EQ(WriteRescueMap(RescueMapPath(image), map, "test"), 0);
  const SCommandResult listed = RunCli(list);
  EXPECT_EQ(listed.Status, 0) << listed.Output;
  EXPECT_NE(listed.Output.find("incomplete: 1024 bytes unreadable"), std::string::npos)
      << listed.Output;

  const SCommandResult saved =
      RunCli("recover --mode advanced --types jpg --yes --log " + Quoted(Dir.Path / "log.txt") +
             " --source " + Quoted(image) + " --output " + Quoted(Dir.Path / "out"));
  EXPECT_EQ(saved.Status, 3) << saved.Output;
  EXPECT_NE(saved.Output.find("bytes 2048-3071 could not be read"), std::string::npos)
      << saved.Output;
}

}  // namespace
}  // namespace ornavel::test
