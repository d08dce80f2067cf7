// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <map>
#include <sstream>

#include "fs/DataRuns.h"
#include "fs/Lznt1.h"
#include "fs/NTFS.h"
#include "fs/NtfsRecords.h"
#include "fs/VolumeScan.h"
#include "platform/RunGate.h"
#include "save/SafeName.h"
#include "tests/NtfsFixtures.h"
#include "tests/VolumeTestSupport.h"

namespace ornavel::test {
namespace {

std::string AsText(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::unique_ptr<CNTFS> OpenNtfs(const fs::path& image) {
  auto reader = MakeReader(VolumeFileSystemName(image));
  if (!reader || reader->OpenVolume(image) != 1 || reader->ReadBootSector() != 1) return nullptr;
  return std::unique_ptr<CNTFS>(static_cast<CNTFS*>(reader.release()));
}

class Ntfs : public CVolumeTest {
 protected:
  // Quick or advanced scan with the filters of the scan run; no filter when no extension given.
  std::unique_ptr<CNTFS> Scan(const fs::path& image, ERecoveryMode mode, bool filtered = true) {
    Gate.KeepRunning = 1;
    auto reader = OpenNtfs(image);
    if (!reader) return nullptr;
    if (filtered) {
      reader->AddExtension("jpg");
      CReaderScan(*reader).Run(mode, Tree, Sink, Gate);
    } else {
      reader->LoadMftLayout();
      mode == ERecoveryMode::Deleted ? reader->QuickScan(Tree, Sink, Gate)
                                     : reader->AdvancedScan(Tree, Sink, Gate);
    }
    return reader;
  }
};

// --- boot sector and layout ---------------------------------------------------------------------

TEST_F(Ntfs, BootSectorFallsBackToTheCopyInTheLastSector) {
  REQUIRE_NTFS_FIXTURES();
  EXPECT_EQ(VolumeFileSystemName(NtfsFixtureDir() / "ntfs4k.img"), "NTFS");
  EXPECT_EQ(MakeReader("NTFS")->FsKind, kFsNtfs);
  CTempDir dir;
  const fs::path primaryGone = dir.Path / "primary.img";
  const fs::path bothGone = dir.Path / "both.img";
  fs::copy_file(NtfsFixtureDir() / "ntfs4k.img", primaryGone);
  fs::copy_file(NtfsFixtureDir() / "ntfs4k.img", bothGone);
  const std::vector<uint8_t> zeros(512, 0);
  PatchFile(primaryGone, 0, zeros);
  PatchFile(bothGone, 0, zeros);
  PatchFile(bothGone, fs::file_size(bothGone) - 512, zeros);
  for (const auto& [image, expected] :
       {std::pair{NtfsFixtureDir() / "ntfs4k.img", 1}, {primaryGone, 1}, {bothGone, 0}}) {
    CNTFS reader;
    ASSERT_EQ(reader.OpenVolume(image), 1);
    EXPECT_EQ(reader.ReadBootSector(), expected) << image.filename();
    reader.Close();
    // The probe that picks the reader lets the reader's fallback decide.
    EXPECT_EQ(VolumeFileSystemName(image), expected ? "NTFS" : "") << image.filename();
  }
  auto reader = OpenNtfs(NtfsFixtureDir() / "ntfs512.img");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->SectorsPerCluster, 1);
  EXPECT_EQ(reader->MftRecordBytes, 1024);
  EXPECT_EQ(reader->IndexRecordBytes, 4096u);
  EXPECT_EQ(reader->LoadMftLayout(), 1);
  EXPECT_GE(reader->MftRecordCount, 64u);
}

// --- Recover Deleted against The Sleuth Kit -----------------------------------------------------

// Deleted files that fls lists with a name: their inode by path (its orphans have none).
std::map<std::string, std::string> PeerDeletedFiles(const fs::path& image) {
  std::map<std::string, std::string> files;
  std::istringstream lines(RunCommand("fls -r -d -p " + Quoted(image)));
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find("/r") == std::string::npos) continue;
    const std::string path = line.substr(tab + 1);
    if (path.starts_with("$OrphanFiles") || path.find(':') != std::string::npos) continue;
    const size_t star = line.find("* ");
    files[path] = line.substr(star + 2, line.find('-', star) - star - 2);
  }
  return files;
}

