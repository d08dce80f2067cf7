// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "fs/Exfat.h"
#include "fs/VolumeScan.h"
#include "tests/CliSupport.h"
#include "tests/FatFixtures.h"
#include "tests/VolumeTestSupport.h"

namespace ornavel::test {
namespace {

// The folder holding exfat.img, exfat-formatted.img and payloads/; empty when the image cannot be
// built (exfatprogs, exfat-fuse or a loop device missing).
fs::path ExfatFixtureDir() {
  // Both variables outlive the call, so the images are built once, by the first test that asks,
  // and shared by the rest. Tests that alter an image must therefore work on a copy.
  static std::unique_ptr<CTempDir> dir;
  static bool tried = false;
  if (!tried) {
    // Set before the build, so a failed attempt is remembered and later calls return the empty
    // path at once.
    tried = true;
    dir = std::make_unique<CTempDir>();
    const std::string command = "bash '" +
                                (SourceDir() / "tools" / "make-exfat-fixtures.sh").string() +
                                "' '" + dir->Path.string() + "' >/dev/null 2>&1";
    // A nonzero exit drops the folder, so a half-built set of images is never handed to a test.
    if (std::system(command.c_str()) != 0) dir.reset();
  }
  return dir ? dir->Path : fs::path();
}

// The conditions are tried from left to right, so the images are not built when fls or icat is
// missing. As an ASSERT it returns from the function it stands in, so it belongs directly in the
// test body, before any use of the images.
#define REQUIRE_EXFAT_FIXTURES()                                                              \
  ASSERT_TRUE(HaveTool("fls") && HaveTool("icat") && !ExfatFixtureDir().empty())              \
      << "exfatprogs, exfat-fuse, sleuthkit or a loop device missing: exFAT fixtures cannot " \
         "be built (run tools/dev.sh as root)"

// Appending by length keeps zero bytes, which file contents from icat contain. The exit status is
// not looked at, and a command that cannot be started gives an empty string.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
      text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

// `fls -r -p` of an image, "path" -> inode, for files (deleted ones only with deletedOnly).
std::map<std::string, std::string> SleuthKitFiles(const fs::path& image, bool deletedOnly) {
  std::map<std::string, std::string> files;
  std::istringstream lines(
      Output("fls -r -p " + std::string(deletedOnly ? "-d " : "") + Quoted(image)));
  for (std::string line; std::getline(lines, line);) {
    // "r/r" marks entries that are regular files by both name and metadata, which leaves out
    // folders. Entries with a dollar sign are the names fls gives to file-system structures.
    if (line.rfind("r/r", 0) != 0 || line.find('$') != std::string::npos) continue;
    const size_t colon = line.find(":\t");
    // The inode is the last word before the colon, so the star of a deleted entry is skipped. From
    // "r/r * 123:", a tab and "Old/lost.jpg" this takes 123, and the path starts two characters
    // after the colon.
    const size_t inode = line.find_last_of(" ", colon) + 1;
    files[line.substr(colon + 2)] = line.substr(inode, colon - inode);
  }
  return files;
}

std::string Payload(const std::string& name) {
  const auto bytes = ReadFile(ExfatFixtureDir() / "payloads" / name);
  return {bytes.begin(), bytes.end()};
}

// The name has 114 characters. An exFAT File Name entry holds 15, so it takes eight of them, and
// with the File and Stream entries the set covers 320 bytes.
constexpr char kLong[] =
    "A very long holiday name that goes on well past the hundred units one File Name entry set "
    "would need with more.jpg";

// The year since 1980 goes in the bits from 9 up, the month in bits 5 to 8 and the day in the low
// five. 15 June 2021 gives 41, 6 and 15, which is 0x52CF.
uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Tests call Open, then Scan, which fills the Tree of the base class, and then look up nodes in
// it. The reader has to stay alive while bytes are extracted, because ExtractedBytes reads through
// it.
class Exfat : public CVolumeTest {
 protected:
  std::unique_ptr<CLogicalDisk> Open(const fs::path& image) {
    auto reader = MakeReader(VolumeFileSystemName(image));
    // The steps depend on each other, and the first failure ends the chain with null. Exactly 1
    // counts as success for both calls.
    if (!reader || reader->OpenVolume(image) != 1 || reader->ReadBootSector() != 1) return nullptr;
    return reader;
  }
  void Scan(CLogicalDisk& reader, ERecoveryMode mode) {
    // The extensions are the scan's filter, so they have to be added before Run.
    for (const char* extension : {"jpg", "JPG", "mp3"})
      reader.AddExtension(extension);
    CReaderScan scan(reader);
    scan.Run(mode, Tree, Sink, Gate);
    // A failed ASSERT here returns from Scan only; the calling test carries on.
    ASSERT_EQ(scan.Result(), 1);
    ASSERT_NE(Root(), nullptr);
  }
  // Folders are left out, to match the list from SleuthKitFiles. As a set, it would show two nodes
  // with the same path as one.
  std::set<std::string> FilePaths() const {
    std::set<std::string> paths;
    ForEachBelow(Root(), [&](CNode* node) {
      if (!node->IsFolder()) paths.insert(PathOf(node));
    });
    return paths;
  }
};

TEST_F(Exfat, ReaderIsChosenByTheNameTheDriveListShows) {
  REQUIRE_EXFAT_FIXTURES();
  EXPECT_EQ(VolumeFileSystemName(ExfatFixtureDir() / "exfat.img"), "exFAT");
  auto reader = MakeReader("exFAT");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->FsKind, kFsExfat);
}

// The list of files is compared with fls as a whole, so a missing file and an extra one both fail.
// Contents are then compared with the bytes originally written and with what icat reads.
TEST_F(Exfat, RecoverDeletedListsWhatSleuthKitListsWithTheWrittenBytes) {
  REQUIRE_EXFAT_FIXTURES();
  const fs::path image = ExfatFixtureDir() / "exfat.img";
  auto reader = Open(image);
  ASSERT_NE(reader, nullptr);
  Scan(*reader, ERecoveryMode::Deleted);

  std::set<std::string> expected;
  for (const auto& [path, inode] : SleuthKitFiles(image, true))
    expected.insert(path);
  EXPECT_EQ(FilePaths(), expected);

  struct SCase {
    std::string Path;
    std::string Payload;
    uint16_t Layout;  // kNodeContiguous and kNodeGuessedLayout bits
  } const cases[] = {
      {"DCIM/100CANON/IMG_0002.JPG", "gone1.jpg", kNodeContiguous},
      {std::string("DCIM/100CANON/") + kLong, "three.jpg", kNodeContiguous},
      {"Old/lost.jpg", "lost.jpg", kNodeContiguous},
      {"Old/kept.JPG", "kept.jpg", kNodeContiguous},
      {"Old/Deeper/deep.jpg", "deep.jpg", kNodeContiguous},
  };
  const auto inodes = SleuthKitFiles(image, true);
  for (const SCase& c : cases) {
    const CNode* node = FindPath(c.Path);
    ASSERT_NE(node, nullptr) << c.Path;
    // A recovered file must carry neither the live nor the folder bit.
    EXPECT_EQ(node->Flags & (kNodeLive | kNodeFolder), 0) << c.Path;
    // Both bits are masked together, so a file with a known contiguous layout also fails if it is
    // marked as guessed.
    EXPECT_EQ(node->Flags & (kNodeContiguous | kNodeGuessedLayout), c.Layout) << c.Path;
    const std::string bytes = ExtractedBytes(*reader, node);
    // Comparing inside EXPECT_TRUE keeps the raw file bytes out of the failure message.
    EXPECT_TRUE(bytes == Payload(c.Payload)) << c.Path;
    EXPECT_TRUE(bytes == Output("icat " + Quoted(image) + " " + inodes.at(c.Path))) << c.Path;
  }
  // The fragmented file's chain went with its deletion: its clusters in a row are a guess, the
  // same one The Sleuth Kit makes.
  const CNode* fragment = FindPath("DCIM/100CANON/frag.jpg");
  ASSERT_NE(fragment, nullptr);
  EXPECT_EQ(fragment->Flags & (kNodeContiguous | kNodeGuessedLayout),
            kNodeContiguous | kNodeGuessedLayout);
  EXPECT_TRUE(ExtractedBytes(*reader, fragment) ==
              Output("icat " + Quoted(image) + " " + inodes.at("DCIM/100CANON/frag.jpg")));
  // Dates as on disk: touch set the modification and access times.
  EXPECT_EQ(FindPath("DCIM/100CANON/IMG_0002.JPG")->AccessedDate, DosDate(2021, 6, 15));
  // The whole flag value is compared, so these folders must not be marked live.
  EXPECT_EQ(FindPath("Old")->Flags, kNodeFolder);
  EXPECT_EQ(FindPath("Old/Deeper")->Flags, kNodeFolder);
}

// A file whose clusters are not in a row is only right if the reader follows the FAT, so its bytes
// are checked against icat and against the original payload.
TEST_F(Exfat, PresentFragmentedFileIsCopiedThroughItsChain) {
  REQUIRE_EXFAT_FIXTURES();
  const fs::path image = ExfatFixtureDir() / "exfat.img";
  auto reader = Open(image);
  ASSERT_NE(reader, nullptr);
  // Loaded explicitly because this test calls QuickScan itself and does not go through the Scan
  // helper.
  ASSERT_EQ(reader->LoadVolumeLayout(), 1);
  CExfat& exfat = static_cast<CExfat&>(*reader);
  EXPECT_FALSE(exfat.Bitmap.empty());
  CRecordingSink sink;
  reader->QuickScan(Tree, sink, Gate);  // no filters: present files stay
  // Without -d, fls lists deleted files as well; only the paths of present files are looked up
  // here.
  const auto present = SleuthKitFiles(image, false);
  for (const char* path : {"Music/live-frag.mp3", "Music/song.mp3", "DCIM/Ünïcödé façade.jpg"}) {
    const CNode* node = FindPath(path);
    ASSERT_NE(node, nullptr) << path;
    EXPECT_EQ(node->Flags & kNodeLive, kNodeLive) << path;
    EXPECT_TRUE(ExtractedBytes(*reader, node) ==
                Output("icat " + Quoted(image) + " " + present.at(path)))
        << path;
  }
  const CNode* fragmented = FindPath("Music/live-frag.mp3");
  // If this bit were set, the clusters would count as lying in a row and the chain would not be
  // tested.
  EXPECT_EQ(fragmented->Flags & kNodeContiguous, 0);
  EXPECT_TRUE(ExtractedBytes(*reader, fragmented) == Payload("live-frag.mp3"));
}

TEST_F(Exfat, RecoverFormattedRebuildsFoldersAndPutsOrphansUnderLost) {
  REQUIRE_EXFAT_FIXTURES();
  const fs::path image = ExfatFixtureDir() / "exfat-formatted.img";
  auto reader = Open(image);
  ASSERT_NE(reader, nullptr);
  Scan(*reader, ERecoveryMode::Formatted);
  // The new root took the old root's cluster: its folders lost their names, not their contents.
  std::map<std::string, const CNode*> byName;
  // Nodes are found by name alone because their paths changed with the format. If a name occurs
  // twice, the node visited last wins.
  ForEachBelow(Root(), [&](CNode* node) { byName[node->Name] = node; });
  struct SCase {
    const char* Name;
    const char* Folder;
    const char* Payload;
  } const cases[] = {
      {"IMG_0001.JPG", "100CANON", "keep1.jpg"}, {"IMG_0002.JPG", "100CANON", "gone1.jpg"},
      {kLong, "100CANON", "three.jpg"},          {"deep.jpg", "Deeper", "deep.jpg"},
      {"lost.jpg", nullptr, "lost.jpg"},         {"song.mp3", nullptr, "song.mp3"},
      {"live-frag.mp3", nullptr, nullptr},
  };
  for (const SCase& c : cases) {
    ASSERT_TRUE(byName.contains(c.Name)) << c.Name;
    const CNode* node = byName[c.Name];
    // A null Folder means the parent is not checked, and a null Payload means the bytes are not,
    // as for the fragmented file.
    if (c.Folder) {
      EXPECT_EQ(node->Parent->Name, c.Folder) << c.Name;
    }
    if (c.Payload) {
      EXPECT_TRUE(ExtractedBytes(*reader, node) == Payload(c.Payload)) << c.Name;
    }
    const CNode* top = node;
    // The root has no parent, so the climb stops one level below it. For a file in 100CANON that
    // ends at the top folder, which must be "Lost".
    while (top->Parent->Parent)
      top = top->Parent;
    EXPECT_EQ(top->Name, "Lost") << c.Name;
  }
  // The fresh FAT no longer holds the fragmented file's chain.
  EXPECT_EQ(byName["live-frag.mp3"]->Flags & kNodeGuessedLayout, kNodeGuessedLayout);
}

// With one damaged region the reader must succeed from the other; with both damaged it must
// refuse. OpenVolume succeeds either way, so the outcome rests on ReadBootSector.
TEST_F(Exfat, BootRegionFallsBackToItsBackupAndRefusesBothDamaged) {
  REQUIRE_EXFAT_FIXTURES();
  CTempDir dir;
  const fs::path first = dir.Path / "first.img";
  const fs::path both = dir.Path / "both.img";
  fs::copy_file(ExfatFixtureDir() / "exfat.img", first);
  fs::copy_file(ExfatFixtureDir() / "exfat.img", both);
  PatchFile(first, 100, {0x12});  // the serial number: only the checksum notices
  PatchFile(both, 100, {0x12});
  // The backup boot region starts at sector 12, so the same field lies at byte 12 * 512 + 100 =
  // 6244.
  PatchFile(both, 12 * 512 + 100, {0x12});
  const struct {
    fs::path Image;
    int Expected;
  } cases[] = {{first, 1}, {both, 0}};
  for (const auto& c : cases) {
    CExfat reader;
    ASSERT_EQ(reader.OpenVolume(c.Image), 1);
    EXPECT_EQ(reader.ReadBootSector(), c.Expected) << c.Image;
  }
}

TEST_F(Exfat, HostileChainsAndChecksumsStayBounded) {
  REQUIRE_EXFAT_FIXTURES();
  CTempDir dir;
  const fs::path image = dir.Path / "hostile.img";
  fs::copy_file(ExfatFixtureDir() / "exfat.img", image);
  // The probe reads the layout before the damage is done, to learn where the FAT and the root
  // folder's entry lie.
  CExfat probe;
  ASSERT_EQ(probe.OpenVolume(image), 1);
  ASSERT_EQ(probe.ReadBootSector(), 1);
  const uint64_t fatBytes = probe.FatSector * 512;
  const uint32_t root = probe.RootId();
  // The root folder's FAT entry points back at itself: read once.
  std::vector<uint8_t> loop(4);
  // A FAT entry holds the number of the next cluster, four bytes with the lowest first. Writing
  // the root's own number makes a chain that never ends.
  PutLe(loop.data(), root, 4);
  PatchFile(image, fatBytes + 4ull * root, loop);
  // A name unit of IMG_0002.JPG's set changed: its checksum fails and it is left out.
  const auto bytes = ReadFile(image);
  const std::string text(bytes.begin(), bytes.end());
  // The name is stored as 16-bit units, low byte first. The explicit length of 16 keeps the zero
  // bytes, and the digits are written as \x30 because a 0 right after \0 would become part of that
  // escape.
  const std::string name("I\0M\0G\0_\0\x30\0\x30\0\x30\0\x32\0", 16);
  const size_t at = text.find(name);
  ASSERT_NE(at, std::string::npos);
  PatchFile(image, at, {'J'});

  auto reader = Open(image);
  ASSERT_NE(reader, nullptr);
  Scan(*reader, ERecoveryMode::Deleted);
  EXPECT_EQ(FindPath("DCIM/100CANON/IMG_0002.JPG"), nullptr);
  EXPECT_EQ(FindPath("DCIM/100CANON/JMG_0002.JPG"), nullptr);
  EXPECT_NE(FindPath("Old/lost.jpg"), nullptr);
  EXPECT_NE(FindPath("DCIM/100CANON/frag.jpg"), nullptr);
}

// The session is saved as "card" and opened as "card.srs". Recovering from it has to give the same
// files, byte for byte, as the scan that wrote it.
TEST_F(Exfat, SessionOfADeletedScanReopensAndSavesTheSameFiles) {
  REQUIRE_EXFAT_FIXTURES();
  CTempDir dir;
  const fs::path image = ExfatFixtureDir() / "exfat.img";
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  const auto scan =
      RunCli("recover --mode deleted --source " + Quoted(image) + " --types photo --output " +
             Quoted(dir.Path / "scanned") + " --save-session " + Quoted(dir.Path / "card") + log);
  ASSERT_EQ(scan.Status, 0) << scan.Output;
  const auto again = RunCli("session recover " + Quoted(dir.Path / "card.srs") + " --output " +
                            Quoted(dir.Path / "reopened") + log);
  ASSERT_EQ(again.Status, 0) << again.Output;
  const auto scanned = SavedFiles(dir.Path / "scanned");
  const auto reopened = SavedFiles(dir.Path / "reopened");
  ASSERT_EQ(scanned.size(), 6u);
  // Equal counts are required before the loop, which uses one index for both lists.
  ASSERT_EQ(scanned.size(), reopened.size());
  for (size_t i = 0; i < scanned.size(); ++i) {
    EXPECT_EQ(scanned[i].filename(), reopened[i].filename());
    EXPECT_TRUE(ReadFileText(dir.Path / "scanned" / scanned[i]) ==
                ReadFileText(dir.Path / "reopened" / reopened[i]))
        << scanned[i];
  }
}

TEST(ExfatEntryParser, SetsRunAcrossFeedsAndBrokenSetsAreDropped) {
  // A deleted set (File, Stream, one Name) for "a.jpg", its checksum made here.
  std::array<uint8_t, 96> set{};
  // Clearing the top bit of an entry's type marks it as deleted: File 0x85 becomes 0x05, Stream
  // 0xC0 becomes 0x40 and Name 0xC1 becomes 0x41.
  set[0] = 0x05;
  // Two entries follow the File entry: one Stream and one Name.
  set[1] = 2;
  set[32] = 0x40;
  set[32 + 3] = 5;
  set[32 + 20] = 9;  // first cluster
  set[32 + 24] = 100;
  set[64] = 0x41;
  const char16_t name[] = u"a.jpg";
  // Only low bytes are written; the high byte of each 16-bit unit is already zero, which is right
  // for ASCII.
  for (int i = 0; i < 5; ++i)
    set[64 + 2 + 2 * i] = static_cast<uint8_t>(name[i]);
  uint16_t sum = 0;
  // The sum is rotated right by one bit before each byte is added. Bytes 2 and 3 hold the checksum
  // itself and are skipped. Each type byte gets its top bit back, because the checksum dates from
  // before the deletion. The first two steps give 0x85, then 0x8000 + 0x42 + 2 = 0x8044.
  for (size_t i = 0; i < set.size(); ++i)
    if (i != 2 && i != 3)
      sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) +
                                  (i % 32 == 0 ? set[i] | 0x80 : set[i]));
  PutLe(&set[2], sum, 2);

  std::vector<SExfatEntrySet> found;
  auto collect = [&found](const SExfatEntrySet& s) { found.push_back(s); };
  CExfatEntryParser parser;
  // The first feed ends after the Stream entry, so the parser has to keep the unfinished set until
  // the Name arrives with the next feed.
  parser.Feed(CByteReader(set.data(), 64), collect);  // the set's end is in the next cluster
  parser.Feed(CByteReader(set.data() + 64, 32), collect);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].InUse);
  EXPECT_EQ(found[0].Name, u"a.jpg");
  EXPECT_EQ(found[0].FirstCluster, 9u);
  EXPECT_EQ(found[0].DataLength, 100u);

  auto broken = set;
  broken[64 + 2] = 'b';  // checksum fails
  CExfatEntryParser second;
  second.Feed(CByteReader(broken), collect);
  EXPECT_EQ(second.BadChecksums, 1u);
  broken = set;
  // The checksum puts the top bit back, so 0x40 and 0xC0 add the same value and it still matches.
  // The set has to be refused for mixing present and deleted entries.
  broken[32] = 0xC0;  // a present stream under a deleted File entry
  second.Feed(CByteReader(broken), collect);
  // Still one, from the first parser: neither broken set reached the callback.
  EXPECT_EQ(found.size(), 1u);
}

