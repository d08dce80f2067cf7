// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "fs/FatVolume.h"
#include "fs/VolumeScan.h"
#include "save/SafeName.h"
#include "tests/FatFixtures.h"
#include "tests/VolumeTestSupport.h"

namespace ornavel::test {
namespace {

// The range constructor takes the length from the iterators, so zero bytes inside a file survive
// and the result can be compared with what ExtractedBytes and RunCommand return.
std::string AsText(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The probed file system name selects the reader, and null comes back when no reader fits, the
// image does not open or the boot sector is refused. A reader that is returned has its boot sector
// read already, so callers can scan or use its layout fields at once.
std::unique_ptr<CFatVolume> OpenFat(const fs::path& image) {
  auto reader = MakeReader(VolumeFileSystemName(image));
  if (!reader || reader->OpenVolume(image) != 1 || reader->ReadBootSector() != 1) return nullptr;
  // The cast is unchecked: the image has to be one for which MakeReader yields a CFatVolume.
  // Ownership passes from the old pointer to the new one without a gap that could fail.
  return std::unique_ptr<CFatVolume>(static_cast<CFatVolume*>(reader.release()));
}

// A file counts when it has at least one bit of flag set. A flag of 0 therefore matches nothing,
// and deleted files, whose Flags are 0, cannot be counted this way.
uint64_t CountFiles(CNode* root, uint16_t flag) {
  uint64_t count = 0;
  ForEachBelow(root, [&](CNode* node) { count += !node->IsFolder() && (node->Flags & flag); });
  return count;
}

class FatVolume : public CVolumeTest {};

// --- boot sectors -------------------------------------------------------------------------------

TEST_F(FatVolume, BootSectorChecksTakeSmallFat16AndRefuseFat32WithAnotherRootCluster) {
  REQUIRE_FAT_FIXTURES();
  CTempDir dir;
  const fs::path small = dir.Path / "small16.img";
  // mkfs.fat takes the size in units of 1,024 bytes, so 16384 makes a 16 MiB volume, and -F 16
  // fixes the FAT width instead of leaving the choice to the tool.
  ASSERT_EQ(std::system(("mkfs.fat -C -F 16 " + Quoted(small) + " 16384 >/dev/null").c_str()), 0);
  const fs::path rootBoth = dir.Path / "root3.img";
  const fs::path rootFirst = dir.Path / "root3-primary.img";
  fs::copy_file(FatFixtureDir() / "fat32.img", rootBoth);
  fs::copy_file(FatFixtureDir() / "fat32.img", rootFirst);
  // FAT32 keeps the root cluster as a little-endian 32-bit number at byte 44 of the boot sector,
  // so writing the low byte is enough to make it 3.
  PatchFile(rootBoth, 44, {3});
  PatchFile(rootBoth, 6 * 512 + 44, {3});
  PatchFile(rootFirst, 44, {3});  // the backup copy at sector 6 is still sound

  struct SCase {
    fs::path Image;
    std::string FileSystem;
    int Expected;
  } cases[] = {
      {FatFixtureDir() / "fat16.img", "FAT16", 1},
      {small, "FAT16", 1},
      {FatFixtureDir() / "fat32.img", "FAT32", 1},
      {rootBoth, "FAT32", 0},
      {rootFirst, "FAT32", 1},
  };
  // The steps of OpenFat are spelled out because it returns null for each kind of failure. Here
  // opening has to succeed, so a 0 can only come from the boot sector check.
  for (const SCase& c : cases) {
    auto reader = MakeReader(c.FileSystem);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->OpenVolume(c.Image), 1);
    EXPECT_EQ(reader->ReadBootSector(), c.Expected) << c.Image.filename();
    reader->Close();
  }
}

TEST_F(FatVolume, ReaderIsChosenByFileSystemName) {
  REQUIRE_FAT_FIXTURES();
  EXPECT_EQ(VolumeFileSystemName(FatFixtureDir() / "fat16.img"), "FAT16");
  EXPECT_EQ(VolumeFileSystemName(FatFixtureDir() / "fat32.img"), "FAT32");
  EXPECT_EQ(MakeReader("FAT16")->FsKind, kFsFat16);
  EXPECT_EQ(MakeReader("FAT32")->FsKind, kFsFat32);
  for (const char* other : {"FAT", "exfat", "fat", "ntfs", "EXT4", ""})
    EXPECT_EQ(MakeReader(other), nullptr) << other;
}

// --- quick scan against The Sleuth Kit ----------------------------------------------------------

// "DCIM/100CANON/_MG_0002.JPG" as fls prints it → our spelling, compared without case: a deleted
// short name's lost first character reads "X" here and "_" there.
std::string Normalised(std::string path, bool fromFls) {
  for (size_t i = 0; i < path.size(); ++i) {
    // Only an underscore that starts a path component is replaced: "DCIM/100CANON/_MG_0002.JPG"
    // ends as "dcim/100canon/xmg_0002.jpg", with the second underscore kept. A name that really
    // begins with an underscore is changed too, on the fls side only.
    if (fromFls && path[i] == '_' && (i == 0 || path[i - 1] == '/')) path[i] = 'x';
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which the bytes of UTF-8 names have where char is signed.
    path[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
  }
  return path;
}

TEST_F(FatVolume, RecoverDeletedListsAndCopiesWhatSleuthKitFinds) {
  REQUIRE_FAT_FIXTURES();
  REQUIRE_TOOLS("The Sleuth Kit is what the listing is compared with", "fls", "icat");
  for (const char* name : {"fat16.img", "fat32.img"}) {
    const fs::path image = FatFixtureDir() / name;
    auto reader = OpenFat(image);
    ASSERT_TRUE(reader) << name;
    reader->AddExtension("jpg");
    reader->AddExtension("JPG");
    CReaderScan(*reader).Run(ERecoveryMode::Deleted, Tree, Sink, Gate);
    ASSERT_TRUE(Root());

    // Both maps are keyed by the normalised path, so they are sorted alike and their key lists can
    // be compared directly. Two files whose paths normalise to the same text would share one
    // entry.
    std::map<std::string, const CNode*> ours;
    ForEachBelow(Root(), [&](CNode* node) {
      if (node->IsFolder()) return;
      EXPECT_EQ(node->Flags, 0) << PathOf(node);  // deleted files only, also in a deleted folder
      ours[Normalised(PathOf(node), false)] = node;
    });
    std::map<std::string, std::string> theirs;  // path → inode
    // fls goes through folders recursively (-r), lists deleted entries (-d) that are files (-F)
    // and prints full paths (-p). A line looks like "r/r * 1234:", a tab, then the path.
    std::istringstream lines(RunCommand("fls -r -d -p -F " + Quoted(image)));
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      const size_t colon = line.rfind(':', tab);
      if (tab == std::string::npos || colon == std::string::npos) continue;
      const std::string path = line.substr(tab + 1);
      const std::string lower = Normalised(path, true);
      if (lower.size() < 4 || lower.substr(lower.size() - 4) != ".jpg") continue;
      // The inode is the text between the last space before the colon and the colon itself: "r/r *
      // 1234:" gives "1234", which icat takes as it stands.
      theirs[lower] = line.substr(line.rfind(' ', colon) + 1, colon - line.rfind(' ', colon) - 1);
    }
    // The fixed count keeps the comparison from passing on two empty lists, as it would if fls
    // failed and nothing was found on our side either.
    ASSERT_EQ(theirs.size(), 4u) << name;
    std::vector<std::string> ourPaths, theirPaths;
    for (auto& [path, node] : ours)
      ourPaths.push_back(path);
    for (auto& [path, inode] : theirs)
      theirPaths.push_back(path);
    EXPECT_EQ(ourPaths, theirPaths) << name;

    for (auto& [path, inode] : theirs) {
      // A path missing from our map has been reported by the list comparison already. Without the
      // skip, operator[] would insert a null node and hand it to ExtractedBytes.
      if (!ours.contains(path)) continue;
      const std::string bytes = RunCommand("icat " + Quoted(image) + " " + inode);
      EXPECT_EQ(ExtractedBytes(*reader, ours[path]), bytes) << name << " " << path;
    }
    reader->Close();
    // The tree is shared by both passes of the loop, so it is emptied before the next image is
    // scanned.
    Tree.Reset();
  }
}

// The scan run leaves filtered files out as entries are read; the tree must come out as if the
// filters had run after a full scan.
TEST_F(FatVolume, FilteringWhileScanningGivesTheTreeOfTheFiltersAfterTheScan) {
  REQUIRE_FAT_FIXTURES();
  // Runs one scan and returns the paths of the files that remain. The same filters run afterwards
  // whether early is set or not, so FilterWhileScanning is the only difference between the two
  // results compared.
  auto files = [this](bool early, ERecoveryMode mode) {
    auto reader = OpenFat(FatFixtureDir() / "fat32.img");
    EXPECT_TRUE(reader);
    // ASSERT macros return without a value and cannot be used in a lambda that returns a set,
    // hence the EXPECT followed by an explicit return.
    if (!reader) return std::set<std::string>{};
    reader->AddExtension("JPG");
    reader->FilterWhileScanning = early;
    CRecordingSink sink;
    // The gate belongs to the fixture and serves all four runs, so each one starts by setting it
    // to run.
    Gate.KeepRunning = 1;
    if (mode == ERecoveryMode::Deleted) {
      reader->QuickScan(Tree, sink, Gate);
      if (early) {
        EXPECT_EQ(CountFiles(Root(), kNodeLive), 0u);  // none kept, even unfiltered
      }
      reader->DropPresentAndUnselected(Root());
    } else {
      reader->AdvancedScan(Tree, sink, Gate);
    }
    reader->DropUnselected(Root());
    reader->PruneEmptyFolders(Root());
    std::set<std::string> paths;
    ForEachBelow(Root(), [&](CNode* node) {
      // The suffix makes the state part of the comparison: a file that is live in one tree and
      // deleted in the other gives two different strings.
      if (!node->IsFolder()) paths.insert(PathOf(node) + (node->Flags & kNodeLive ? " live" : ""));
    });
    Tree.Reset();
    return paths;
  };
  for (ERecoveryMode mode : {ERecoveryMode::Deleted, ERecoveryMode::Formatted}) {
    const auto late = files(false, mode);
    // Equality alone would also hold for two empty sets, so the late run has to have found
    // something.
    EXPECT_FALSE(late.empty()) << static_cast<int>(mode);
    EXPECT_EQ(files(true, mode), late) << static_cast<int>(mode);
  }
}

TEST_F(FatVolume, QuickScanReadsLongNonAsciiNamesAndFragmentedChains) {
  REQUIRE_FAT_FIXTURES();
  for (const char* name : {"fat16.img", "fat32.img"}) {
    Gate.KeepRunning = 1;
    const fs::path image = FatFixtureDir() / name;
    auto reader = OpenFat(image);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->QuickScan(Tree, Sink, Gate), 1);
    const CNode* unicode = FindPath("DCIM/Ünïcödé façade.jpg");
    ASSERT_TRUE(unicode) << name;
    EXPECT_EQ(unicode->Flags, kNodeLive);
    EXPECT_EQ(ExtractedBytes(*reader, unicode), AsText(Fixture("jpeg/baseline.jpg")));

    // Without a long name the short name stands as stored: its lower-case flags are not applied.
    const CNode* frag = FindPath("DCIM/100CANON/FRAG.JPG");
    ASSERT_TRUE(frag) << name;
    const auto chain = reader->BuildChain(frag->FsId);
    // A chain is fragmented as soon as one cluster is not its predecessor plus one: 5, 6, 7 has no
    // gap, 5, 6, 9 has one. Without a gap, the byte comparison below would pass even for a reader
    // that ignored the FAT and read straight on.
    bool gap = false;
    for (size_t i = 1; i < chain.size(); ++i)
      gap |= chain[i] != chain[i - 1] + 1;
    EXPECT_TRUE(gap) << "frag.jpg should be fragmented in " << name;
    CTempDir dir;
    // mcopy reads the same file independently and supplies the reference bytes. It finds the
    // lower-case name although the entry is stored in capitals, since FAT names are matched
    // without regard to case.
    ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + Quoted(image) +
                           " ::/DCIM/100CANON/frag.jpg " + Quoted(dir.Path / "frag.jpg"))
                              .c_str()),
              0);
    EXPECT_EQ(ExtractedBytes(*reader, frag), AsText(ReadFile(dir.Path / "frag.jpg")));

    const CNode* old = FindPath("Old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->Flags, kNodeFolder);  // a deleted folder
    reader->Close();
    Tree.Reset();
  }
}

