// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a source that fails as real devices do: a pulled card, a detached or shrunken loop
// device, a bad sector among good ones, and paths that name nothing readable. Faults use Linux's
// own errors, injected where the system's read returns them, and real loop devices.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <limits>

#include "app/DiskImage.h"
#include "app/Recovery.h"
#include "app/ScanRun.h"
#include "fs/LogicalDisk.h"
#include "platform/DeviceWatch.h"
#include "platform/SystemError.h"
#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"
#include "tests/CliSupport.h"
#include "tests/FaultySource.h"
#include "tests/TestSupport.h"
#include "tree/CarvedTree.h"

namespace ornavel::test {
namespace {

const fs::path kSample = SourceDir() / "samples" / "sample.img";

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class LostDevice : public ::testing::Test {
 protected:
  // Copies source into an image, handling the worker's messages as the page would.
  CCreateDiskImage::EResult CopyImage(CStorageMedia& source) {
    CCreateDiskImage copy(source, source.TotalSectors, source.BytesPerSector, Dir.Path / "copy.img",
                          Sink, Prompter);
    copy.DeviceErrorPause = std::chrono::milliseconds(0);
    Sink.Handler = [&copy](const CWorkerMessage& m) { copy.OnMessage(m); };
    EXPECT_TRUE(copy.Start());
    copy.Wait();
    Sink.Handler = nullptr;
    return copy.Result();
  }
  // Scans source for every type; the recovery afterwards.
  std::unique_ptr<CRecovery> Scan(std::unique_ptr<CPhysicalDisk> source) {
    auto recovery = std::make_unique<CRecovery>(Log.Log);
    recovery->SourceName = kSample.string();
    if (source) recovery->SourceKind = SourceKindOf(source->Name);
    recovery->Source = std::move(source);
    std::string unknown;
    recovery->Scanners = BuildScanners(*SelectTypes("", unknown), Log.Log);
    CScanRun run(*recovery, Sink, Prompter);
    run.Start();
    run.Wait();
    return recovery;
  }
  // The sample followed by zeros, to 16 MiB.
  fs::path LargeCard() {
    const fs::path card = Dir.Path / "large-card.img";
    if (!fs::exists(card)) {
      fs::copy_file(kSample, card);
      fs::resize_file(card, 16 << 20);
    }
    return card;
  }
  static size_t ItemCount(const CRecovery& recovery) {
    size_t items = 0;
    if (recovery.Tree.Root())
      ForEachBelow(recovery.Tree.Root(), [&items](CNode* node) { items += !node->IsFolder(); });
    return items;
  }

  CTempDir Dir;
  CLogCapture Log;
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
};

// How a card dies under a read: each is noticed, the scan ends as disconnected and the image copy
// fails instead of zeroing the rest and reporting success.
struct SVanish {
  const char* Name;
  int Errno;         // 0: reads return no bytes
  bool PlaysDevice;  // the source answers as a block device
};
const SVanish kVanishes[] = {
    {"ENODEV", ENODEV, false},
    {"ENXIO", ENXIO, false},
    {"EIO on every read, as a pulled card answers", EIO, false},
    {"zero-byte reads before the device's end", 0, true},
};

TEST_F(LostDevice, AVanishedCardIsNoticedByTheScanAndTheImageCopy) {
  for (const SVanish& vanish : kVanishes) {
    SCOPED_TRACE(vanish.Name);
    auto card = std::make_unique<CFaultySource>();
    ASSERT_TRUE(card->Open(kSample.string(), ESourceKind::ImageFile));
    if (vanish.PlaysDevice) card->DeviceType = 1;
    card->VanishAt = 1500;
    card->VanishErrno = vanish.Errno;
    EXPECT_EQ(CopyImage(*card), CCreateDiskImage::EResult::Failed);
    EXPECT_FALSE(Prompter.Saw("Disk image created successfully."));
    EXPECT_TRUE(card->DeviceLost());
    // A dead card is given up after a bounded number of failed reads, not read to its end.
    EXPECT_LE(card->FailedRequests(), kFailedReadsBeforeProbe + 2);
    Prompter.Shown.clear();

    // The scan reads ahead of its matching, so the card is pulled at a time rather than at a
    // place: once the first item is found. The card is larger than the read-ahead, so the
    // scan's own reads meet the loss whatever the scanners read.
    card = std::make_unique<CFaultySource>();
    ASSERT_TRUE(card->Open(LargeCard().string(), ESourceKind::ImageFile));
    if (vanish.PlaysDevice) card->DeviceType = 1;
    card->VanishErrno = vanish.Errno;
    CFaultySource& pulled = *card;
    Sink.Handler = [&pulled](const CWorkerMessage& m) {
      if (const auto* found = std::get_if<SScanFound>(&m); found && found->Count == 1)
        pulled.Vanish();
    };
    const auto recovery = Scan(std::move(card));
    Sink.Handler = nullptr;
    EXPECT_TRUE(Prompter.Saw("Error|Drive disconnected, please reconnect the drive."));
    EXPECT_EQ(recovery->Source, nullptr);
    EXPECT_GT(ItemCount(*recovery), 0u);  // what was found before is kept
    Prompter.Shown.clear();
  }
}

// A bad stretch on a card that still reads is not a lost device, however long it is.
TEST_F(LostDevice, ALongBadStretchOnALiveCardIsNotALostDevice) {
  CFaultySource card;
  ASSERT_TRUE(card.Open(kSample.string(), ESourceKind::ImageFile));
  for (uint64_t s = 1100; s < 1100 + 3 * kFailedReadsBeforeProbe; ++s)
    card.BadSectors[s] = EIO;
  EXPECT_EQ(CopyImage(card), CCreateDiskImage::EResult::Completed);
  EXPECT_FALSE(card.DeviceLost());
  EXPECT_TRUE(Prompter.Saw("Disk image created, but 96 sectors could not be read"));
}

// One bad sector costs the scan the failed large read and one failed single-sector read, and
// only that sector: the good sectors of its block are still examined.
TEST_F(LostDevice, OneBadSectorCostsTheScanOneMoreFailedRead) {
  const auto whole = Scan(nullptr);
  const size_t found = ItemCount(*whole);
  ASSERT_GT(found, 0u);

  auto card = std::make_unique<CFaultySource>();
  ASSERT_TRUE(card->Open(kSample.string(), ESourceKind::ImageFile));
  card->BadSectors = {{1250, EIO}};  // between files
  CFaultySource& reads = *card;
  const auto recovery = Scan(std::move(card));
  EXPECT_EQ(reads.FailedRequests(), 2u);
  EXPECT_EQ(ItemCount(*recovery), found);
  EXPECT_FALSE(Prompter.Saw("Drive disconnected"));
}

// A loop device over a copy of the sample, and a way to shrink it while it is read.
class CShrinkingLoop {
 public:
  explicit CShrinkingLoop(const fs::path& folder) : Backing(folder / "card.img") {
    fs::copy_file(kSample, Backing);
    FILE* pipe = popen(("losetup -f --show '" + Backing.string() + "' 2>&1").c_str(), "r");
    char line[256] = {};
    if (pipe && fgets(line, sizeof line, pipe)) Path = line;
    if (pipe) pclose(pipe);
    Path.erase(Path.find_last_not_of('\n') + 1);
  }
  ~CShrinkingLoop() {
    if (Attached()) Run("losetup -d " + Path);
  }
  bool Attached() const { return Path.rfind("/dev/loop", 0) == 0; }
  // Cuts the backing file to bytes and lets the device see it (bytes 0: as if detached).
  void ShrinkTo(uint64_t bytes) const {
    fs::resize_file(Backing, bytes);
    Run("losetup -c " + Path);
  }

