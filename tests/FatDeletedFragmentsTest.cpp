// SPDX-License-Identifier: GPL-3.0-or-later
// Deleted files written around live ones, on FAT16, FAT32 (mkfs.fat + mtools) and exFAT
// (mkfs.exfat + exfat-fuse): Recover Deleted follows a deleted file over the free clusters only,
// so one that filled a gap and went on after a live file comes back whole; one whose first
// cluster a live file took since is marked overwritten, names that file, is left unchecked, and
// is still saved when ticked.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "fs/FatLayout.h"
#include "fs/FileSystemTable.h"
#include "pages/ResultsChecks.h"
#include "tests/CliSupport.h"
#include "tests/VolumeTestSupport.h"
#include "tree/Selection.h"
#include "tree/SessionFile.h"

namespace ornavel::test {
namespace {

struct SVolume {
  const char* Name;
  const char* FileSystem;
  uint32_t ClusterBytes;
};

constexpr SVolume kVolumes[] = {
    {"fat16", "FAT16", 2048},
    {"fat32", "FAT32", 512},
    {"exfat", "exFAT", 4096},
};

// Written (Clusters > 0, less 100 bytes, so the last cluster is not full) or deleted, in order.
struct SStep {
  const char* Path;
  int Clusters;
};

struct SCase {
  const char* Name;
  std::vector<SStep> Steps;
  const char* Whole;        // a deleted file that must come back byte-exact, or null
  const char* Overwritten;  // a deleted file whose first cluster a live file took, or null
  const char* Owner;        // that live file
};

// P and Q, P deleted, R written into P's gap and on after Q, R deleted; then S takes the first
// free clusters, R's first, and T, deleted at once, the next.
const std::vector<SStep> kAroundLive = {{"DCIM/photo p.jpg", 4},
                                        {"DCIM/photo q.jpg", 3},
                                        {"DCIM/photo p.jpg", 0},
                                        {"DCIM/photo r.jpg", 10},
                                        {"DCIM/photo r.jpg", 0}};

const SCase kCases[] = {
    {"deleted around a live file", kAroundLive, "DCIM/photo r.jpg", nullptr, nullptr},
    {"first cluster reused",
     [] {
       auto steps = kAroundLive;
       steps.insert(steps.end(),
                    {{"NEW/photo s.jpg", 2}, {"NEW/photo t.jpg", 1}, {"NEW/photo t.jpg", 0}});
       return steps;
     }(),
     nullptr, "DCIM/photo r.jpg", "NEW/photo s.jpg"},
};

// Bytes that differ in every 4-byte piece, so a cluster read from the wrong place shows.
std::string Payload(const std::string& name, size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2166136261u;
  for (char c : name)
    state = (state ^ static_cast<uint8_t>(c)) * 16777619u;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

size_t StepBytes(const SVolume& volume, const SStep& step) {
  return step.Clusters * volume.ClusterBytes - 100;
}

void WritePayload(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// FAT through mtools. The FAT32 FSInfo next-free hint is cleared before each write, so the search
// for free clusters starts at the volume's beginning, as on a camera.
bool MakeFat(const fs::path& dir, const fs::path& image, const SVolume& volume,
             const std::vector<SStep>& steps) {
  const std::string fat32 = volume.FileSystem == std::string("FAT32") ? "-F 32 -s 1" : "-F 16 -s 4";
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
  if (std::system(("mkfs.fat -C " + fat32 + " " + Quoted(image) + " 40960 >/dev/null && " + mtools +
                   "mmd -i " + Quoted(image) + " ::/DCIM ::/NEW")
                      .c_str()) != 0)
    return false;
  for (const SStep& step : steps) {
    std::string command;
    if (step.Clusters == 0) {
      command = "mdel -i " + Quoted(image) + " " + Quoted("::/" + std::string(step.Path));
    } else {
      if (volume.FileSystem == std::string("FAT32")) {
        std::vector<uint8_t> unknown(4, 0xFF);
        PatchFile(image, 512 + fat::fsinfo::NextFree.Offset, unknown);
      }
      WritePayload(dir / "payload", Payload(step.Path, StepBytes(volume, step)));
      command = "mcopy -i " + Quoted(image) + " " + Quoted(dir / "payload") + " " +
                Quoted("::/" + std::string(step.Path));
    }
    if (std::system((mtools + command).c_str()) != 0) return false;
  }
  return true;
}

// exFAT through exfat-fuse on a loop device, synced after each step.
bool MakeExfat(const fs::path& dir, const fs::path& image, const std::vector<SStep>& steps) {
  const SVolume& volume = kVolumes[2];
  std::string script = "set -e\nmnt=" + Quoted(dir / "mnt") +
                       "\nmkdir -p \"$mnt\"\ntruncate -s 32M " + Quoted(image) +
                       "\nmkfs.exfat -c 4K " + Quoted(image) +
                       " >/dev/null\nloop=$(losetup -f --show " + Quoted(image) +
                       ")\ntrap 'mountpoint -q \"$mnt\" && umount \"$mnt\"; losetup -d "
                       "\"$loop\"' EXIT\nmount.exfat-fuse \"$loop\" \"$mnt\" >/dev/null\n"
                       "mkdir \"$mnt/DCIM\" \"$mnt/NEW\"\n";
  int written = 0;
  for (const SStep& step : steps) {
    const std::string target = "\"$mnt\"/" + Quoted(step.Path);
    if (step.Clusters == 0) {
      script += "rm " + target + "\nsync\n";
      continue;
    }
    const fs::path payload = dir / ("payload" + std::to_string(++written));
    WritePayload(payload, Payload(step.Path, StepBytes(volume, step)));
    script += "cp " + Quoted(payload) + " " + target + "\nsync\n";
  }
  WritePayload(dir / "make.sh", script);
  return std::system(("bash " + Quoted(dir / "make.sh") + " >/dev/null 2>&1").c_str()) == 0;
}

class FatDeletedFragments : public CVolumeTest {
 protected:
  // The volume made by the case's steps, opened and scanned by Recover Deleted.
  std::unique_ptr<CLogicalDisk> Scan(const SVolume& volume, const SCase& c) {
    Image = Dir.Path / (std::string(volume.Name) + ".img");
    fs::remove(Image);
    const bool made = volume.FileSystem == std::string("exFAT")
                          ? MakeExfat(Dir.Path, Image, c.Steps)
                          : MakeFat(Dir.Path, Image, volume, c.Steps);
    EXPECT_TRUE(made);
    if (!made) return nullptr;
    auto reader = Open();
    if (!reader) return nullptr;
    Tree.Reset();
    reader->LoadVolumeLayoutUnder(Gate);
    reader->QuickScan(Tree, Sink, Gate);
    return reader;
  }
  std::unique_ptr<CLogicalDisk> Open() {
    SOpenResult opened = OpenVolumeReader(Image.string());
    EXPECT_TRUE(opened.Opened()) << opened.Reason;
    return opened.Opened() ? std::move(opened.Reader) : nullptr;
  }
  CTempDir Dir;
  fs::path Image;
};

TEST_F(FatDeletedFragments, DeletedFilesFollowFreeClustersAndOverwrittenOnesAreMarked) {
  REQUIRE_TOOLS("the volumes are made by dosfstools, mtools, exfatprogs and exfat-fuse", "mkfs.fat",
                "mcopy", "mmd", "mdel", "mkfs.exfat", "mount.exfat-fuse", "losetup");
  if (geteuid() != 0) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
  for (const SVolume& volume : kVolumes) {
    for (const SCase& c : kCases) {
      SCOPED_TRACE(std::string(volume.Name) + ": " + c.Name);
      auto reader = Scan(volume, c);
      ASSERT_TRUE(reader);
      ASSERT_TRUE(Root());
      auto sizeOf = [&](const char* path) {
        for (const SStep& step : c.Steps)
          if (step.Clusters > 0 && path == std::string(step.Path)) return StepBytes(volume, step);
        return size_t{0};
      };
      if (c.Whole) {
        const CNode* whole = FindPath(c.Whole);
        ASSERT_TRUE(whole) << c.Whole;
        EXPECT_EQ(whole->Flags & (kNodeLive | kNodeOverwritten), 0);
        EXPECT_TRUE(ExtractedBytes(*reader, whole) == Payload(c.Whole, sizeOf(c.Whole)));
        ForEachBelow(Root(), [&](CNode* node) {
          EXPECT_EQ(node->Flags & kNodeOverwritten, 0) << PathOf(node);
        });
      }
      if (!c.Overwritten) continue;
      CNode* node = const_cast<CNode*>(FindPath(c.Overwritten));
      ASSERT_TRUE(node) << c.Overwritten;
      EXPECT_EQ(node->Flags & (kNodeLive | kNodeOverwritten), kNodeOverwritten);
      EXPECT_EQ(node->Checked, 0);
      EXPECT_EQ(reader->OverwrittenBy(*node), c.Owner);
      EXPECT_EQ(FindPath(c.Owner)->Flags & kNodeOverwritten, 0);
      // Its folder also holds a live file: checked in part.
      EXPECT_EQ(CheckStateOf(node->Parent), ECheckState::Partly);
      // Checking everything passes over it; ticking it takes it, and its bytes are saved.
      SetChecked(Root(), true);
      EXPECT_EQ(node->Checked, 0);
      SetChecked(node, true);
      EXPECT_EQ(node->Checked, 1);
      EXPECT_EQ(ExtractedBytes(*reader, node).size(), node->Size);
      // A session keeps the mark; a reader that did not scan (the session reopened) names the
      // live file as well.
      SetChecked(node, false);
      const fs::path session = Dir.Path / "scan.srs";
      ASSERT_EQ(WriteSessionFile(session, Root(), ERecoveryMode::Deleted, Image.string()),
                ESessionWrite::Ok);
      SSession loaded;
      ASSERT_EQ(ReadSessionFile(session, loaded), ESessionRead::Ok);
      CFoundTree reopened(loaded.Root);
      const CNode* again = test::FindPath(reopened.Root(), c.Overwritten);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->Flags & kNodeOverwritten, kNodeOverwritten);
      EXPECT_EQ(again->Checked, 0);
      auto fresh = Open();
      ASSERT_TRUE(fresh);
      EXPECT_EQ(fresh->OverwrittenBy(*again), c.Owner);
    }
  }
}

// The command line lists the overwritten file with the live file that took it, in text and JSON,
// and a save of everything leaves it out.
TEST_F(FatDeletedFragments, TheCommandLineNamesTheFileThatTookTheClusters) {
  REQUIRE_TOOLS("the volume is made by dosfstools and mtools", "mkfs.fat", "mcopy", "mmd", "mdel");
  const SVolume& volume = kVolumes[1];
  const SCase& c = kCases[1];
  Image = Dir.Path / "card.img";
  ASSERT_TRUE(MakeFat(Dir.Path, Image, volume, c.Steps));
  const std::string recover = "recover --mode deleted --keep-folders --source " + Quoted(Image);
  const auto text = RunCli(recover + " --list");
  EXPECT_NE(text.Output.find("overwritten by NEW/photo s.jpg"), std::string::npos) << text.Output;
  const auto json = RunCli(recover + " --list --format json");
  EXPECT_NE(json.Output.find(R"("overwritten_by":"NEW/photo s.jpg")"), std::string::npos)
      << json.Output;
  const fs::path out = Dir.Path / "out";
  fs::create_directories(out);
  const auto saved = RunCli(recover + " --output " + Quoted(out));
  EXPECT_EQ(saved.Status, 0) << saved.Output;
  const auto files = SavedBytes(out);
  std::vector<std::string> names;
  for (const auto& [path, bytes] : files)
    names.push_back(fs::path(path).filename().string());
  // P and R are overwritten: not saved unless ticked.
  EXPECT_EQ(names, std::vector<std::string>{"photo t.jpg"});
}

}  // namespace
}  // namespace ornavel::test