// --- advanced scan ------------------------------------------------------------------------------

TEST_F(FatVolume, AdvancedScanAfterQuickFormatFindsFoldersByTheirClusters) {
  REQUIRE_FAT_FIXTURES();
  uint32_t dcim = 0;
  {
    // The intact image is scanned first to learn which cluster DCIM starts at. That number is
    // valid for the formatted image only because both share one cluster layout.
    auto before = OpenFat(FatFixtureDir() / "fat32.img");
    ASSERT_TRUE(before);
    before->QuickScan(Tree, Sink, Gate);
    ASSERT_TRUE(FindPath("DCIM"));
    dcim = FindPath("DCIM")->FsId;
    before->Close();
  }
  auto reader = OpenFat(FatFixtureDir() / "fat32-formatted.img");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->AdvancedScan(Tree, Sink, Gate), 1);
  // The name DCIM stood in the root directory, which the format emptied, so only the cluster
  // number is left to name it. The name 100CANON stands in DCIM's own clusters and is still
  // readable there.
  const CNode* top = FindPath("#" + std::to_string(dcim));
  ASSERT_TRUE(top) << "the former top-level folder DCIM, named by its cluster";
  EXPECT_EQ(top->Parent, Root());
  const CNode* canon = FindPath("#" + std::to_string(dcim) + "/100CANON");
  ASSERT_TRUE(canon) << "its subfolder keeps its name";
  EXPECT_TRUE(FindPath("#" + std::to_string(dcim) + "/100CANON/FRAG.JPG"));
  EXPECT_TRUE(FindPath("#" + std::to_string(dcim) + "/Ünïcödé façade.jpg"));

  // Progress goes to the page once per whole percent, not once per cluster searched.
  const auto progress = Sink.Of<SScanProgress>();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().Done, 3u);  // the FAT32 root cluster is not searched
  EXPECT_EQ(progress.front().Total, reader->HighestCluster);
  // The division is in whole numbers: with a total of 1,000, a Done of 990 to 999 gives 99 and
  // only 1,000 would give 100. One message for each value from 0 to 99 makes at most 100, and the
  // last one has to fall in the final percent.
  EXPECT_LE(progress.size(), 100u);
  EXPECT_EQ(progress.back().Done * 100 / progress.back().Total, 99u);
  reader->Close();
}