TEST_F(Ntfs, RecoverDeletedListsAndCopiesWhatSleuthKitFinds) {
  REQUIRE_NTFS_FIXTURES();
  REQUIRE_TOOLS("The Sleuth Kit is what the listing is compared with", "fls", "icat", "istat");
  for (const char* name : {"ntfs4k.img", "ntfs512.img"}) {
    const fs::path image = NtfsFixtureDir() / name;
    auto reader = Scan(image, ERecoveryMode::Deleted);
    ASSERT_TRUE(reader && Root()) << name;
    const auto theirs = PeerDeletedFiles(image);
    ASSERT_EQ(theirs.size(), 12u) << name;
    size_t listed = 0, exact = 0;
    for (const auto& [path, inode] : theirs) {
      const CNode* ours = FindPath(path);
      EXPECT_TRUE(ours) << name << ": " << path << " is missing";
      if (!ours) continue;
      ++listed;
      EXPECT_EQ(ours->Flags, 0) << path;
      // Sparse and compressed files included: holes are zeros, and every file has its size.
      const std::string expected = RunCommand("icat " + Quoted(image) + " " + inode);
      const std::string copied = ExtractedBytes(*reader, ours);
      EXPECT_EQ(copied.size(), expected.size()) << name << ": " << path;
      EXPECT_TRUE(copied == expected) << name << ": " << path << " differs";
      exact += copied == expected;
    }
    std::printf("[ figures  ] %s: fls lists %zu named deleted files; we list %zu, %zu byte-exact\n",
                name, theirs.size(), listed, exact);
    reader->Close();
    Tree.Reset();
  }
}

TEST_F(Ntfs, QuickScanKeepsFolderFlagsAndHidesSystemFiles) {
  REQUIRE_NTFS_FIXTURES();
  auto reader = Scan(NtfsFixtureDir() / "ntfs4k.img", ERecoveryMode::Deleted, false);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(FindPath("Old") && FindPath("Old/Inner/old2.jpg"));
  EXPECT_EQ(FindPath("Old")->Flags, kNodeFolder);
  EXPECT_EQ(FindPath("Old/Inner/old2.jpg")->Flags, 0);
  EXPECT_EQ(FindPath("Photos/2023/Summer/kept.jpg")->Flags, kNodeLive);
  EXPECT_EQ(FindPath("Photos")->Flags, kNodeLive | kNodeFolder);
  ForEachBelow(Root(), [](CNode* node) {
    for (const char* system : {"$MFT", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "$Bitmap",
                               "$Boot", "$BadClus", "$Secure", "$UpCase"})
      EXPECT_NE(node->Name, system);
  });
  // The deleted file with an attribute list lost its name to ntfs-3g: it is not listed.
  EXPECT_FALSE(FindPath("Photos/streams.jpg"));
  const auto progress = Sink.Of<SScanProgress>();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().Done, 0u);
  EXPECT_EQ(progress.front().Total, reader->MftRecordCount);
  reader->Close();
}

TEST_F(Ntfs, NameAndSizeComeFromExtensionRecordsThroughTheAttributeList) {
  REQUIRE_NTFS_FIXTURES();
  for (const char* name : {"ntfs4k.img", "ntfs512.img"}) {
    const fs::path image = NtfsFixtureDir() / name;
    auto reader = Scan(image, ERecoveryMode::Deleted, false);
    ASSERT_TRUE(reader);
    const CNode* file = FindPath("Photos/Renamed with streams.jpg");
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(file->Size, 50000u);
    const std::string inode = std::to_string(file->FsId);
    EXPECT_NE(RunCommand("istat " + Quoted(image) + " " + inode).find("$ATTRIBUTE_LIST"),
              std::string::npos);
    EXPECT_TRUE(ExtractedBytes(*reader, file) == RunCommand("icat " + Quoted(image) + " " + inode));
    reader->Close();
    Tree.Reset();
  }
}

// --- Recover Formatted --------------------------------------------------------------------------

