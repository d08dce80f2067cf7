// SPDX-License-Identifier: GPL-3.0-or-later
// Saving over unreadable sectors. A FUSE file that fails reads on chosen sectors, under a loop
// device, is a disk with bad sectors: whatever is saved from it holds zeros for those sectors
// only, every other byte where it belongs, and the save names the item incomplete with the byte
// ranges of the zeros.

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

#include "fs/FatVolume.h"
#include "fs/NTFS.h"
#include "save/CarvedSave.h"
#include "save/VolumeSave.h"
#include "storage/ByteRanges.h"
#include "storage/StorageMedia.h"
#include "tests/CliSupport.h"
#include "tests/FaultySource.h"
#include "tests/VolumeTestSupport.h"
#include "tree/CarvedTree.h"
#include "tree/Selection.h"

namespace ornavel::test {
namespace {

constexpr uint64_t kSector = 512;

// A picture of seeded noise through libjpeg: nearly incompressible, so it spans many clusters.
std::vector<uint8_t> NoiseJpeg(int width, int height) {
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&encoder, &out, &size);
  encoder.image_width = static_cast<JDIMENSION>(width);
  encoder.image_height = static_cast<JDIMENSION>(height);
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 95, TRUE);
  jpeg_start_compress(&encoder, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  uint32_t x = 2463534242u;
  while (encoder.next_scanline < encoder.image_height) {
    for (uint8_t& byte : row) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      byte = static_cast<uint8_t>(x);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  std::vector<uint8_t> jpeg(out, out + size);
  jpeg_destroy_compress(&encoder);
  std::free(out);
  return jpeg;
}

// A read-only loop device over an image whose listed 512-byte sectors fail every read that
// touches them (tests/tools/badsectors, a FUSE file system of one file). Problem says why it could
// not be had; Path is empty then.
class CBadSectorDisk {
 public:
  CBadSectorDisk(const fs::path& image, const std::vector<uint64_t>& badSectors) {
    const std::string server = ORNAVEL_BADSECTORS;
    if (server.empty()) {
      Problem = "libfuse3-dev missing: the bad-sector file system was not built";
      return;
    }
    if (!fs::exists("/dev/fuse")) {
      Problem = "/dev/fuse missing: the bad-sector file cannot be mounted";
      return;
    }
    Mount = Dir.Path / "mnt";
    fs::create_directory(Mount);
    std::string command = Quoted(server) + " " + Quoted(image) + " " + Quoted(Mount);
    for (const uint64_t sector : badSectors)
      command += " " + std::to_string(sector);
    std::string output;
    if (RunCommand(command + " 2>&1", output) != 0) {
      Problem = "the bad-sector file could not be mounted: " + output;
      return;
    }
    Mounted = true;
    Loop = std::make_unique<CLoopDevice>(Mount / "disk");
    if (Loop->Path.empty()) LoopMissing = true;
  }
  ~CBadSectorDisk() {
    Loop.reset();  // detached before the file under it goes
    if (Mounted)
      std::system(("umount " + Quoted(Mount) + " || umount -l " + Quoted(Mount)).c_str());
  }
  std::string Path() const { return Loop ? Loop->Path : std::string(); }
  // The FUSE file itself: an image file with bad sectors.
  fs::path File() const { return Mount / "disk"; }

  std::string Problem;
  bool LoopMissing = false;

 private:
  CTempDir Dir;
  fs::path Mount;
  bool Mounted = false;
  std::unique_ptr<CLoopDevice> Loop;
};

#define REQUIRE_BAD_SECTOR_DISK(disk)                                \
  if (!(disk).Problem.empty()) ORNAVEL_SKIP_OR_FAIL((disk).Problem); \
  if ((disk).LoopMissing) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE()

// Where bytes lie in a volume image: the first sector-aligned place that holds them.
uint64_t SectorOf(const std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes) {
  for (uint64_t at = 0; at + kSector <= image.size(); at += kSector)
    if (std::equal(bytes.begin(), bytes.begin() + kSector, image.begin() + at)) return at / kSector;
  return UINT64_MAX;
}

// The sectors of a file (counted from its first) as sectors of the disk, the file's first at first.
std::vector<uint64_t> Shifted(const std::vector<uint64_t>& sectors, uint64_t first) {
  std::vector<uint64_t> shifted;
  for (const uint64_t sector : sectors)
    shifted.push_back(first + sector);
  return shifted;
}

// Compares a saved copy with the original: the bytes of the file's sectors listed (counted from
// its first sector) must be zeros, every other byte the original's.
void ExpectOnlySectorsZeroed(const std::vector<uint8_t>& saved,
                             const std::vector<uint8_t>& original,
                             const std::vector<uint64_t>& zeroedSectors) {
  ASSERT_EQ(saved.size(), original.size());
  std::vector<uint8_t> expected = original;
  for (const uint64_t sector : zeroedSectors) {
    const uint64_t from = sector * kSector;
    std::fill(
        expected.begin() + static_cast<std::ptrdiff_t>(from),
        expected.begin() + static_cast<std::ptrdiff_t>(std::min(from + kSector, expected.size())),
        0);
  }
  size_t wrong = 0;
  size_t firstWrong = SIZE_MAX;
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i] == expected[i]) continue;
    ++wrong;
    firstWrong = std::min(firstWrong, i);
  }
  EXPECT_EQ(wrong, 0u) << "bytes differ from the original, the first at " << firstWrong;
}