  fs::path Backing;
  std::string Path;
};

// Needs root and loop devices; without them it fails, since the mend is only proven on a device.
TEST_F(LostDevice, ALoopDeviceShrunkOrEmptiedDuringAScanOrACopyIsDisconnected) {
  ASSERT_EQ(geteuid(), 0u) << "loop devices need root";
  for (uint64_t keep : {uint64_t{0}, uint64_t{1024} * 512}) {
    for (const bool imageCopy : {false, true}) {
      SCOPED_TRACE(std::string(imageCopy ? "image copy" : "scan") + ", shrunk to " +
                   std::to_string(keep));
      CTempDir folder;
      CShrinkingLoop loop(folder.Path);
      ASSERT_TRUE(loop.Attached()) << loop.Path;
      auto card = std::make_unique<CFaultySource>();  // no faults: the device is real
      ASSERT_TRUE(card->Open(loop.Path, ESourceKind::Device));
      ASSERT_EQ(card->TotalSectors, 4096u);
      std::atomic<bool> shrunk = false;  // the scan reads in two threads
      card->OnRead = [&](uint64_t sector) {
        if (sector >= 1536 && !shrunk.exchange(true)) {
          loop.ShrinkTo(keep);
        }
      };
      if (imageCopy) {
        EXPECT_EQ(CopyImage(*card), CCreateDiskImage::EResult::Failed);
        EXPECT_FALSE(Prompter.Saw("Disk image created successfully."));
        EXPECT_TRUE(card->DeviceLost());
        card->Close();
      } else {
        const auto recovery = Scan(std::move(card));
        EXPECT_TRUE(Prompter.Saw("Error|Drive disconnected, please reconnect the drive."));
        EXPECT_EQ(recovery->Source, nullptr);
      }
      EXPECT_TRUE(shrunk);
      Prompter.Shown.clear();
    }
  }
}

// The udev watch sees a loop device emptied (its size drops to 0) without any read failing.
TEST_F(LostDevice, TheUdevWatchSeesALoopDeviceEmptied) {
  ASSERT_EQ(geteuid(), 0u) << "loop devices need root";
  CShrinkingLoop loop(Dir.Path);
  ASSERT_TRUE(loop.Attached()) << loop.Path;
  const int fd = open(loop.Path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  CDeviceWatch watch(fd, 4096 * 512);
  ASSERT_TRUE(watch.Listening()) << "no udev or kernel events here";
  EXPECT_FALSE(watch.Gone());
  loop.ShrinkTo(0);
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = watch.Gone();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
  close(fd);
}

// Reads that bypass the page cache return the device's bytes, on 512- and 4096-byte sectors.
TEST_F(LostDevice, UncachedReadsOfALoopDeviceReturnItsBytes) {
  ASSERT_EQ(geteuid(), 0u) << "loop devices need root";
  const auto bytes = ReadFile(kSample);
  for (int sectorSize : {512, 4096}) {
    CLoopDevice loop(kSample, sectorSize);
    ASSERT_FALSE(loop.Path.empty()) << "losetup cannot attach images here";
    CPhysicalDisk disk;
    ASSERT_TRUE(disk.Open(loop.Path, ESourceKind::Device));
    ASSERT_EQ(disk.BytesPerSector, static_cast<uint32_t>(sectorSize));
    std::vector<uint8_t> sector(sectorSize);
    for (uint64_t s : {uint64_t{0}, uint64_t{3}, disk.TotalSectors - 1}) {
      ASSERT_TRUE(disk.ReadSectors(sector.data(), sectorSize, s, nullptr, ECache::Bypass)) << s;
      EXPECT_TRUE(std::equal(sector.begin(), sector.end(),
                             bytes.begin() + static_cast<std::ptrdiff_t>(s * sectorSize)))
          << s;
    }
  }
}

// Only block devices and regular files are sources: a FIFO would hang the open, /dev/zero reads
// as an endless drive, a folder is nothing to read. Every entry point says so.
TEST_F(LostDevice, OnlyBlockDevicesAndRegularFilesAreOpenedAsSources) {
  const fs::path fifo = Dir.Path / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {fifo, fs::path("/dev/zero"), Dir.Path}) {
    SCOPED_TRACE(path.string());
    auto opened = std::async(std::launch::async, [&path] {
      CPhysicalDisk disk;
      const bool asImage = disk.Open(path.string(), ESourceKind::ImageFile);
      const uint32_t error = GetLastSystemError();
      std::unique_ptr<CLogicalDisk> reader = MakeReader("FAT32");
      return !asImage && error == kErrorNotASource && reader->OpenVolume(path.string()) == 0;
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a hung open go
      FAIL() << "opening hangs";
    }
    EXPECT_TRUE(opened.get());

    for (const std::string& command :
         {"recover --mode advanced --source " + Quoted(path) + " --output " +
              Quoted(Dir.Path / "out"),
          "image create " + Quoted(path) + " " + Quoted(Dir.Path / "x.img")}) {
      const auto result = RunCli(command);
      EXPECT_NE(result.Status, 0) << command;
      EXPECT_NE(result.Output.find("block device"), std::string::npos) << result.Output;
    }
  }

  // A session naming the FIFO as its source.
  CRecovery scanned(Log.Log);
  scanned.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  AddCarvedItem(scanned.Tree.Root(), "JPG", 16, 53203, number);
  ASSERT_TRUE(SaveRecoverySession(scanned, fifo.string(), Dir.Path / "pipe.srs", Prompter));
  CRecovery reopened(Log.Log);
  auto opened = std::async(std::launch::async, [&] {
    return OpenRecoverySession(reopened, Dir.Path / "pipe.srs", ESessionEntry::Menu, Prompter);
  });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "reopening the session hangs";
  }
  EXPECT_FALSE(opened.get());
  EXPECT_TRUE(Prompter.Saw("Error|Cannot open " + fifo.string() +
                           ": not a block device or a regular file."));
}

// Sector numbers and sizes from a session file are outside input: an item that would overflow
// 64 bits is refused with its reason, not read. An item past the end of the reopened source is
// accepted here; the save says it could not be read.
TEST_F(LostDevice, SessionItemsBeyondAnyDriveAreRefused) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct SCase {
    uint64_t Start, Size;
    bool Reopen;
    const char* Reason;  // empty: accepted
  } cases[] = {
      {16, 53203, true, ""},
      {kMax / 512 + 1, 10, false, "lies beyond any drive's end"},  // Start × 512 past 2^64
      {kMax / 512, 600, false, "lies beyond any drive's end"},     // its end past 2^64
      {kMax / 512 + 1, 10, true, "lies beyond any drive's end"},
      {4096, 512, true, ""},  // past the sample's 4096 sectors: left to the save
      {4095, 512, true, ""},  // its last sector
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Start) + " " + std::to_string(c.Size));
    CRecovery scanned(Log.Log);
    scanned.Tree.Reset(NewCarvedRoot());
    uint64_t number = 0;
    AddCarvedItem(scanned.Tree.Root(), "JPG", c.Start, c.Size, number);
    const fs::path session = Dir.Path / "s.srs";
    ASSERT_TRUE(SaveRecoverySession(scanned, kSample.string(), session, Prompter));
    CRecovery reopened(Log.Log);
    Prompter.Shown.clear();
    const bool accepted =
        OpenRecoverySession(reopened, session, ESessionEntry::Menu, Prompter, c.Reopen);
    EXPECT_EQ(accepted, *c.Reason == '\0');
    if (*c.Reason) {
      EXPECT_TRUE(Prompter.Saw("Error|The session's item file#1.JPG (sector " +
                               std::to_string(c.Start) + ", " + std::to_string(c.Size) +
                               " bytes) " + c.Reason + "."))
          << (Prompter.Shown.empty() ? "" : Prompter.Shown.front());
      EXPECT_EQ(reopened.Tree.Root(), nullptr);
    }
  }
}

}  // namespace
}  // namespace ornavel::test