TEST_F(FatVolume, AdvancedScanOfAnIntactVolumeNamesEveryFolder) {
  REQUIRE_FAT_FIXTURES();
  auto reader = OpenFat(FatFixtureDir() / "fat16.img");
  ASSERT_TRUE(reader);
  reader->AdvancedScan(Tree, Sink, Gate);
  for (const char* path : {"DCIM", "DCIM/100CANON", "Music", "Old"})
    EXPECT_TRUE(FindPath(path)) << path;
  EXPECT_EQ(FindPath("DCIM")->Flags, kNodeLive | kNodeFolder);
  EXPECT_EQ(FindPath("Old")->Flags, kNodeFolder);
  EXPECT_TRUE(FindPath("Music/SONG.MP3"));
  ASSERT_TRUE(FindPath("Lost"));
  EXPECT_EQ(FindPath("Lost")->FirstChild, nullptr);  // every folder found its parent
  reader->Close();
}

// 100,000 folders nested in one another: both modes build the chain and list it, without running
// out of stack, with output that grows with the number of lines (indentation stops growing) and
// in time that grows with the folders (bench/ has the figure).
TEST_F(FatVolume, BothModesListAVolumeOfDeeplyNestedFolders) {
  if (!HaveTool("mkfs.fat") || !HaveTool("python3")) FAIL() << "dosfstools and python3 are needed";
  CTempDir dir;
  const fs::path image = dir.Path / "deep.img";
  ASSERT_EQ(std::system(("bash " + Quoted(SourceDir() / "tools" / "make-deep-fat.sh") + " " +
                         Quoted(image) + " 100000")
                            .c_str()),
            0);
  for (const char* mode : {"deleted", "formatted"}) {
    const fs::path listing = dir.Path / (std::string(mode) + ".txt");
    // The program runs as its own process, so running out of stack shows as a nonzero status
    // instead of ending the tests. Error output joins the listing, and input from /dev/null keeps
    // a prompt from waiting.
    const int status = std::system((std::string(ORNAVEL_CLI) + " recover --mode " + mode +
                                    " --list --types jpg --source " + Quoted(image) + " > " +
                                    Quoted(listing) + " 2>&1 </dev/null")
                                       .c_str());
    EXPECT_EQ(status, 0) << mode;
    const std::string text = AsText(ReadFile(listing));
    EXPECT_NE(text.find("[level 100001] XEEP.JPG"), std::string::npos) << mode;
    // The limit allows about 200 bytes for each of 100,001 levels. Indentation growing by a single
    // space per level would alone add up to some 5,000,000,000 bytes.
    EXPECT_LT(text.size(), 20'000'000u) << mode;
  }
}