// The byte ranges of the sectors (counted from the file's first sector), neighbours joined, the
// last cut at the file's size.
CByteRanges RangesOf(const std::vector<uint64_t>& sectors, uint64_t size) {
  CByteRanges ranges;
  for (const uint64_t sector : sectors)
    ranges.Add(sector * kSector, std::min(kSector, size - sector * kSector));
  return ranges;
}

// A volume made by the real tools holding one JPEG that was written and then deleted.
struct SVolume {
  const char* Name;
  const char* Tools[3];
  const char* Reader;
  // The shell commands that make VOLUME (a path) from JPEG, deleting the file again.
  const char* Make;
};

const SVolume kVolumes[] = {
    {"FAT32",
     {"mkfs.fat", "mcopy", "mdel"},
     "FAT32",
     "mkfs.fat -C -F 32 -s 1 -n BADSECT \"$VOLUME\" 33800 >/dev/null && "
     "MTOOLS_SKIP_CHECK=1 mcopy -i \"$VOLUME\" \"$JPEG\" ::/photo.jpg && "
     "MTOOLS_SKIP_CHECK=1 mdel -i \"$VOLUME\" ::/photo.jpg"},
    {"NTFS",
     {"mkntfs", "ntfs-3g", "umount"},
     "NTFS",
     "truncate -s 24M \"$VOLUME\" && mkntfs -F -Q -q -s 512 -c 4096 \"$VOLUME\" && "
     "mkdir \"$VOLUME.mnt\" && ntfs-3g \"$VOLUME\" \"$VOLUME.mnt\" && "
     "cp \"$JPEG\" \"$VOLUME.mnt/photo.jpg\" && sync && rm \"$VOLUME.mnt/photo.jpg\" && "
     "umount \"$VOLUME.mnt\""},
    {"exFAT",
     {"mkfs.exfat", "mount.exfat-fuse", "losetup"},
     "exFAT",
     // exfat-fuse mounts block devices only.
     "truncate -s 24M \"$VOLUME\" && mkfs.exfat -c 4K \"$VOLUME\" >/dev/null && "
     "mkdir \"$VOLUME.mnt\" && LOOP=$(losetup -f --show \"$VOLUME\") && "
     "{ mount.exfat-fuse \"$LOOP\" \"$VOLUME.mnt\" >/dev/null && "
     "cp \"$JPEG\" \"$VOLUME.mnt/photo.jpg\" && sync && rm \"$VOLUME.mnt/photo.jpg\" && "
     "umount \"$VOLUME.mnt\"; made=$?; losetup -d \"$LOOP\"; exit $made; }"},
};

// NTFS with a file in a compressed folder: a unit of noise that ntfs-3g stores as it is, then
// text that it compresses.
const SVolume kCompressedNtfs = {
    "NTFS compressed",
    {"mkntfs", "ntfs-3g", "python3"},
    "NTFS",
    "truncate -s 24M \"$VOLUME\" && mkntfs -F -Q -q -s 512 -c 4096 \"$VOLUME\" && "
    "mkdir \"$VOLUME.mnt\" && ntfs-3g -o compression \"$VOLUME\" \"$VOLUME.mnt\" && "
    "python3 -c \"import os, sys; os.mkdir(sys.argv[1]); "
    "os.setxattr(sys.argv[1], sys.argv[2], bytes([0, 0, 8, 16]))\" "
    "\"$VOLUME.mnt/packed\" system.ntfs_attrib_be && "
    "cp \"$JPEG\" \"$VOLUME.mnt/packed/photo.jpg\" && sync && "
    "rm \"$VOLUME.mnt/packed/photo.jpg\" && umount \"$VOLUME.mnt\""};

