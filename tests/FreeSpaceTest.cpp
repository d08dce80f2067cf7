// SPDX-License-Identifier: GPL-3.0-or-later
// Recover Advanced limited to free space, on real FAT32, NTFS and exFAT volumes and a partitioned
// disk (tools/make-free-space-fixtures.sh): live files are left alone, deleted photos and the
// space outside the volumes are carved, and a volume whose allocation cannot be read is carved
// whole.

#include <map>
#include <regex>
#include <set>

#include "app/FreeSpace.h"
#include "app/ScanRun.h"
#include "fs/SpaceMap.h"
#include "scan/ScannerSet.h"
#include "tests/CliSupport.h"
#include "tree/CarvedTree.h"

namespace ornavel::test {
namespace {

const CFixtureBuild& FreeSpaceFixtures() {
  static const CFixtureBuild build(
      "make-free-space-fixtures.sh",
      {"mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfs-3g", "mkfs.exfat", "mount.exfat-fuse",
       "losetup", "sfdisk", "python3", "mountpoint", "umount"},
      {"/dev/fuse"});
  return build;
}

#define REQUIRE_FREE_SPACE_FIXTURES() \
  if (FreeSpaceFixtures().Path().empty()) ORNAVEL_SKIP_OR_FAIL(FreeSpaceFixtures().Problem)

fs::path Fixture(const char* name) {
  return FreeSpaceFixtures().Path() / name;
}

// The listed items of `recover --list`: start sector to where the item lies.
std::map<uint64_t, std::string> ListedItems(const std::string& output) {
  static const std::regex line(R"( sector (\d+) +offset \d+ +\d+ bytes  \w+  (.+))");
  std::map<uint64_t, std::string> items;
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
    items[std::stoull((*it)[1])] = (*it)[2];
  return items;
}

SCommandResult ListJpegs(const fs::path& image, bool freeSpaceOnly, const CTempDir& dir) {
  return RunCli("recover --mode advanced --types jpg --list --log " + Quoted(dir.Path / "log.txt") +
                " --source " + Quoted(image) + (freeSpaceOnly ? " --free-space-only" : ""));
}

TEST(SectorExtents, MergesAndAnswersLookups) {
  CSectorExtents extents;
  for (auto [first, count] :
       {std::pair<uint64_t, uint64_t>{100, 10}, {0, 5}, {105, 20}, {5, 3}, {200, 1}, {50, 0}})
    extents.Add(first, count);
  extents.Normalise();
  ASSERT_EQ(extents.List().size(), 3u);  // 0-8 (adjacent joined), 100-125 (overlap), 200
  EXPECT_EQ(extents.SectorCount(), 8u + 25u + 1u);
  struct SCase {
    uint64_t Sector;
    bool Inside;
    uint64_t Next;
    uint64_t RunEnd;
  };
  for (const SCase c : {SCase{0, true, 0, 8},
                        {7, true, 7, 8},
                        {8, false, 100, 8},
                        {99, false, 100, 99},
                        {124, true, 124, 125},
                        {125, false, 200, 125},
                        {200, true, 200, 201},
                        {201, false, UINT64_MAX, 201}}) {
    SCOPED_TRACE(c.Sector);
    EXPECT_EQ(extents.Contains(c.Sector), c.Inside);
    EXPECT_EQ(extents.NextFrom(c.Sector), c.Next);
    EXPECT_EQ(extents.RunEnd(c.Sector), c.RunEnd);
  }
}

// Each volume held old1.jpg and old2.jpg (deleted) and holds live1.jpg and live2.jpg; the disk
// has photos planted before its FAT32 partition, in a partition with no file system and past
// the last partition.
TEST(FreeSpaceCarving, LeavesLiveFilesAloneOnEveryVolume) {
  REQUIRE_FREE_SPACE_FIXTURES();
  struct SCase {
    const char* Image;
    const char* Volume;
    std::set<uint64_t> Planted;
    const char* Note = "";
  };
  for (const SCase& c : {SCase{"fat32.img", "FAT32 volume at sector 0", {}},
                         SCase{"ntfs.img", "NTFS volume at sector 0", {}},
                         SCase{"exfat.img", "exFAT volume at sector 0", {}},
                         SCase{"disk.img",
                               "FAT32 volume at sector 2048",
                               {1000, 103000, 120000},
                               "the partition at sector 102400 holds no FAT12, FAT16, FAT32, exFAT "
                               "or NTFS volume; it is "
                               "carved whole"}}) {
    SCOPED_TRACE(c.Image);
    CTempDir dir;
    const SCommandResult all = ListJpegs(Fixture(c.Image), false, dir);
    const SCommandResult free = ListJpegs(Fixture(c.Image), true, dir);
    ASSERT_EQ(all.Status, 0) << all.Output;
    ASSERT_EQ(free.Status, 0) << free.Output;
    EXPECT_NE(free.Output.find("Free space: " + std::string(c.Volume)), std::string::npos)
        << free.Output;
    EXPECT_NE(free.Output.find(c.Note), std::string::npos) << free.Output;

    // Without the option the live photos are found too, each named by its live file.
    const auto everything = ListedItems(all.Output);
    std::set<std::string> live;
    std::map<uint64_t, std::string> inFreeSpace;
    for (const auto& [sector, where] : everything)
      if (where.starts_with("inside live file "))
        live.insert(where);
      else if (where == "in free space")
        inFreeSpace.emplace(sector, where);
    EXPECT_EQ(live, (std::set<std::string>{"inside live file Pictures/live1.jpg",
                                           "inside live file Pictures/live2.jpg"}))
        << all.Output;
    EXPECT_EQ(inFreeSpace.size(), 2 + c.Planted.size()) << all.Output;
    for (uint64_t sector : c.Planted)
      EXPECT_EQ(inFreeSpace.count(sector), 1u) << sector;

    // With it, exactly the items that lie in free space, each of them whole.
    EXPECT_EQ(ListedItems(free.Output), inFreeSpace) << free.Output;
  }
}

TEST(FreeSpaceCarving, UnreadableAllocationCarvesTheWholeVolumeAndSaysSo) {
  REQUIRE_FREE_SPACE_FIXTURES();
  struct SCase {
    const char* Damaged;
    const char* Intact;
    const char* Why;  // empty: the allocation still reads
  };
  for (const SCase& c :
       {SCase{"fat32-damaged.img", "fat32.img", "its FAT is damaged"},
        SCase{"ntfs-damaged.img", "ntfs.img", "the $Bitmap record (MFT record 6) is damaged"},
        SCase{"fat32-fat1.img", "fat32.img", ""}}) {
    SCOPED_TRACE(c.Damaged);
    CTempDir dir;
    const SCommandResult result = ListJpegs(Fixture(c.Damaged), true, dir);
    ASSERT_EQ(result.Status, 0) << result.Output;
    const auto found = ListedItems(result.Output);
    const auto intactAll = ListedItems(ListJpegs(Fixture(c.Intact), false, dir).Output);
    const auto intactFree = ListedItems(ListJpegs(Fixture(c.Intact), true, dir).Output);
    if (*c.Why) {
      EXPECT_NE(result.Output.find(std::string("its allocation cannot be read (") + c.Why),
                std::string::npos)
          << result.Output;
      EXPECT_NE(result.Output.find("the whole volume is carved"), std::string::npos);
      // Everything the whole scan finds, never less.
      ASSERT_EQ(found.size(), intactAll.size()) << result.Output;
      for (const auto& [sector, where] : found) {
        EXPECT_EQ(intactAll.count(sector), 1u) << sector;
        EXPECT_EQ(where, "in a volume whose allocation could not be read");
      }
    } else {
      EXPECT_EQ(found, intactFree) << result.Output;
    }
  }
}

// The items saved from free space are the deleted photos, byte for byte.
TEST(FreeSpaceCarving, SavesTheDeletedPhotos) {
  REQUIRE_FREE_SPACE_FIXTURES();
  for (const char* image : {"fat32.img", "ntfs.img"}) {
    SCOPED_TRACE(image);
    CTempDir dir;
    const SCommandResult result =
        RunCli("recover --mode advanced --types jpg --free-space-only --log " +
               Quoted(dir.Path / "log.txt") + " --source " + Quoted(Fixture(image)) + " --output " +
               Quoted(dir.Path / "out"));
    ASSERT_EQ(result.Status, 0) << result.Output;
    std::multiset<std::vector<uint8_t>> saved;
    for (const fs::path& file : SavedFiles(dir.Path / "out"))
      saved.insert(ReadFile(dir.Path / "out" / file));
    EXPECT_EQ(saved,
              (std::multiset<std::vector<uint8_t>>{ReadFile(FixturePath("jpeg/baseline.jpg")),
                                                   ReadFile(FixturePath("jpeg/progressive.jpg"))}));
  }
}

TEST(FreeSpaceCarving, OptionOutsideItsPlace) {
  REQUIRE_FREE_SPACE_FIXTURES();
  CTempDir dir;
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  // The volume modes read the records; the option is refused, not ignored.
  const SCommandResult deleted = RunCli("recover --mode deleted --list --free-space-only" + log +
                                        " --source " + Quoted(Fixture("fat32.img")));
  EXPECT_EQ(deleted.Status, 1);
  EXPECT_NE(deleted.Output.find("--free-space-only is for --mode advanced"), std::string::npos);
  // A source with no volume is scanned whole, and says why.
  CImageBuilder image(400);
  image.Noise(0, 400, 3);
  const fs::path raw = image.Save(dir.Path / "raw.img");
  const auto jpeg = ReadFile(FixturePath("jpeg/small.jpg"));
  {
    std::FILE* f = std::fopen(raw.c_str(), "r+b");
    std::fseek(f, 300 * 512, SEEK_SET);
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);
  }
  const SCommandResult result = ListJpegs(raw, true, dir);
  EXPECT_EQ(result.Status, 0) << result.Output;
  EXPECT_NE(result.Output.find("No FAT, NTFS or exFAT volume was found"), std::string::npos);
  EXPECT_EQ(ListedItems(result.Output).count(300), 0u);  // listed without a place: no volumes
  EXPECT_NE(result.Output.find("sector 300 "), std::string::npos) << result.Output;
}

// The scan run's own hook: sectors outside the free extents are never offered to a scanner.
constexpr uint64_t kFakeKey = 0x46414B45;  // "FAKE"
constexpr SSignature kFakePatterns[] = {{kFakeKey, 4}};
constexpr SFileType kFakeType{ECategory::Photo, "FAK", "FAK,\t", {}, kFakePatterns, {}};

// Accepts every sector that begins "FAKE" as a one-sector item, noting each one offered.
class COfferedSectors : public CScanner {
 public:
  explicit COfferedSectors(std::set<uint64_t>& offered) : Offered(offered) {}
  int IsHeader(SectorHead h) override {
    return h[0] == 'F' && h[1] == 'A' && h[2] == 'K' && h[3] == 'E';
  }
  int Validate(const CStorageMedia&, uint64_t sector, SectorHead) override {
    Offered.insert(sector);
    return WorkBuffer() != nullptr;
  }
  uint64_t GetFileSize(const CStorageMedia&, uint64_t, SectorHead) override { return 512; }
  std::string GetExtension() const override { return "FAK"; }
  std::string GetPreviewExtension() const override { return {}; }