// A FAT32 volume of 4,096-byte sectors in an image file (which opens as 512-byte sectors), and
// FAT32 volumes whose first boot sector is damaged: the probe and the reader find the copy.
TEST_F(FatVolume, VolumesAreReadInTheirOwnSectorSizeAndThroughTheBootSectorCopy) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) FAIL() << "dosfstools and mtools are needed";
  CTempDir dir;
  const fs::path photo = SourceDir() / "tests" / "fixtures" / "jpeg" / "baseline.jpg";
  struct SCase {
    uint32_t SectorBytes;
    bool PrimaryGone;
    bool CopyGone;
  };
  // The first element has to name SCase because the list's element type is deduced from it; the
  // bare braces after it cannot supply one.
  for (const SCase c :
       {SCase{4096, false, false}, {512, true, false}, {4096, true, false}, {512, true, true}}) {
    const std::string label = std::to_string(c.SectorBytes) +
                              (c.PrimaryGone ? " primary gone" : "") +
                              (c.CopyGone ? " copy gone" : "");
    const fs::path image = dir.Path / "volume.img";
    // mkfs.fat -C refuses to write over an existing file, so the image of the previous case has to
    // go first. Removing a file that is not there is no error.
    fs::remove(image);
    const std::string env = "MTOOLS_SKIP_CHECK=1 ";
    // At 4,096 bytes per cluster, 300,000 KiB gives about 75,000 clusters, which is still above
    // the 65,525 that FAT32 needs. The && links make a failure at any step show in the exit
    // status. Deleting the file leaves its data in place and costs its name the first letter, so
    // it is looked up as XONE.JPG.
    const std::string script = "mkfs.fat -C -F 32 -S " + std::to_string(c.SectorBytes) + " -s 1 " +
                               Quoted(image) + " 300000 >/dev/null && " + env + "mmd -i " +
                               Quoted(image) + " ::/DCIM && " + env + "mcopy -i " + Quoted(image) +
                               " " + Quoted(photo) + " ::/DCIM/gone.jpg && " + env + "mdel -i " +
                               Quoted(image) + " ::/DCIM/gone.jpg";
    ASSERT_EQ(std::system(script.c_str()), 0) << label;
    const std::vector<uint8_t> zeros(512, 0);
    if (c.PrimaryGone) PatchFile(image, 0, zeros);
    // The copy sits at sector 6 counted in the volume's own sectors: byte 3,072 for 512-byte
    // sectors and byte 24,576 for 4,096-byte ones. With the primary wiped, the sector size cannot
    // be read from it, so the copy has to be found at either place.
    if (c.CopyGone) PatchFile(image, 6ull * c.SectorBytes, zeros);
    EXPECT_EQ(VolumeFileSystemName(image), c.CopyGone ? "" : "FAT32") << label;
    if (c.CopyGone) continue;
    auto reader = OpenFat(image);
    ASSERT_TRUE(reader) << label;
    EXPECT_EQ(reader->Volume().BytesPerSector, c.SectorBytes) << label;
    for (const ERecoveryMode mode : {ERecoveryMode::Deleted, ERecoveryMode::Formatted}) {
      mode == ERecoveryMode::Deleted ? reader->QuickScan(Tree, Sink, Gate)
                                     : reader->AdvancedScan(Tree, Sink, Gate);
      const CNode* gone = FindPath("DCIM/XONE.JPG");
      EXPECT_TRUE(gone) << label;
      // An EXPECT with this check, rather than an ASSERT, lets the other mode and the later cases
      // run when the file is missing from one scan.
      if (gone) {
        EXPECT_EQ(ExtractedBytes(*reader, gone), AsText(ReadFile(photo))) << label;
      }
    }
    reader->Close();
  }
}

