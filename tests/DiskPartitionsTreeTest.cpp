// SPDX-License-Identifier: GPL-3.0-or-later
// A whole disk read partition by partition: every partition with a file system of ours is read
// into one tree, a top folder each, and every item is saved from its own partition, as The Sleuth
// Kit's icat reads it there; a session of such a tree reopens every partition.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/PartitionScan.h"
#include "app/ScanRun.h"
#include "pages/VolumeTypes.h"
#include "tests/CliSupport.h"
#include "tests/NtfsFixtures.h"
#include "tests/ZipInspect.h"
#include "tree/SessionFile.h"

namespace ornavel::test {
namespace {

struct SDisk {
  const char* Name;
  const char* Script;  // sfdisk's input
  uint64_t FatStart;   // the FAT32 volume mkfs.fat makes in place (sectors)
  uint64_t FatSectors;
  uint64_t NtfsStart;     // where the NTFS fixture volume is copied
  const char* Says;       // what the run says it reads
  const char* FatFolder;  // the top folders' names, as they start
  const char* NtfsFolder;
};

const std::vector<SDisk>& Disks() {
  static const std::vector<SDisk> disks = {
      {"an MBR with a FAT32 and an NTFS partition",
       "label: dos\\nstart=2048, size=67584, type=c\\nstart=69632, size=16384, type=7\\n", 2048,
       67584, 69632, "Reading partition 1 (FAT32, 'CARD', 33.0 MB) and partition 2 (NTFS, ",
       "Partition 1 (FAT32, 'CARD'", "Partition 2 (NTFS, "},
      {"an NTFS partition and a FAT32 one inside an extended partition",
       "label: dos\\nstart=2048, size=16384, type=7\\nstart=20480, size=71680, type=5\\n"
       "start=22528, size=67584, type=c\\n",
       22528, 67584, 2048, "Reading partition 1 (NTFS, ", "Partition 5 (FAT32, 'CARD'",
       "Partition 1 (NTFS, "},
  };
  return disks;
}

// The photos deleted from the FAT32 partition.
const std::vector<const char*> kDeletedPhotos = {"baseline.jpg", "progressive.jpg",
                                                 "exif-thumb.jpg"};

// The disk: its table by sfdisk, a FAT32 volume made by mkfs.fat at its partition's offset with
// photos copied in and deleted by mtools, the NTFS fixture's deleted photos copied in place.
bool MakeDisk(const fs::path& disk, const SDisk& d) {
  const std::string image = Quoted(disk);
  const std::string at = image + "@@" + std::to_string(d.FatStart * 512);
  std::string command =
      "truncate -s 48M " + image + " && printf '" + d.Script + "' | sfdisk -q " + image +
      " && mkfs.fat -F 32 -s 1 -n CARD --offset " + std::to_string(d.FatStart) + " " + image + " " +
      std::to_string(d.FatSectors / 2) + " >/dev/null && mmd -i " + at + " ::/DCIM && mcopy -i " +
      at + " " + Quoted(FixturePath("jpeg/small.jpg")) + " ::/DCIM/kept.jpg";
  // All copied before any is deleted, so that no photo takes a deleted one's clusters.
  for (const char* photo : kDeletedPhotos)
    command += std::string(" && mcopy -i ") + at + " " +
               Quoted(FixturePath(std::string("jpeg/") + photo)) + " ::/DCIM/" + photo;
  for (const char* photo : kDeletedPhotos)
    command += std::string(" && mdel -i ") + at + " ::/DCIM/" + photo;
  command += " && dd if=" + Quoted(NtfsFixtureDir() / "sample-ntfs.img") + " of=" + image +
             " bs=512 seek=" + std::to_string(d.NtfsStart) + " conv=notrunc status=none";
  std::string out;
  return RunCommand("MTOOLS_SKIP_CHECK=1 " + command + " 2>&1", out) == 0;
}

// The bytes of every deleted file The Sleuth Kit finds in the partition at that sector.
std::set<std::vector<uint8_t>> DeletedFilesBySleuthKit(const fs::path& disk, uint64_t start) {
  std::set<std::vector<uint8_t>> files;
  const std::string offset = " -o " + std::to_string(start) + " " + Quoted(disk);
  std::istringstream lines(RunCommand("fls -r -d -F" + offset));
  for (std::string line; std::getline(lines, line);) {
    // "r/r * 37-128-1:	Photos/beach.jpg"
    const size_t star = line.find("* ");
    const size_t colon = line.find(':', star);
    if (star == std::string::npos || colon == std::string::npos) continue;
    const std::string inode = line.substr(star + 2, colon - star - 2);
    const std::string bytes = RunCommand("icat" + offset + " " + inode);
    files.emplace(bytes.begin(), bytes.end());
  }
  return files;
}

// Checks that the saved files lie in the two partition folders only, each byte for byte a
// deleted file of its own partition as icat gives it, the FAT32 photos all there.
void ExpectSavedFromTheirPartitions(const std::map<std::string, std::vector<uint8_t>>& saved,
                                    const fs::path& disk, const SDisk& d) {
  const auto fat = DeletedFilesBySleuthKit(disk, d.FatStart);
  const auto ntfs = DeletedFilesBySleuthKit(disk, d.NtfsStart);
  ASSERT_FALSE(fat.empty());
  ASSERT_FALSE(ntfs.empty());
  std::set<std::vector<uint8_t>> fromFat;
  size_t fromNtfs = 0;
  for (const auto& [path, bytes] : saved) {
    if (path.rfind(d.FatFolder, 0) == 0) {
      EXPECT_TRUE(fat.count(bytes)) << path << " is no deleted file of the FAT32 partition";
      fromFat.insert(bytes);
    } else if (path.rfind(d.NtfsFolder, 0) == 0) {
      EXPECT_TRUE(ntfs.count(bytes)) << path << " is no deleted file of the NTFS partition";
      ++fromNtfs;
    } else {
      ADD_FAILURE() << path << " lies in no partition's folder";
    }
  }
  for (const char* photo : kDeletedPhotos)
    EXPECT_TRUE(fromFat.count(ReadFile(FixturePath(std::string("jpeg/") + photo)))) << photo;
  EXPECT_GT(fromNtfs, 3u);
}

#define REQUIRE_DISK_TOOLS()                                                                   \
  REQUIRE_TOOLS("the partitioned disks cannot be made", "sfdisk", "mkfs.fat", "mcopy", "mdel", \
                "mmd", "dd", "truncate", "fls", "icat");                                       \
  REQUIRE_NTFS_FIXTURES()

TEST(DiskPartitionsTree, EveryReadablePartitionIsReadAndSavedFromItself) {
  REQUIRE_DISK_TOOLS();
  for (const SDisk& d : Disks()) {
    SCOPED_TRACE(d.Name);
    CTempDir dir;
    const fs::path disk = dir.Path / "disk.img";
    ASSERT_TRUE(MakeDisk(disk, d));
    const std::string log = " --log " + Quoted(dir.Path / "log.txt");
    for (const char* mode : {"deleted", "formatted"}) {
      SCOPED_TRACE(mode);
      const std::string run =
          std::string("recover --mode ") + mode + " --source " + Quoted(disk) + log;
      const auto listed = RunCli(run + " --list");
      ASSERT_EQ(listed.Status, 0) << listed.Output;
      EXPECT_NE(listed.Output.find(d.Says), std::string::npos) << listed.Output;
      EXPECT_NE(listed.Output.find(std::string("  ") + d.FatFolder), std::string::npos)
          << listed.Output;
      EXPECT_NE(listed.Output.find(std::string("  ") + d.NtfsFolder), std::string::npos)
          << listed.Output;
      if (std::string(mode) == "formatted") continue;  // formatted also finds the live files
      const fs::path out = dir.Path / (std::string("out-") + mode);
      const auto saved = RunCli(run + " --on-conflict rename --output " + Quoted(out));
      ASSERT_EQ(saved.Status, 0) << saved.Output;
      ExpectSavedFromTheirPartitions(SavedBytes(out), disk, d);
    }
  }
}

TEST(DiskPartitionsTree, ASessionOfSeveralPartitionsSavesTheSameBytes) {
  REQUIRE_DISK_TOOLS();
  const SDisk& d = Disks()[1];
  CTempDir dir;
  const fs::path disk = dir.Path / "disk.img";
  ASSERT_TRUE(MakeDisk(disk, d));
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  const fs::path session = dir.Path / "disk.srs";
  const fs::path direct = dir.Path / "direct";
  ASSERT_EQ(RunCli("recover --mode deleted --on-conflict rename --source " + Quoted(disk) +
                   " --save-session " + Quoted(session) + " --output " + Quoted(direct) + log)
                .Status,
            0);
  SSession read;
  ASSERT_EQ(ReadSessionFile(session, read), ESessionRead::Ok);
  const CFoundTree tree(read.Root);
  ASSERT_EQ(read.Partitions.size(), 2u);
  EXPECT_EQ(read.Partitions[0].FirstByte, d.NtfsStart * 512);
  EXPECT_EQ(read.Partitions[1].FirstByte, d.FatStart * 512);
  EXPECT_FALSE(read.Partition);

  const fs::path fromSession = dir.Path / "session";
  const auto saved = RunCli("session recover " + Quoted(session) + " --on-conflict rename" +
                            " --output " + Quoted(fromSession) + log);
  ASSERT_EQ(saved.Status, 0) << saved.Output;
  const auto bytes = SavedBytes(fromSession);
  EXPECT_EQ(bytes, SavedBytes(direct));
  ExpectSavedFromTheirPartitions(bytes, disk, d);

  // Into a ZIP archive, each entry read from its partition as well.
  const fs::path zipped = dir.Path / "zipped";
  const auto archived = RunCli("session recover " + Quoted(session) + " --compress" + " --output " +
                               Quoted(zipped) + log);
  ASSERT_EQ(archived.Status, 0) << archived.Output;
  const std::vector<fs::path> archives = SavedFiles(zipped);
  ASSERT_EQ(archives.size(), 1u);
  ASSERT_TRUE(ReadZip(zipped / archives.front(), dir.Path / "unzipped"));
  EXPECT_EQ(FilesBelow(dir.Path / "unzipped"), bytes);
}

// A page that fails on the first progress it is sent, as a walk's own failure would end it.
class CFailingOnce : public CRecordingSink {
 public:
  void Send(const CWorkerMessage& message) override {
    if (std::holds_alternative<SScanProgress>(message) && !Failed) {
      Failed = true;
      throw std::runtime_error("no room left");
    }
    CRecordingSink::Send(message);
  }