 private:
  std::set<uint64_t>& Offered;
};

TEST(FreeSpaceScan, OffersOnlyFreeSectors) {
  REQUIRE_FREE_SPACE_FIXTURES();
  CTempDir dir;
  const fs::path image = dir.Path / "fat32.img";
  fs::copy_file(Fixture("fat32.img"), image);
  CPhysicalDisk disk;
  ASSERT_TRUE(disk.Open(image.string(), ESourceKind::ImageFile));
  CSpaceMap map;
  map.Read(disk, disk.TotalSectors);
  const auto& freeList = map.FreeSectors().List();
  ASSERT_GE(freeList.size(), 2u);
  // Free: the edges of the first free extent and a sector inside the last. Not free: the
  // reserved area and the first sectors of the two live photos.
  const std::set<uint64_t> free{freeList.front().First, freeList.front().End() - 1,
                                freeList.back().First + 500};
  std::set<uint64_t> planted = free;
  for (uint64_t sector : {uint64_t{10}, uint64_t{1720}, uint64_t{1769}}) {
    EXPECT_NE(map.Describe(sector), "in free space") << sector;
    planted.insert(sector);
  }
  std::FILE* f = std::fopen(image.c_str(), "r+b");
  for (uint64_t sector : planted) {
    std::fseek(f, static_cast<long>(sector * 512), SEEK_SET);
    std::fwrite("FAKE", 1, 4, f);
  }
  std::fclose(f);

  CLogCapture log;
  CRecovery recovery(log.Log);
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.string();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.FreeSpaceOnly = true;
  std::set<uint64_t> offered;
  recovery.Scanners.Register(kFakeKey, kFakeType, std::make_unique<COfferedSectors>(offered));
  recovery.Scanners.AppendPatterns(kFakePatterns);
  CRecordingSink sink;
  CScriptedPrompter prompter;
  CScanRun run(recovery, sink, prompter);
  RunToEnd(run, sink);
  EXPECT_EQ(run.CurrentUnits(), run.TotalUnits());
  EXPECT_EQ(offered, free);
  EXPECT_TRUE(prompter.Shown.empty());
}

}  // namespace
}  // namespace ornavel::test