TEST_F(Ntfs, RecoverFormattedFindsTheOldFoldersAndFilesAfterAQuickFormat) {
  REQUIRE_NTFS_FIXTURES();
  const fs::path original = NtfsFixtureDir() / "ntfs512.img";
  auto reader = Scan(NtfsFixtureDir() / "ntfs512-formatted.img", ERecoveryMode::Formatted);
  ASSERT_TRUE(reader && Root());
  for (const char* path :
       {"Photos/2023/Summer/beach.jpg", "Photos/2023/Summer/kept.jpg",
        "Photos/2023/Winter/snow.jpg", "Photos/tiny.jpg", "Compressed/notes.jpg",
        "Compressed/kept.jpg", "Compressed/zeros.jpg", "sparse.jpg", "Old/Inner/old2.jpg"}) {
    const CNode* node = FindPath(path);
    EXPECT_TRUE(node) << path;
    if (!node) continue;
    const std::string inode = std::to_string(node->FsId);
    EXPECT_TRUE(ExtractedBytes(*reader, node) ==
                RunCommand("icat " + Quoted(original) + " " + inode))
        << path;
  }
  // Progress goes to the page once per whole percent, not once per step.
  const auto progress = Sink.Of<SScanProgress>();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Total, reader->Volume().TotalSectors);
  EXPECT_LE(progress.size(), 100u);
  EXPECT_EQ(progress.back().Done * 100 / reader->Volume().TotalSectors, 99u);
  reader->Close();
}

// With 512-byte clusters and 1 KiB records an MFT run of an odd number of clusters ends inside
// a record: the records after it lie half a record further on than a count of whole records
// per run would put them, and one record spans the two runs.
TEST_F(Ntfs, BothModesFindTheFilesOfAnMftWhoseRunsSplitRecords) {
  REQUIRE_NTFS_FIXTURES();
  const fs::path image = NtfsFixtureDir() / "ntfs512-fragmented.img";
  std::map<std::string, std::string> deleted;  // Photos/... by inode
  for (const auto& [path, inode] : PeerDeletedFiles(image))
    if (path.starts_with("Photos/")) deleted[path] = inode;
  ASSERT_EQ(deleted.size(), 240u);
  size_t beyondSplit = 0;
  for (const auto& [path, inode] : deleted)
    beyondSplit += std::stoul(inode) > 2048;
  ASSERT_GT(beyondSplit, 10u) << "the fixture's MFT no longer splits a record before its files";
  for (const auto& [mode, scanned] :
       {std::pair{ERecoveryMode::Deleted, image},
        {ERecoveryMode::Formatted, NtfsFixtureDir() / "ntfs512-fragmented-formatted.img"}}) {
    auto reader = Scan(scanned, mode);
    ASSERT_TRUE(reader && Root());
    size_t found = 0, exact = 0;
    for (const auto& [path, inode] : deleted) {
      const CNode* ours = FindPath(path);
      if (!ours) continue;
      ++found;
      exact += ExtractedBytes(*reader, ours) == RunCommand("icat " + Quoted(image) + " " + inode);
    }
    EXPECT_EQ(found, deleted.size()) << scanned.filename();
    EXPECT_EQ(exact, deleted.size()) << scanned.filename();
    reader->Close();
    Tree.Reset();
  }
}

// A volume of 4,096-byte sectors in an image file, which opens as 512-byte sectors.
TEST_F(Ntfs, AVolumeOfLargeSectorsIsReadInItsOwnSectorSize) {
  REQUIRE_NTFS_FIXTURES();
  const fs::path image = NtfsFixtureDir() / "ntfs-4kn.img";
  for (const ERecoveryMode mode : {ERecoveryMode::Deleted, ERecoveryMode::Formatted}) {
    auto reader = Scan(image, mode);
    ASSERT_TRUE(reader && Root());
    EXPECT_EQ(reader->Volume().BytesPerSector, 4096u);
    EXPECT_EQ(reader->DeviceSectorBytes, 512u);
    for (const auto& [path, fixture] :
         {std::pair{"DCIM/100PHOTO/Beach at sunset.jpg", "jpeg/baseline.jpg"},
          {"Holiday pictures/small.jpg", "jpeg/small.jpg"}}) {
      const CNode* node = FindPath(path);
      EXPECT_TRUE(node) << path;
      if (node) {
        EXPECT_TRUE(ExtractedBytes(*reader, node) == AsText(Fixture(fixture))) << path;
      }
    }
    reader->Close();
    Tree.Reset();
  }
}