void PrintTo(const SVolume& volume, std::ostream* out) {
  *out << volume.Name;
}

class BadSectors : public CVolumeTest {
 protected:
  void SetUp() override {
    CVolumeTest::SetUp();
    Jpeg = NoiseJpeg(480, 400);
    fs::create_directory(Dir.Path / "out");
  }
  // Makes the volume from File; its image path, or empty when the tools failed (the test has
  // failed then).
  fs::path MakeVolume(const SVolume& volume) {
    WriteFile(Dir.Path / "photo.jpg", File);
    const fs::path image = Dir.Path / (std::string(volume.Name) + ".img");
    std::string output;
    const int status =
        RunCommand("VOLUME=" + Quoted(image) + " JPEG=" + Quoted(Dir.Path / "photo.jpg") +
                       " bash -c " + Quoted(volume.Make) + " 2>&1",
                   output);
    EXPECT_EQ(status, 0) << output;
    return status == 0 ? image : fs::path();
  }
  // Makes the volume, makes the file's sectors bad (counted from its first sector), saves it
  // through Recover Deleted and checks the copy: zeros where zeroed says (bad when empty), every
  // other byte the original's, and the outcome incomplete naming the zeros.
  void SaveAndCheck(const SVolume& volume, const std::vector<uint64_t>& bad,
                    std::vector<uint64_t> zeroed = {}) {
    if (zeroed.empty()) zeroed = bad;
    const fs::path image = MakeVolume(volume);
    ASSERT_FALSE(image.empty());
    const uint64_t fileSector = SectorOf(ReadFile(image), File);
    ASSERT_NE(fileSector, UINT64_MAX) << "the file does not begin in a sector of its own";
    CBadSectorDisk disk(image, Shifted(bad, fileSector));
    REQUIRE_BAD_SECTOR_DISK(disk);

    auto reader = MakeReader(volume.Reader);
    ASSERT_TRUE(reader) << volume.Reader;
    ASSERT_EQ(reader->OpenVolume(disk.Path()), 1);
    ASSERT_EQ(reader->ReadBootSector(), 1);
    ASSERT_EQ(reader->LoadVolumeLayout(), 1);
    reader->QuickScan(Tree, Sink, Gate);
    CNode* photo = nullptr;
    ForEachBelow(Root(), [&](CNode* node) {
      if (!node->IsFolder() && node->Size == File.size()) photo = node;
    });
    ASSERT_TRUE(photo) << "the deleted file was not found";
    SetChecked(photo, true);
    const fs::path out = Dir.Path / "out";
    EXPECT_EQ(SaveToFolder(*reader, Root(), Context(), OutputFolder(out)), 1);

    const std::vector<fs::path> saved = SavedFiles(out);
    ASSERT_EQ(saved.size(), 1u);
    ExpectOnlySectorsZeroed(ReadFile(out / saved.front()), File, zeroed);
    const SSaveOutcome& outcome = State.Outcome;
    EXPECT_EQ(outcome.Written, 0u);
    EXPECT_EQ(outcome.Incomplete, 1u);
    ASSERT_EQ(outcome.Notes.size(), 1u);
    EXPECT_NE(outcome.Notes.front().find(RangesOf(zeroed, File.size()).Describe()),
              std::string::npos)
        << outcome.Notes.front();
    reader->Close();
  }
  // The file's sectors made bad: one alone, a run across a copy's read, and the last, partial one.
  std::vector<uint64_t> BadFileSectors() const {
    return {3, 40, 41, 42, 200, (Jpeg.size() - 1) / kSector};
  }
  SSaveContext Context() { return {State, Gate, nullptr, Prompter, Log.Log}; }

  CTempDir Dir;
  std::vector<uint8_t> Jpeg;
  std::vector<uint8_t> File;  // what the volume is made with
  SSaveState State;
  CScriptedPrompter Prompter;
  CLogCapture Log;
};

// Recover Deleted of a file with unreadable sectors: each reader's copy writes zeros for those
// sectors only, never bytes from further on in their place, and the save says the file is
// incomplete and where.
class BadSectorsOnVolume : public BadSectors, public ::testing::WithParamInterface<SVolume> {};