// --- directory entries --------------------------------------------------------------------------

std::vector<uint8_t> ShortEntry(const char (&name)[12], uint8_t attributes, uint32_t cluster,
                                uint32_t size = 100, uint16_t created = 0x5A21) {
  std::vector<uint8_t> e(32, 0);
  // Taking the name as an array of 12 makes the compiler insist on exactly 11 characters, padding
  // included. The terminator is not copied, since byte 11 holds the attributes.
  std::copy(name, name + 11, e.begin());
  e[11] = attributes;
  e[16] = created & 0xFF;
  e[17] = created >> 8;
  // The first cluster is stored in two halves, the high one at bytes 20 and 21 and the low one at
  // 26 and 27. Cluster 1001 (0x3E9) puts 0xE9 in byte 26, 0x03 in byte 27 and zeros in the other
  // two.
  e[20] = (cluster >> 16) & 0xFF;
  e[21] = cluster >> 24;
  e[26] = cluster & 0xFF;
  e[27] = (cluster >> 8) & 0xFF;
  for (int i = 0; i < 4; ++i)
    e[28 + i] = (size >> (8 * i)) & 0xFF;
  return e;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> entries, size_t length) {
  std::vector<uint8_t> buffer;
  for (const auto& e : entries)
    buffer.insert(buffer.end(), e.begin(), e.end());
  // The zeros after the last entry double as the end marker, since a first name byte of 0 ends a
  // directory. The entries must fit in length, because resize would also cut them: 512 bytes hold
  // 16.
  buffer.resize(length, 0);
  return buffer;
}

template <typename Reader>
std::unique_ptr<Reader> LaidOut() {
  // No image is opened: ParseEntries gets its bytes from the caller, and these two values are the
  // layout it is given. A highest cluster of 1000 puts an entry at 1001 outside the volume.
  auto reader = std::make_unique<Reader>();
  reader->SectorsPerCluster = 1;
  reader->HighestCluster = 1000;
  return reader;
}

// Each call puts a new node at the root of the tree, so the reference from an earlier call must
// not be used after the next one.
CNode& NewFolder(CFoundTree& tree, uint32_t id, uint16_t flags) {
  tree.Reset(new CNode);
  tree.Root()->FsId = id;
  tree.Root()->Flags = flags;
  return *tree.Root();
}

TEST_F(FatVolume, ShortNamesOfDeletedEntriesAndClustersThatAreNeverListed) {
  auto fat32 = LaidOut<CFAT32>();
  CNode& folder = NewFolder(Tree, 2, kNodeLive | kNodeFolder);
  auto deleted = ShortEntry("PHOTO   JPG", 0x20, 40);
  deleted[0] = 0xE5;
  // Of the seven entries two are expected to be listed. The volume label is not a file, cluster 2
  // is the FAT32 root itself, cluster 0 holds no data, 1001 lies past the highest cluster, and
  // AFTEREND stands behind the end marker set in slot 6, at byte 192.
  const auto buffer =
      Join({ShortEntry("VOLUME     ", 0x08, 0), deleted, ShortEntry("ROOTCLUSJPG", 0x20, 2),
            ShortEntry("ZERO    JPG", 0x20, 0), ShortEntry("FARAWAY JPG", 0x20, 1001),
            ShortEntry("KEPT    JPG", 0x20, 41), ShortEntry("AFTEREND   ", 0x20, 42)},
           512);
  auto ended = buffer;
  ended[6 * 32] = 0;  // the end marker before AFTEREND
  EXPECT_EQ(fat32->ParseEntries(ended.data(), 512, &folder, ERecoveryMode::Deleted), 1);
  std::vector<std::pair<std::string, uint16_t>> listed;
  for (CNode* n = folder.FirstChild; n; n = n->Next)
    listed.emplace_back(n->Name, n->Flags);
  // Children come out in reverse order of insertion, so KEPT precedes the photo although its entry
  // stands later in the buffer. The lost first letter of PHOTO is read as X.
  const std::vector<std::pair<std::string, uint16_t>> expected = {{"KEPT.JPG", 1},
                                                                  {"XHOTO.JPG", 0}};
  EXPECT_EQ(listed, expected);

  // On FAT16 the root is 1, so cluster 2 is an ordinary file.
  auto fat16 = LaidOut<CFAT16>();
  // This root is not part of the fixture's tree, so the test has to release it, together with the
  // child that ParseEntries adds.
  CNode* root16 = new CNode;
  root16->FsId = 1;
  root16->Flags = 3;
  const auto two = Join({ShortEntry("TWO     JPG", 0x20, 2)}, 64);
  fat16->ParseEntries(two.data(), 64, root16, ERecoveryMode::Deleted);
  ASSERT_TRUE(root16->FirstChild);
  EXPECT_EQ(root16->FirstChild->Name, "TWO.JPG");
  ReleaseSubtree(root16);
}