// Without $MFT and its mirror Recover Deleted has nothing to list: it says so and fails.
TEST_F(Ntfs, CliSaysSoWhenNeitherTheMftNorItsMirrorCanBeRead) {
  REQUIRE_NTFS_FIXTURES();
  CTempDir dir;
  const fs::path image = dir.Path / "no-mft.img";
  fs::copy_file(NtfsFixtureDir() / "sample-ntfs.img", image);
  {
    auto reader = OpenNtfs(image);
    ASSERT_TRUE(reader);
    const uint64_t clusterBytes = reader->ClusterBytes();
    const std::vector<uint8_t> zeros(reader->MftRecordBytes, 0);
    PatchFile(image, reader->MftCluster * clusterBytes, zeros);
    PatchFile(image, reader->MftMirrorCluster * clusterBytes, zeros);
    reader->Close();
  }
  const std::string command = std::string(ORNAVEL_CLI) + " recover --mode deleted --list " +
                              "--types jpg --source " + Quoted(image) + " 2>&1 </dev/null";
  EXPECT_NE(std::system((command + " >/dev/null").c_str()), 0);
  EXPECT_NE(RunCommand(command).find("nor its mirror can be read"), std::string::npos);
}

// --- the command line on the sample volume ------------------------------------------------------

TEST_F(Ntfs, CliRecoversTheDeletedPhotosOfTheSampleVolume) {
  CTempDir dir;
  const fs::path image = dir.Path / "sample-ntfs.img";
  ASSERT_EQ(std::system(("gzip -dc " + Quoted(SourceDir() / "samples" / "sample-ntfs.img.gz") +
                         " > " + Quoted(image))
                            .c_str()),
            0);
  const auto before = ReadFile(image);
  const std::string output =
      RunCommand(std::string(ORNAVEL_CLI) + " recover --mode deleted --source " + Quoted(image) +
                 " --types jpg --on-conflict rename --output " + Quoted(dir.Path / "out") +
                 " --log " + Quoted(dir.Path / "log.txt") + " 2>&1 </dev/null");
  EXPECT_EQ(ReadFile(image), before);  // the source is never written
  std::map<std::string, std::vector<uint8_t>> saved;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path / "out"))
    if (entry.is_regular_file()) saved[entry.path().filename().string()] = ReadFile(entry.path());
  const std::map<std::string, std::vector<uint8_t>> expected = {
      {"Beach at sunset.jpg", Fixture("jpeg/baseline.jpg")},
      {"IMG_0002.JPG", Fixture("jpeg/progressive.jpg")},
      {"Mountain view with thumbnail.jpg", Fixture("jpeg/exif-thumb.jpg")},
      {"small.jpg", Fixture("jpeg/small.jpg")}};
  EXPECT_TRUE(saved == expected) << output;
}

// --- records ------------------------------------------------------------------------------------

class NtfsRecords : public Ntfs {
 protected:
  void SetUp() override {
    Ntfs::SetUp();
    REQUIRE_NTFS_FIXTURES();
    Image = Dir.Path / "records.img";
    fs::copy_file(NtfsFixtureDir() / "ntfs4k.img", Image);
  }
  // The raw bytes of an MFT record (fixups still in place) and where they lie.
  std::vector<uint8_t> RawRecord(uint32_t number, uint64_t& offset) {
    auto reader = OpenNtfs(Image);
    reader->LoadMftLayout();
    offset = *reader->RecordSector(number) * 512;
    std::vector<uint8_t> record(reader->MftRecordBytes);
    reader->Volume().ReadSectors(record.data(), static_cast<uint32_t>(record.size()), offset / 512);
    reader->Close();
    return record;
  }
  uint32_t RecordOf(const std::string& path) {
    auto reader = Scan(Image, ERecoveryMode::Deleted, false);
    const CNode* node = FindPath(path);
    const uint32_t number = node ? node->FsId : 0;
    reader->Close();
    Tree.Reset();
    return number;
  }
  CTempDir Dir;
  fs::path Image;
};

// Collects what a reader copies.
class CBytesSink : public IByteSink {
 public:
  void Write(const uint8_t* bytes, size_t length) override { Bytes.append(bytes, bytes + length); }
  std::string Bytes;
};