TEST_P(BadSectorsOnVolume, RecoverDeletedWritesZerosForTheBadSectorsOnlyAndReportsThem) {
  const SVolume& volume = GetParam();
  REQUIRE_TOOLS("the volumes are made by the real tools", volume.Tools[0], volume.Tools[1],
                volume.Tools[2]);
  File = Jpeg;
  SaveAndCheck(volume, BadFileSectors());
}

// In a compressed file a bad sector of a unit stored as it is costs that sector; one of a unit
// stored compressed costs the whole unit, which cannot be expanded without it.
TEST_F(BadSectors, ACompressedNtfsFileLosesTheUnitOfABadSectorOnly) {
  REQUIRE_TOOLS("the volume is made by the real tools", kCompressedNtfs.Tools[0],
                kCompressedNtfs.Tools[1], kCompressedNtfs.Tools[2]);
  constexpr uint64_t kUnitBytes = 16 * 4096;
  File.assign(Jpeg.begin(), Jpeg.begin() + kUnitBytes);
  for (int line = 0; File.size() < 3 * kUnitBytes; ++line) {
    const std::string text = "line " + std::to_string(line) + ": the quick brown fox\n";
    File.insert(File.end(), text.begin(), text.end());
  }
  // The second unit's data is stored in the clusters right after the first unit's.
  constexpr uint64_t kUnitSectors = kUnitBytes / kSector;
  std::vector<uint64_t> zeroed = {5};
  for (uint64_t sector = kUnitSectors; sector < 2 * kUnitSectors; ++sector)
    zeroed.push_back(sector);
  SaveAndCheck(kCompressedNtfs, {5, kUnitSectors}, zeroed);
}

INSTANTIATE_TEST_SUITE_P(Readers, BadSectorsOnVolume, ::testing::ValuesIn(kVolumes),
                         [](const auto& info) { return std::string(info.param.Name); });

// What a user sees: the CLI's save of the same FAT volume says the file is incomplete and where,
// and its exit status is not success.
TEST_F(BadSectors, TheCliSaysTheFileIsIncompleteAndFails) {
  const SVolume& fat = kVolumes[0];
  REQUIRE_TOOLS("the volume is made by the real tools", fat.Tools[0], fat.Tools[1], fat.Tools[2]);
  File = Jpeg;
  const fs::path image = MakeVolume(fat);
  ASSERT_FALSE(image.empty());
  const uint64_t fileSector = SectorOf(ReadFile(image), Jpeg);
  ASSERT_NE(fileSector, UINT64_MAX);
  const std::vector<uint64_t> bad = BadFileSectors();
  CBadSectorDisk disk(image, Shifted(bad, fileSector));
  REQUIRE_BAD_SECTOR_DISK(disk);
  const fs::path out = Dir.Path / "out";
  const SCommandResult result =
      RunCli("recover --mode deleted --types jpg --yes --log " + Quoted(Dir.Path / "log.txt") +
             " --source " + disk.Path() + " --output " + Quoted(out));
  EXPECT_NE(result.Status, 0) << result.Output;
  EXPECT_NE(result.Output.find("incomplete, " + RangesOf(bad, Jpeg.size()).Describe()),
            std::string::npos)
      << result.Output;
  const std::vector<fs::path> saved = SavedFiles(out);
  ASSERT_EQ(saved.size(), 1u) << result.Output;
  ExpectOnlySectorsZeroed(ReadFile(out / saved.front()), Jpeg, bad);
}