// Names written by mtools into a folder of 512-byte clusters: each takes two long-name entries
// and a short one, so some start in one cluster and end in the next, and each has a space as the
// 13th character, the last of its first piece.
TEST_F(FatVolume, LongNamesKeepTheirSpacesAndStayWholeAcrossClusters) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) FAIL() << "dosfstools and mtools are needed";
  CTempDir dir;
  const fs::path image = dir.Path / "names.img";
  const std::string env = "MTOOLS_SKIP_CHECK=1 ";
  // One sector per cluster makes 40,960 KiB come to nearly 81,920 clusters, enough for FAT32, and
  // gives the folder only 16 entry slots per cluster.
  std::string script = "mkfs.fat -C -F 32 -s 1 " + Quoted(image) + " 40960 >/dev/null && " + env +
                       "mmd -i " + Quoted(image) + " ::/Names";
  std::set<std::string> names;
  for (int i = 0; i < 12; ++i) {
    // A name has 33 characters, so its long form takes pieces of 13, 13 and 7 and, with the short
    // entry, four slots. After "." and ".." three names fill slots 2 to 13, and the fourth takes
    // 14 to 17, across the end of the 16-slot cluster.
    const std::string name = FormatText("photo number %02d for a picture.jpg", i);
    names.insert("Names/" + name);
    script += " && echo " + std::to_string(i) + " | " + env + "mcopy -i " + Quoted(image) + " - " +
              Quoted("::/Names/" + name);
  }
  ASSERT_EQ(std::system(script.c_str()), 0);
  auto reader = OpenFat(image);
  ASSERT_TRUE(reader);
  reader->QuickScan(Tree, Sink, Gate);
  std::set<std::string> listed;
  ForEachBelow(Root(), [&](CNode* node) {
    if (!node->IsFolder()) listed.insert(PathOf(node));
  });
  EXPECT_EQ(listed, names);
  reader->Close();
}

// Short names are bytes of code page 437, not of any 8-bit Unicode range.
TEST_F(FatVolume, ShortNamesAreDecodedThroughCodePage437) {
  auto fat32 = LaidOut<CFAT32>();
  struct SCase {
    const char Stored[12];
    const char* Expected;
  };
  // The literals are split after the escape because a hex escape takes in every hex digit that
  // follows: in "\x9ABER" the B and the E would become part of the number.
  const SCase cases[] = {
      {"CAF\x82"
       "    JPG",
       "CAFé.JPG"},
      {"\x9A"
       "BER    JPG",
       "ÜBER.JPG"},
      {"STRA\xE1"
       "E  JPG",
       "STRAßE.JPG"},
      {"\x05"
       "LAN    JPG",
       "σLAN.JPG"},  // 0x05 stands for a first byte 0xE5
  };
  uint32_t cluster = 60;
  for (const SCase& c : cases) {
    CNode& folder = NewFolder(Tree, 2, kNodeLive | kNodeFolder);
    const auto entries = Join({ShortEntry(c.Stored, 0x20, cluster++)}, 512);
    fat32->ParseEntries(entries.data(), 512, &folder, ERecoveryMode::Deleted);
    ASSERT_TRUE(folder.FirstChild) << c.Expected;
    EXPECT_EQ(folder.FirstChild->Name, c.Expected);
  }
}

TEST_F(FatVolume, EntriesOfADeletedFolderAreDeletedAndQuickModeChecksTheDotEntries) {
  auto fat32 = LaidOut<CFAT32>();
  CNode& folder = NewFolder(Tree, 30, kNodeFolder);
  folder.ParentFsId = 2;
  folder.CreatedDate = 0x5A21;
  auto dot = ShortEntry(".          ", 0x10, 30, 0);
  // A folder that lies in the root has 0 as the cluster of its ".." entry, even on FAT32 where the
  // root is cluster 2. The check therefore has to accept 0 for a ParentFsId of 2.
  auto dotdot = ShortEntry("..         ", 0x10, 0, 0);
  const auto buffer = Join({dot, dotdot, ShortEntry("INSIDE  JPG", 0x20, 31)}, 512);
  EXPECT_EQ(fat32->ParseEntries(buffer.data(), 512, &folder, ERecoveryMode::Deleted), 1);
  ASSERT_TRUE(folder.FirstChild);
  EXPECT_EQ(folder.FirstChild->Flags, 0);  // not marked 0xE5, but its folder is deleted

  // Only the creation date differs from the folder above, so it alone makes the "." entry fail to
  // match. ParseEntries still returns 1: a reused cluster lists nothing and is not an error.
  CNode other;
  other.FsId = 30;
  other.ParentFsId = 2;
  other.CreatedDate = 0x1111;  // the clusters hold another folder now
  EXPECT_EQ(fat32->ParseEntries(buffer.data(), 512, &other, ERecoveryMode::Deleted), 1);
  EXPECT_EQ(other.FirstChild, nullptr);
}