// Between the scan and the save the file's record is overwritten or reused: the copy fails and
// writes nothing, instead of an empty file or another file's bytes.
TEST_F(NtfsRecords, ACopyWhoseRecordNoLongerDescribesTheItemFailsAndWritesNothing) {
  const uint32_t number = RecordOf("Photos/2023/Summer/kept.jpg");
  ASSERT_NE(number, 0u);
  uint64_t offset = 0;
  const std::vector<uint8_t> intact = RawRecord(number, offset);
  struct SCase {
    const char* Change;
    size_t At;
    std::vector<uint8_t> Bytes;
  };
  const uint32_t other = number + 1;
  const SCase cases[] = {
      {"no FILE record any more", 0, {'B', 'A', 'A', 'D'}},
      {"the record of another number",
       ntfs::filerecord::RecordNumber.Offset,
       {static_cast<uint8_t>(other), static_cast<uint8_t>(other >> 8), 0, 0}},
  };
  auto reader = Scan(Image, ERecoveryMode::Deleted, false);
  const CNode* kept = FindPath("Photos/2023/Summer/kept.jpg");
  ASSERT_TRUE(kept);
  CBytesSink whole;
  EXPECT_TRUE(reader->CopyData(*kept, whole, Gate));
  EXPECT_EQ(whole.Bytes.size(), kept->Size);
  for (const SCase& change : cases) {
    PatchFile(Image, offset, intact);
    PatchFile(Image, offset + change.At, change.Bytes);
    CBytesSink sink;
    EXPECT_FALSE(reader->CopyData(*kept, sink, Gate)) << change.Change;
    EXPECT_TRUE(sink.Bytes.empty()) << change.Change;
  }
  reader->Close();
}

TEST_F(NtfsRecords, AFixupMismatchRejectsTheRecord) {
  // A record with many attributes, so that its used bytes reach past the first sector's end.
  const uint32_t streams = RecordOf("Photos/Renamed with streams.jpg");
  ASSERT_NE(streams, 0u);
  uint64_t offset = 0;
  auto record = RawRecord(streams, offset);
  ASSERT_GT(CByteReader(record).Get(ntfs::filerecord::BytesInUse), 512u);
  auto copy = record;
  EXPECT_TRUE(ntfs::CheckFileRecord(copy, 512));
  record[510] ^= 0x01;  // the first sector's end no longer carries the update-sequence number
  copy = record;
  EXPECT_FALSE(ntfs::CheckFileRecord(copy, 512));
  PatchFile(Image, offset, record);
  auto reader = Scan(Image, ERecoveryMode::Deleted, false);
  EXPECT_TRUE(FindPath("Photos/2023/Summer/kept.jpg"));
  EXPECT_FALSE(FindPath("Photos/Renamed with streams.jpg"));
  reader->Close();
}

// Rewrites a record with the older header: the update-sequence array at 0x2A, the attributes at
// 0x30, and no record number of its own.
std::vector<uint8_t> AsOlderHeader(std::vector<uint8_t> raw) {
  auto fixed = raw;
  EXPECT_TRUE(ntfs::CheckFileRecord(fixed, 512));
  const uint32_t inUse = CByteReader(fixed).Get(ntfs::filerecord::BytesInUse);
  std::vector<uint8_t> out(fixed.size(), 0);
  std::copy(fixed.begin(), fixed.begin() + 0x2A, out.begin());
  std::copy(fixed.begin() + 0x38, fixed.begin() + inUse, out.begin() + 0x30);
  out[4] = 0x2A, out[5] = 0;
  out[20] = 0x30, out[21] = 0;
  const uint32_t newInUse = inUse - 8;
  for (int i = 0; i < 4; ++i)
    out[24 + i] = static_cast<uint8_t>(newInUse >> (8 * i));
  const uint16_t sequence = CByteReader(raw).Le16(0x30);
  out[0x2A] = sequence & 0xFF, out[0x2B] = sequence >> 8;
  for (size_t end = 512, slot = 0x2C; end <= out.size(); end += 512, slot += 2) {
    out[slot] = out[end - 2], out[slot + 1] = out[end - 1];
    out[end - 2] = sequence & 0xFF, out[end - 1] = sequence >> 8;
  }
  return out;
}