// The same save with --report: the file's report gives each stretch of zeros as a fill="0" run
// of its own, the clusters read around them with their places on the disk, and the hash of the
// file as written.
TEST_F(BadSectors, TheReportGivesTheZerosOfBadSectorsAsFillRuns) {
  const SVolume& fat = kVolumes[0];
  REQUIRE_TOOLS("the volume is made by the real tools", fat.Tools[0], fat.Tools[1], fat.Tools[2]);
  REQUIRE_TOOLS("the report is checked by them", "xmllint", "sha256sum");
  File = Jpeg;
  const fs::path image = MakeVolume(fat);
  ASSERT_FALSE(image.empty());
  const uint64_t fileSector = SectorOf(ReadFile(image), Jpeg);
  ASSERT_NE(fileSector, UINT64_MAX);
  const std::vector<uint64_t> bad = BadFileSectors();
  CBadSectorDisk disk(image, Shifted(bad, fileSector));
  REQUIRE_BAD_SECTOR_DISK(disk);
  const fs::path out = Dir.Path / "out", report = Dir.Path / "report.xml";
  const SCommandResult result = RunCli("recover --mode deleted --types jpg --yes --log " +
                                       Quoted(Dir.Path / "log.txt") + " --source " + disk.Path() +
                                       " --output " + Quoted(out) + " --report " + Quoted(report));
  EXPECT_EQ(result.Status, 3) << result.Output;
  const std::vector<fs::path> saved = SavedFiles(out);
  ASSERT_EQ(saved.size(), 1u) << result.Output;
  std::string errors;
  EXPECT_EQ(RunCommand("xmllint --noout --nonet --schema " +
                           Quoted(SourceDir() / "tests" / "data" / "dfxml" / "dfxml.xsd") + " " +
                           Quoted(report) + " 2>&1",
                       errors),
            0)
      << errors;
  const std::string text = ReadFileText(report);
  const CByteRanges unread = RangesOf(bad, Jpeg.size());
  for (const CByteRanges::SRange& zeros : unread.List())
    EXPECT_NE(text.find("<byte_run file_offset=\"" + std::to_string(zeros.First) + "\" len=\"" +
                        std::to_string(zeros.Length) + "\" fill=\"0\"/>"),
              std::string::npos)
        << text;
  // The file's first sector read well, at its place on the disk.
  EXPECT_NE(text.find("<byte_run file_offset=\"0\" img_offset=\"" +
                      std::to_string(fileSector * kSector) + "\""),
            std::string::npos)
      << text;
  const std::string sum = RunCommand("sha256sum " + Quoted(out / saved.front()));
  EXPECT_NE(text.find(">" + sum.substr(0, sum.find(' ')) + "</hashdigest>"), std::string::npos)
      << text;
}

// A carved item over bad sectors: only those sectors are zeros in the file, not the 2 MiB chunks
// they fall in, and the note names them.
TEST_F(BadSectors, ACarvedSaveZeroesOnlyTheBadSectors) {
  const std::vector<uint8_t> jpeg = NoiseJpeg(2400, 1800);
  ASSERT_GT(jpeg.size(), 2 * kChunkBytes);
  constexpr uint64_t kStart = 2048;
  CImageBuilder builder(kStart + jpeg.size() / kSector + 4096);
  builder.Noise(0, kStart, 7).Put(kStart, jpeg);
  builder.Save(Dir.Path / "disk.img");
  // Eleven bad sectors of the item: alone, in a run, in each chunk, across a chunk's end.
  const uint64_t chunk = kChunkBytes / kSector;
  const uint64_t last = (jpeg.size() - 1) / kSector;
  const std::vector<uint64_t> bad = {
      0,        1,   100, chunk - 1, chunk, chunk + 7, 2 * chunk - 1, 2 * chunk, 2 * chunk + 500,
      last - 1, last};
  CBadSectorDisk disk(Dir.Path / "disk.img", Shifted(bad, kStart));
  REQUIRE_BAD_SECTOR_DISK(disk);
  CFoundTree tree;
  tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  AddCarvedItem(tree.Root(), "JPG", kStart, jpeg.size(), number);
  FinishCarvedTree(tree.Root());
  SetChecked(tree.Root(), true);
  const CByteRanges zeros = RangesOf(bad, jpeg.size());

  // A device is read; an image file is copied inside the kernel until the copy fails.
  const std::pair<std::string, ESourceKind> sources[] = {{disk.Path(), ESourceKind::Device},
                                                         {disk.File(), ESourceKind::ImageFile}};
  for (const auto& [path, kind] : sources) {
    SCOPED_TRACE(path);
    CPhysicalDisk source;
    ASSERT_TRUE(source.Open(path, kind));
    SSaveState state;
    const fs::path out = Dir.Path / (kind == ESourceKind::Device ? "device" : "image");
    fs::create_directory(out);
    EXPECT_TRUE(SaveCarvedItems(tree.Root(), source, {state, Gate, nullptr, Prompter, Log.Log},
                                OutputFolder(out)));
    const std::vector<fs::path> saved = SavedFiles(out);
    ASSERT_EQ(saved.size(), 1u);
    ExpectOnlySectorsZeroed(ReadFile(out / saved.front()), jpeg, bad);
    EXPECT_EQ(state.Outcome.Incomplete, 1u);
    ASSERT_EQ(state.Outcome.Notes.size(), 1u);
    const std::string& note = state.Outcome.Notes.front();
    EXPECT_NE(note.find(std::to_string(zeros.Bytes()) + " of its"), std::string::npos) << note;
    EXPECT_NE(note.find(zeros.Describe()), std::string::npos) << note;
  }
}