// --- chains and copies --------------------------------------------------------------------------

class FatChains : public FatVolume {
 protected:
  void SetUp() override {
    FatVolume::SetUp();
    REQUIRE_FAT_FIXTURES();
    Image = Dir.Path / "chains.img";
    // The tests overwrite FAT entries and clusters, so they work on a copy and leave the shared
    // fixture as it was.
    fs::copy_file(FatFixtureDir() / "fat32.img", Image);
    auto probe = OpenFat(Image);
    ASSERT_TRUE(probe);
    FatStart = probe->FirstFatSector * 512;
    // AreaStart is a sector number, while FatStart is a byte offset. Cluster numbers begin at 2
    // and a cluster is one sector here, so cluster 5000 lies at sector AreaStart + 4998.
    AreaStart = probe->AreaStart;
    probe->Close();
  }
  void Patch(uint64_t offset, const std::vector<uint8_t>& bytes) {
    // Opening for both reading and writing keeps the rest of the image, where writing alone would
    // truncate it. The stream closes on return, so a reader opened afterwards sees the change.
    std::fstream file(Image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> ClusterBytes(uint32_t cluster) {
    std::vector<uint8_t> bytes(512);
    // The number is repeated in little-endian order: 5000 (0x1388) fills the cluster with 88 13 00
    // 00, 128 times over.
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(cluster >> (8 * (i % 4)));
    return bytes;
  }
  // Each cluster filled with its own number, so a copy shows which clusters it read.
  void Fill(uint32_t cluster) { Patch((AreaStart + cluster - 2) * 512, ClusterBytes(cluster)); }
  // A FAT32 entry takes four bytes, so the one for cluster 5000 is at FatStart + 20,000. Only the
  // FAT at FatStart is changed.
  void Link(uint32_t from, uint32_t to) {
    Patch(FatStart + from * 4, {static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8),
                                static_cast<uint8_t>(to >> 16), static_cast<uint8_t>(to >> 24)});
  }
  std::vector<uint8_t> Expected(std::initializer_list<uint32_t> clusters, size_t size) {
    std::vector<uint8_t> out;
    for (uint32_t c : clusters) {
      const auto bytes = ClusterBytes(c);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // Cuts the last cluster to the file's size. The clusters given must cover size, or resize
    // would fill the rest with zeros.
    out.resize(size);
    return out;
  }
  // Builds a file node by hand from a first cluster and a size, with no directory entry behind it.
  // The image is opened anew for each copy, so links patched since the last one are read.
  std::vector<uint8_t> Copy(uint32_t first, uint32_t size) {
    auto reader = OpenFat(Image);
    EXPECT_TRUE(reader);
    if (!reader) return {};
    CNode node;
    node.SetName("copy.bin");
    node.FsId = first;
    node.Size = size;
    const std::string bytes = ExtractedBytes(*reader, &node);
    reader->Close();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  CTempDir Dir;
  fs::path Image;
  uint64_t FatStart = 0;
  uint64_t AreaStart = 0;
};

TEST_F(FatChains, CopiesAlongTheChainOnlyWhenItFitsTheSize) {
  for (uint32_t c = 5000; c < 5020; ++c)
    Fill(c);
  // 5000, 5001, 5002, 5004, 5005: read as 5000–5002, then 5004–5005.
  Link(5000, 5001), Link(5001, 5002), Link(5002, 5004), Link(5004, 5005), Link(5005, 0x0FFFFFFF);
  EXPECT_EQ(Copy(5000, 5 * 512 - 100), Expected({5000, 5001, 5002, 5004, 5005}, 5 * 512 - 100));
  // A deleted file: its FAT entries are zero, so its clusters follow each other on disk.
  EXPECT_EQ(Copy(5010, 3 * 512 - 10), Expected({5010, 5011, 5012}, 3 * 512 - 10));
  // A chain a whole cluster longer than the size needs is not followed.
  Link(5014, 5017), Link(5017, 5019), Link(5019, 0x0FFFFFF8);
  // 700 bytes need two clusters but the chain has three, so the copy takes 5014 and the cluster
  // after it on disk, 5015, instead of 5017.
  EXPECT_EQ(Copy(5014, 700), Expected({5014, 5015}, 700));
}

TEST_F(FatChains, ChainsThatLoopEndAtTheRepeat) {
  for (uint32_t c = 6000; c < 6200; ++c)
    Fill(c);
  Link(6000, 6001), Link(6001, 6000);
  for (uint32_t c = 6100; c < 6199; ++c)
    Link(c, c + 1);
  // The loop leads back into the middle of the chain, not to its start, so comparing with the
  // first cluster alone would not end it. The 100 clusters from 6100 to 6199 are each listed once.
  Link(6199, 6150);
  auto reader = OpenFat(Image);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->BuildChain(6000), (std::vector<uint32_t>{6000, 6001}));
  EXPECT_EQ(reader->BuildChain(6100).size(), 100u);
  reader->Close();
  EXPECT_EQ(Copy(6000, 1000), Expected({6000, 6001}, 1000));
}

// --- the reader's shared tree work --------------------------------------------------------------

class CTreeReader : public CLogicalDisk {
 public:
  // The overrides below do nothing but report success, so the tree methods of CLogicalDisk can be
  // tested on hand-made nodes without a volume.
  CTreeReader() : CLogicalDisk(kFsFat32) {}
  int ReadBootSector() override { return 1; }
  int QuickScan(CFoundTree&, IMessageSink&, CRunGate&) override { return 1; }
  int AdvancedScan(CFoundTree&, IMessageSink&, CRunGate&) override { return 1; }
  bool CopyData(const CNode&, IByteSink&, CRunGate&) override { return true; }
  using CLogicalDisk::NewVolumeRoot;
};

// InsertChild puts the new node in front of its siblings, so Names lists the children in reverse
// order of the Add calls.
CNode* Add(CNode* folder, const std::string& name, uint16_t flags, uint32_t id = 0) {
  auto* node = new CNode;
  node->SetName(name);
  node->Flags = flags;
  node->FsId = id;
  folder->InsertChild(node);
  return node;
}

std::vector<std::string> Names(const CNode* folder) {
  std::vector<std::string> names;
  for (const CNode* n = folder->FirstChild; n; n = n->Next)
    names.push_back(n->Name);
  return names;
}

TEST_F(FatVolume, FiltersKeepChosenExtensionsInAnyCaseAndPruneEmptyFolders) {
  CTreeReader reader;
  reader.AddExtension("jpg");
  reader.AddExtension("JPG");
  CNode* root = reader.NewVolumeRoot(Tree, 2);
  CNode* folder = Add(root, "DCIM", 3, 10);
  Add(folder, "a.jpg", 0);
  Add(folder, "b.JPG", 0);
  Add(folder, "c.Jpg", 0);
  Add(folder, "IMG_0001", 0);
  Add(folder, "live.jpg", 1);
  CNode* empty = Add(root, "Empty", 3, 11);
  Add(empty, "notes.txt", 0);

  // The extension filter alone keeps live.jpg, and the next one removes it for being present.
  // Pruning has to come last, because Empty holds notes.txt until the filters have run.
  reader.DropUnselected(root);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"live.jpg", "c.Jpg", "b.JPG", "a.jpg"}));
  reader.DropPresentAndUnselected(root);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"c.Jpg", "b.JPG", "a.jpg"}));
  reader.PruneEmptyFolders(root);
  EXPECT_EQ(Names(root), (std::vector<std::string>{"DCIM"}));  // "Lost" went too
}