TEST_F(NtfsRecords, RecordsWithTheOlderHeaderAreNumberedByTheirPosition) {
  const uint32_t beach = RecordOf("Photos/2023/Summer/beach.jpg");
  ASSERT_NE(beach, 0u);
  uint64_t offset = 0;
  const auto older = AsOlderHeader(RawRecord(beach, offset));
  EXPECT_EQ(CByteReader(older).Get(ntfs::filerecord::RecordNumber) == beach,
            false);  // its number is gone from the header
  PatchFile(Image, offset, older);
  auto reader = Scan(Image, ERecoveryMode::Deleted, false);
  const CNode* node = FindPath("Photos/2023/Summer/beach.jpg");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->FsId, beach);
  EXPECT_EQ(node->Size, 20000u);
  EXPECT_EQ(ExtractedBytes(*reader, node).size(), 20000u);
  reader->Close();
}

// An INDX record with one folder entry, its fixups applied as a writer would.
std::vector<uint8_t> IndexRecordWithFolder(uint32_t folder, uint32_t parent,
                                           const std::u16string& name) {
  std::vector<uint8_t> r(4096, 0);
  auto put = [&](size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
      r[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  std::copy_n("INDX", 4, r.begin());
  put(4, 0x28, 2), put(6, 9, 2);  // update sequence: 8 sectors + 1
  const size_t entry = 0x40;
  const size_t entryLength = (16 + 66 + 2 * name.size() + 7) & ~size_t{7};
  put(24, entry - 24, 4), put(28, entryLength + 16 + entry - 24, 4), put(32, 4096 - 24, 4);
  put(entry, folder, 8), put(entry + 8, entryLength, 2), put(entry + 10, 66 + 2 * name.size(), 2);
  const size_t key = entry + 16;
  put(key, parent, 8);
  put(key + 56, ntfs::kDirectoryAttribute, 4);
  r[key + 64] = static_cast<uint8_t>(name.size());
  r[key + 65] = 1;
  for (size_t i = 0; i < name.size(); ++i)
    put(key + 66 + 2 * i, name[i], 2);
  put(entry + entryLength + 8, 16, 2), r[entry + entryLength + 12] = 2;  // the last entry
  put(0x28, 0x0101, 2);
  for (size_t end = 512, slot = 0x2A; end <= 4096; end += 512, slot += 2) {
    r[slot] = r[end - 2], r[slot + 1] = r[end - 1];
    put(end - 2, 0x0101, 2);
  }
  return r;
}

TEST_F(NtfsRecords, AFolderWithAnUnknownParentEndsUnderItsPlaceholderInLost) {
  const fs::path volume = Dir.Path / "indx.img";
  auto indx = IndexRecordWithFolder(300, 999, u"Pictures");
  auto checked = indx;
  ASSERT_TRUE(ntfs::CheckIndexRecord(checked, 512));
  indx.resize(64 * 1024, 0);
  WriteFile(volume, indx);
  CNTFS reader;
  ASSERT_EQ(reader.OpenVolume(volume), 1);
  reader.SectorsPerCluster = 8;
  reader.IndexRecordBytes = 4096;
  reader.SectorsPerIndexRecord = 8;
  reader.MftRecordBytes = 1024;
  reader.SectorsPerMftRecord = 2;
  reader.AdvancedScan(Tree, Sink, Gate);
  const CNode* folder = FindPath("Lost/#999/Pictures");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->FsId, 300u);
  EXPECT_EQ(folder->Parent->ParentFsId, 0u);  // "Lost"
  reader.Close();
}

// --- runs and LZNT1 -----------------------------------------------------------------------------

TEST(NtfsDataRuns, DecodeRunsWithinItsLimits) {
  struct SCase {
    std::vector<uint8_t> Bytes;
    std::vector<std::pair<uint32_t, uint64_t>> Runs;
  } cases[] = {
      {{0x21, 0x10, 0x00, 0x01, 0x00}, {{16, 256}}},
      // A second run 16 clusters back, then a hole that does not move the start.
      {{0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x01, 0x20, 0x11, 0x04, 0x10, 0x00},
       {{16, 256}, {8, 240}, {32, 0}, {4, 256}}},
      // An 8-byte offset field ends decoding at that run.
      {{0x11, 0x05, 0x40, 0x81, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 0x00}, {{5, 0x40}}},
      // A length field of 0xFF bytes ends it, and so does a 5-byte length.
      {{0x11, 0x05, 0x40, 0x11, 0xFF, 0x10, 0x00}, {{5, 0x40}}},
      {{0x15, 1, 2, 3, 4, 5, 0x10}, {}},
      // A field cut by the end of the buffer.
      {{0x31, 0x05, 0x40}, {}},
  };
  for (const SCase& c : cases) {
    CRunList runs;
    DecodeRuns(c.Bytes, 0, runs);
    std::vector<std::pair<uint32_t, uint64_t>> got;
    for (const SRun& run : runs)
      got.emplace_back(run.Length, run.Start);
    EXPECT_EQ(got, c.Runs);
  }
}

TEST(NtfsLznt1, CraftedChunks) {
  std::vector<uint8_t> out(3 * kLznt1ChunkBytes, 0xEE);
  // A compressed chunk: "abc" then a back-reference of length 9 at offset 3 (overlapping).
  const std::vector<uint8_t> chunk = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};
  EXPECT_EQ(Lznt1Decompress(chunk, out), 12u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 12), "abcabcabcabc");
  // A zero header or a 3-byte chunk (size field 0) ends decoding before the chunk; a size field
  // of 3 is a real chunk of 4 data bytes, such as the last 3 bytes of a file.
  EXPECT_EQ(Lznt1Decompress(std::vector<uint8_t>{0x00, 0x00, 0x04, 0xB0}, out), 0u);
  EXPECT_EQ(Lznt1Decompress(std::vector<uint8_t>{0x00, 0xB0, 'x'}, out), 0u);
  EXPECT_EQ(Lznt1Decompress(std::vector<uint8_t>{0x03, 0xB0, 0x00, 'x', 'y', 'z'}, out), 3u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "xyz");
  // A stored chunk is copied; a short first chunk is padded to a full chunk before the next.
  std::vector<uint8_t> two = {0x04, 0xB0, 0x00, 'a', 'b', 'c', 'd',
                              0x04, 0x30, 'v',  'w', 'x', 'y', 'z'};
  EXPECT_EQ(Lznt1Decompress(two, out), kLznt1ChunkBytes + 5);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(std::string(out.begin() + kLznt1ChunkBytes, out.begin() + kLznt1ChunkBytes + 5),
            "vwxyz");
  // A reference before the chunk's start stops the chunk; a small destination is never overrun.
  EXPECT_EQ(Lznt1Decompress(std::vector<uint8_t>{0x04, 0xB0, 0x02, 'a', 0x00, 0x10, 'b'}, out), 1u);
  std::vector<uint8_t> small(5);
  EXPECT_EQ(Lznt1Decompress(chunk, small), 5u);
}