TEST(ExfatTime, HundredthsAndUtcOffsetsAreDecoded) {
  // 10:20:30 on 2021-06-15, plus 1.5 s, written at UTC-04:00 and at UTC+05:45.
  const uint32_t stamp = (uint32_t{DosDate(2021, 6, 15)} << 16) | (10 << 11) | (20 << 5) | 15;
  // The top bit says the offset is valid, and the other seven are a signed count of quarter hours.
  // 0x70 is 112 - 128 = -16, so -240 minutes; 23 gives 345. Without the top bit the same 23 means
  // no known offset.
  const SExfatTime minus{stamp, 150, 0x80 | 0x70};  // -16 steps
  const SExfatTime plus{stamp, 0, 0x80 | 23};
  const SExfatTime unknown{stamp, 0, 23};
  EXPECT_EQ(minus.Date(), DosDate(2021, 6, 15));
  // The stamp stores seconds in steps of two, so 15 means 30. The 150 hundredths add 1.5 seconds,
  // and the result keeps whole seconds only: 31.
  EXPECT_EQ(minus.SecondOfDay(), 10u * 3600 + 20 * 60 + 31);
  EXPECT_EQ(minus.OffsetMinutes(), -240);
  EXPECT_EQ(plus.OffsetMinutes(), 345);
  EXPECT_EQ(unknown.OffsetMinutes(), std::nullopt);
}

}  // namespace
}  // namespace ornavel::test