TEST_F(FatVolume, OrphansGoUnderLostInDescendingIdsAndPlaceholdersTakeTheirFolders) {
  CTreeReader reader;
  CNode* root = reader.NewVolumeRoot(Tree, 2);
  // Makes a deleted folder that belongs to no tree yet. Its name follows the pattern of a folder
  // known only by its cluster, such as "#41".
  auto folder = [](uint32_t id, uint32_t parent) {
    auto* node = new CNode;
    node->Flags = kNodeFolder;
    node->FsId = id;
    node->ParentFsId = parent;
    node->SetName(std::string(1, '#') += std::to_string(id));
    return node;
  };
  CNode* child = folder(41, 40);
  // The folder is entered under its own id first, then AttachToParent looks for its parent by
  // ParentFsId. Entered folders can thus be found by children that are attached later.
  reader.FindOrAddFolder(child);
  reader.AttachToParent(child);  // 40 is not known yet: a placeholder "#40"
  CNode* other = folder(13, 12);
  reader.FindOrAddFolder(other);
  reader.AttachToParent(other);
  EXPECT_EQ(child->Parent->Name, "#40");
  EXPECT_EQ(child->Parent->ParentFsId, kUnknownParent);

  reader.AttachOrphansToLost(0);
  const CNode* lost = root->FirstChild;
  ASSERT_EQ(lost->Name, "Lost");
  ASSERT_EQ(Names(lost), (std::vector<std::string>{"#40", "#12"}));
  // Offset falls along the list: #40 carries 1 and #12 carries 0, so the higher id has the higher
  // number.
  EXPECT_EQ(lost->FirstChild->Offset, 1);
  EXPECT_EQ(lost->FirstChild->Next->Offset, 0);
  EXPECT_EQ(lost->FirstChild->FirstChild, child);

  // A folder whose ".." names itself would be its own parent: it stays apart, under "Lost".
  CNode* self = folder(77, 77);
  reader.FindOrAddFolder(self);
  reader.AttachToParent(self);
  EXPECT_EQ(self->Parent, nullptr);
  EXPECT_EQ(self->ParentFsId, kUnknownParent);
  // The folder has no parent, so no tree releases it and the test deletes it itself. The map is
  // cleared first because it still refers to the node.
  reader.ClearFolderMap();
  delete self;
}

}  // namespace
}  // namespace ornavel::test