TEST_F(NtfsRecords, Lznt1DecompressesAUnitOfARealCompressedVolume) {
  REQUIRE_TOOLS("The Sleuth Kit is what the data is compared with", "icat", "istat");
  auto reader = Scan(Image, ERecoveryMode::Deleted, false);
  const CNode* kept = FindPath("Compressed/kept.jpg");
  ASSERT_TRUE(kept);
  const std::string inode = std::to_string(kept->FsId);
  const std::string istat = RunCommand("istat " + Quoted(Image) + " " + inode);
  ASSERT_NE(istat.find("Compressed"), std::string::npos) << "ntfs-3g did not compress the file";
  // The first unit's stored clusters, as istat lists them (a hole ends them).
  std::istringstream clusters(istat.substr(istat.find('\n', istat.find("Type: $DATA")) + 1));
  std::vector<uint8_t> stored;
  for (uint64_t cluster; clusters >> cluster && cluster != 0;) {
    std::vector<uint8_t> bytes(4096);
    ASSERT_TRUE(reader->Volume().ReadSectors(bytes.data(), 4096, cluster * 8));
    stored.insert(stored.end(), bytes.begin(), bytes.end());
  }
  ASSERT_FALSE(stored.empty());
  ASSERT_LT(stored.size(), 16u * 4096) << "the first unit should be compressed";
  std::vector<uint8_t> unit(16 * 4096);
  const std::string expected = RunCommand("icat " + Quoted(Image) + " " + inode);
  const size_t length = std::min(unit.size(), expected.size());  // the file's only unit is short
  EXPECT_EQ(Lznt1Decompress(stored, unit), length);
  EXPECT_TRUE(std::string(unit.begin(), unit.begin() + length) == expected.substr(0, length));
  reader->Close();
}

}  // namespace
}  // namespace ornavel::test