// An unreadable sector of a FAT16 volume's fixed root folder costs the entries in it and no
// others: those before and after it are listed, and none is read from another place.
TEST_F(BadSectors, AnUnreadableRootSectorCostsOnlyItsOwnEntries) {
  REQUIRE_TOOLS("the volume is made by the real tools", "mkfs.fat", "mcopy");
  const fs::path files = Dir.Path / "files";
  fs::create_directory(files);
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back(FormatText("F%02d.JPG", i));
    WriteFile(files / names.back(), Fixture("jpeg/small.jpg"));
  }
  const fs::path image = Dir.Path / "fat16.img";
  std::string output;
  ASSERT_EQ(RunCommand("mkfs.fat -C -F 16 -s 4 " + Quoted(image) +
                           " 40960 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " + Quoted(image) +
                           " " + Quoted(files) + "/* ::/ 2>&1",
                       output),
            0)
      << output;
  // Each file's entry by its short name, and the sector it lies in.
  const std::vector<uint8_t> bytes = ReadFile(image);
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::map<std::string, uint64_t> sectorOf;
  for (const std::string& name : names) {
    const std::string shortName = name.substr(0, 3) + "     JPG";
    const size_t at = all.find(shortName);
    ASSERT_NE(at, std::string_view::npos) << name;
    sectorOf[name] = at / kSector;
  }
  const uint64_t bad = sectorOf["F20.JPG"];
  ASSERT_LT(sectorOf["F00.JPG"], bad);
  ASSERT_GT(sectorOf["F39.JPG"], bad);
  CBadSectorDisk disk(image, {bad});
  REQUIRE_BAD_SECTOR_DISK(disk);

  auto reader = MakeReader("FAT16");
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->OpenVolume(disk.Path()), 1);
  ASSERT_EQ(reader->ReadBootSector(), 1);
  reader->QuickScan(Tree, Sink, Gate);
  std::set<std::string> listed;
  ForEachBelow(Root(), [&](CNode* node) {
    if (!node->IsFolder()) listed.insert(node->Name);
  });
  std::set<std::string> expected;
  for (const auto& [name, sector] : sectorOf)
    if (sector != bad) expected.insert(name);
  EXPECT_EQ(listed, expected);
}

// A source lost in the middle of a carved item: the file ends where the source was lost, with
// the bytes read before, and is incomplete; no zeros pass for the rest.
TEST_F(BadSectors, ACarvedItemEndsWhereItsSourceWasLost) {
  CImageBuilder builder(16384);
  builder.Noise(0, 16384, 3);
  builder.Save(Dir.Path / "card.img");
  CFaultySource source;
  ASSERT_TRUE(source.Open((Dir.Path / "card.img").string(), ESourceKind::ImageFile));
  source.VanishAt = 100 + 3 * kChunkBytes / kSector / 2;  // in the item's second chunk
  CFoundTree tree;
  tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  AddCarvedItem(tree.Root(), "JPG", 100, 3 * kChunkBytes, number);
  FinishCarvedTree(tree.Root());
  SetChecked(tree.Root(), true);
  const fs::path out = Dir.Path / "out";
  EXPECT_TRUE(SaveCarvedItems(tree.Root(), source, Context(), OutputFolder(out)));
  const std::vector<fs::path> saved = SavedFiles(out);
  ASSERT_EQ(saved.size(), 1u);
  const std::vector<uint8_t> card = ReadFile(Dir.Path / "card.img");
  const auto itemStart = card.begin() + 100 * kSector;
  EXPECT_EQ(ReadFile(out / saved.front()),
            std::vector<uint8_t>(itemStart, itemStart + kChunkBytes));
  EXPECT_EQ(State.Outcome.Incomplete, 1u);
  ASSERT_EQ(State.Outcome.Notes.size(), 1u);
  EXPECT_NE(State.Outcome.Notes.front().find("could no longer be read after 2097152 of its"),
            std::string::npos)
      << State.Outcome.Notes.front();
}

}  // namespace
}  // namespace ornavel::test