 private:
  bool Failed = false;
};

// The partitions of the disk, opened into a Formatted recovery of it as the front ends open them.
void OpenBoth(const fs::path& disk, CRecovery& recovery) {
  recovery.Mode = ERecoveryMode::Formatted;
  recovery.SourceName = disk.string();
  std::vector<SDiskVolume> readable;
  for (const SDiskVolume& volume : ListDiskVolumes(disk.string()).Volumes)
    if (volume.Readable()) readable.push_back(volume);
  std::vector<std::string> failures;
  OpenRecoveryPartitions(recovery, readable, failures);
  EXPECT_TRUE(failures.empty());
  for (SPartitionRead& read : recovery.Partitions)
    ChooseVolumeTypes(*read.Reader, {"JPG, JPEG"}, recovery.Log);
}

// One scan run through both partitions: its progress is one run's, the second partition's after
// the first's; a first partition whose walk fails is named in the incomplete outcome, and the
// second is still read; a stop in the first leaves the second unread.
TEST(DiskPartitionsTree, OneScanRunGoesThroughEveryPartition) {
  REQUIRE_DISK_TOOLS();
  const SDisk& d = Disks()[0];
  CTempDir dir;
  const fs::path disk = dir.Path / "disk.img";
  ASSERT_TRUE(MakeDisk(disk, d));
  const auto filesIn = [](const CNode* folder) {
    size_t files = 0;
    ForEachBelow(const_cast<CNode*>(folder),
                 [&](const CNode* node) { files += !node->IsFolder(); });
    return files;
  };
  {
    SCOPED_TRACE("progress");
    CLogCapture log;
    CRecovery recovery(log.Log);
    OpenBoth(disk, recovery);
    ASSERT_EQ(recovery.Partitions.size(), 2u);
    CPartitionsScan scan(recovery.Partitions);
    CRecordingSink page;
    CRunGate gate;
    gate.KeepRunning = 1;
    scan.Run(recovery.Mode, recovery.Tree, page, gate);
    EXPECT_EQ(scan.Result(), 1);
    EXPECT_EQ(scan.Problem(), "");
    const auto progress = page.Of<SScanProgress>();
    ASSERT_FALSE(progress.empty());
    const uint64_t total = (67584 + 16384);
    const uint64_t firstShare = 67584;
    uint64_t last = 0;
    bool secondSeen = false;
    for (const SScanProgress& p : progress) {
      EXPECT_EQ(p.Total, total);
      EXPECT_GE(p.Done, last);
      EXPECT_LE(p.Done, total);
      last = p.Done;
      secondSeen = secondSeen || p.Done > firstShare;
    }
    EXPECT_TRUE(secondSeen);
    const CNode* root = recovery.Tree.Root();
    ASSERT_TRUE(root && root->FirstChild && root->FirstChild->Next);
    EXPECT_GT(filesIn(root->FirstChild), 0u);
    EXPECT_GT(filesIn(root->FirstChild->Next), 0u);
  }
  {
    SCOPED_TRACE("the first partition's walk fails");
    CLogCapture log;
    CRecovery recovery(log.Log);
    OpenBoth(disk, recovery);
    CPartitionsScan scan(recovery.Partitions);
    CFailingOnce page;
    CScriptedPrompter prompter;
    CScanRun run(recovery, page, prompter, &scan);
    RunToEnd(run, page);
    const SRunOutcome outcome = run.Outcome();
    EXPECT_EQ(outcome.Kind, EOutcome::Incomplete);
    const std::string line = OutcomeLine("Scanning process", outcome);
    EXPECT_NE(line.find("Partition 1 (FAT32, 'CARD', 33.0 MB): the volume's scan ended early: "
                        "no room left"),
              std::string::npos)
        << line;
    const CNode* root = recovery.Tree.Root();
    ASSERT_TRUE(root && root->FirstChild && root->FirstChild->Next);
    EXPECT_GT(filesIn(root->FirstChild->Next), 0u);
  }
  {
    SCOPED_TRACE("a stop in the first partition");
    CLogCapture log;
    CRecovery recovery(log.Log);
    OpenBoth(disk, recovery);
    CPartitionsScan scan(recovery.Partitions);
    CRecordingSink page;
    CRunGate gate;
    gate.KeepRunning = 1;
    page.Handler = [&](const CWorkerMessage&) { gate.KeepRunning = 0; };
    scan.Run(recovery.Mode, recovery.Tree, page, gate);
    EXPECT_EQ(scan.Result(), 0);
    for (const SScanProgress& p : page.Of<SScanProgress>())
      EXPECT_LE(p.Done, uint64_t{67584});
    const CNode* root = recovery.Tree.Root();
    ASSERT_TRUE(root && root->FirstChild && root->FirstChild->Next);
    EXPECT_EQ(root->FirstChild->Next->Name, recovery.Partitions[1].Folder);
    EXPECT_EQ(filesIn(root->FirstChild->Next), 0u);
  }
}

// The list block ties the k-th partition to the root's k-th folder: a list that does not match
// the top folders, or is cut, is damage; a file with one partition block reads as before.
TEST(DiskPartitionsTree, TheSessionsPartitionListMatchesTheTopFolders) {
  CTempDir dir;
  const fs::path path = dir.Path / "p.srs";
  CNode root;
  root.Flags = kNodeLive | kNodeFolder;
  root.SetName(".");
  const auto addFolder = [&](const std::string& name) {
    auto* folder = new CNode;
    folder->Flags = kNodeLive | kNodeFolder;
    folder->SetName(name);
    root.InsertChild(folder);
  };
  addFolder("Partition 5 (FAT32)");
  addFolder("Partition 1 (NTFS)");
  const std::vector<SSessionPartition> two = {{1, 2048u * 512, 16384u * 512},
                                              {5, 22528u * 512, 67584u * 512}};
  struct SCase {
    const char* Name;
    std::optional<SSessionPartition> One;
    std::vector<SSessionPartition> List;
    size_t Cut;
    ESessionRead Read;
  };
  const std::vector<SCase> cases = {
      {"a list for both folders", std::nullopt, two, 0, ESessionRead::Ok},
      {"one partition block, as before", two[1], {}, 0, ESessionRead::Ok},
      {"a list cut short", std::nullopt, two, 1, ESessionRead::Damaged},
      {"a list of one for two folders", std::nullopt, {two[0]}, 0, ESessionRead::Damaged},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(WriteSessionFile(path, &root, ERecoveryMode::Deleted, "/tmp/disk.img",
                               ETreeView::ByType, std::nullopt, c.One, c.List),
              ESessionWrite::Ok);
    fs::resize_file(path, fs::file_size(path) - c.Cut);
    SSession session;
    ASSERT_EQ(ReadSessionFile(path, session), c.Read);
    const CFoundTree tree(session.Root);
    if (c.Read != ESessionRead::Ok) continue;
    EXPECT_EQ(session.Partition, c.One);
    EXPECT_EQ(session.Partitions, c.List);
  }
  ReleaseSubtree(root.FirstChild->Next);
  ReleaseSubtree(root.FirstChild);
  root.FirstChild = nullptr;
}

}  // namespace
}  // namespace ornavel::test
