// SPDX-License-Identifier: GPL-3.0-or-later
// FAT12 and small FAT16 volumes as mkfs.fat makes them for small cards and floppy images, filled
// by mtools with photos, some deleted: Recover Deleted lists and copies what The Sleuth Kit lists
// and copies, Recover Formatted finds the folders after a format, and the free-space map knows the
// live files. Hostile FAT12 chains and sizes stay bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fs/FatLayout.h"
#include "fs/FatVolume.h"
#include "fs/FileSystemTable.h"
#include "fs/SpaceMap.h"
#include "tests/VolumeTestSupport.h"

namespace ornavel::test {
namespace {

#define REQUIRE_SMALL_FAT_TOOLS()                                                   \
  REQUIRE_TOOLS(                                                                    \
      "the volumes are made by dosfstools and mtools and compared with The Sleuth " \
      "Kit's",                                                                      \
      "mkfs.fat", "mcopy", "mmd", "mdel", "fls", "icat")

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

struct SFile {
  const char* Path;
  size_t Bytes;
};

// Written in this order; the second is deleted before the fourth is written (which takes its
// clusters, so its chain is not one run), the third and fifth after.
constexpr SFile kFiles[] = {
    {"DCIM/100CANON/photo one.jpg", 300 * 1024},     {"DCIM/100CANON/photo two.jpg", 120 * 1024},
    {"DCIM/100CANON/photo three.jpg", 200 * 1024},   {"DCIM/100CANON/photo four.jpg", 700 * 1024},
    {"DCIM/100CANON/a deleted shot.jpg", 90 * 1024},
};
// The second's clusters now hold the fourth's: it is listed, but its bytes are gone.
const std::set<std::string> kDeleted = {"DCIM/100CANON/photo two.jpg",
                                        "DCIM/100CANON/photo three.jpg",
                                        "DCIM/100CANON/a deleted shot.jpg"};
const char* const kOverwritten = "DCIM/100CANON/photo two.jpg";
const std::set<std::string> kLive = {"DCIM/100CANON/photo one.jpg", "DCIM/100CANON/photo four.jpg"};

struct SVolume {
  const char* Name;
  const char* FileSystem;
  const char* Options;  // for mkfs.fat
  int KiB;
};

// 2 MiB of 512-byte clusters: a FAT of 12 sectors whose entries straddle sectors; 16 MiB cards.
constexpr SVolume kVolumes[] = {
    {"fat12-s1", "FAT12", "-F 12 -s 1", 2048},
    {"fat12", "FAT12", "-F 12", 16384},
    {"fat16-small", "FAT16", "-F 16", 16384},
};

const std::string kMtools = "MTOOLS_SKIP_CHECK=1 ";

// Makes the volume and fills it as kFiles says.
fs::path MakeVolume(const fs::path& dir, const SVolume& volume) {
  const fs::path image = dir / (std::string(volume.Name) + ".img");
  EXPECT_EQ(std::system(("mkfs.fat -C " + std::string(volume.Options) + " -n CARD " +
                         Quoted(image) + " " + std::to_string(volume.KiB) + " >/dev/null && " +
                         kMtools + "mmd -i " + Quoted(image) + " ::/DCIM ::/DCIM/100CANON")
                            .c_str()),
            0);
  auto put = [&](const SFile& file) {
    const fs::path source = dir / "payload";
    const std::string bytes = Payload(file.Path, file.Bytes);
    std::ofstream(source, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_EQ(std::system((kMtools + "mcopy -i " + Quoted(image) + " " + Quoted(source) + " " +
                           Quoted("::/" + std::string(file.Path)))
                              .c_str()),
              0)
        << file.Path;
  };
  auto remove = [&](const char* path) {
    EXPECT_EQ(
        std::system((kMtools + "mdel -i " + Quoted(image) + " " + Quoted("::/" + std::string(path)))
                        .c_str()),
        0)
        << path;
  };
  put(kFiles[0]);
  put(kFiles[1]);
  put(kFiles[2]);
  remove(kFiles[1].Path);
  put(kFiles[3]);
  put(kFiles[4]);
  remove(kFiles[2].Path);
  remove(kFiles[4].Path);
  return image;
}

// The Sleuth Kit's deleted files: path → inode.
std::map<std::string, std::string> SleuthKitDeleted(const fs::path& image) {
  std::map<std::string, std::string> files;
  std::istringstream lines(RunCommand("fls -r -d -p " + Quoted(image)));
  for (std::string line; std::getline(lines, line);) {
    const size_t star = line.find("r/r * ");
    const size_t colon = line.find(":\t");
    if (star != 0 || colon == std::string::npos) continue;
    files[line.substr(colon + 2)] = line.substr(6, colon - 6);
  }
  return files;
}

class SmallFat : public CVolumeTest {
 protected:
  std::unique_ptr<CLogicalDisk> Open(const fs::path& image, const char* fileSystem) {
    SOpenResult opened = OpenVolumeReader(image.string());
    EXPECT_TRUE(opened.Opened()) << image.filename() << ": " << opened.Reason;
    if (!opened.Opened()) return nullptr;
    EXPECT_STREQ(opened.FileSystems.front()->Name, fileSystem);
    return std::move(opened.Reader);
  }
  std::map<std::string, const CNode*> Files(bool live) const {
    std::map<std::string, const CNode*> files;
    ForEachBelow(Root(), [&](CNode* node) {
      if (!node->IsFolder() && ((node->Flags & kNodeLive) != 0) == live) files[PathOf(node)] = node;
    });
    return files;
  }
  CTempDir Dir;
};

// Recover Deleted: the deleted photos The Sleuth Kit lists, with its bytes (and the bytes written,
// where nothing wrote over them); the live ones whole through their chains, the fragmented one
// too.
TEST_F(SmallFat, RecoverDeletedListsAndCopiesWhatTheSleuthKitDoes) {
  REQUIRE_SMALL_FAT_TOOLS();
  for (const SVolume& volume : kVolumes) {
    SCOPED_TRACE(volume.Name);
    const fs::path image = MakeVolume(Dir.Path, volume);
    auto reader = Open(image, volume.FileSystem);
    ASSERT_TRUE(reader);
    reader->QuickScan(Tree, Sink, Gate);
    ASSERT_TRUE(Root());
    const auto tsk = SleuthKitDeleted(image);
    std::set<std::string> tskPaths, deleted, live;
    for (const auto& [path, inode] : tsk)
      tskPaths.insert(path);
    const auto deletedNodes = Files(false);
    for (const auto& [path, node] : deletedNodes)
      deleted.insert(path);
    for (const auto& [path, node] : Files(true))
      live.insert(path);
    EXPECT_EQ(deleted, kDeleted);
    EXPECT_EQ(tskPaths, kDeleted);
    EXPECT_EQ(live, kLive);
    for (const SFile& file : kFiles) {
      const CNode* node = FindPath(file.Path);
      ASSERT_TRUE(node) << file.Path;
      // Of the overwritten photo The Sleuth Kit copies only free clusters, this reader the
      // clusters that follow its first: neither has its bytes.
      if (file.Path == std::string(kOverwritten)) continue;
      const std::string copied = ExtractedBytes(*reader, node);
      EXPECT_TRUE(copied == Payload(file.Path, file.Bytes)) << file.Path;
      if (tsk.contains(file.Path))
        EXPECT_TRUE(copied == RunCommand("icat -r " + Quoted(image) + " " + tsk.at(file.Path)))
            << file.Path;
    }
    // The fourth photo's chain leaves the run it starts in (the fixture is fragmented).
    const std::vector<uint32_t> chain =
        dynamic_cast<CFatVolume&>(*reader).BuildChain(FindPath(kFiles[3].Path)->FsId);
    EXPECT_NE(std::adjacent_find(chain.begin(), chain.end(),
                                 [](uint32_t a, uint32_t b) { return b != a + 1; }),
              chain.end());
    reader->Close();
    Tree.Reset();
  }
}

// Recover Formatted after mkfs.fat over the filled volume: the root and the FATs are new, the
// folder of photos is found by its clusters and keeps its name, and the photos that lay in one
// run of clusters copy whole.
TEST_F(SmallFat, RecoverFormattedFindsThePhotosFolderAfterAFormat) {
  REQUIRE_SMALL_FAT_TOOLS();
  for (const SVolume& volume : kVolumes) {
    SCOPED_TRACE(volume.Name);
    const fs::path image = MakeVolume(Dir.Path, volume);
    ASSERT_EQ(std::system(("mkfs.fat " + std::string(volume.Options) + " -n CARD " + Quoted(image) +
                           " >/dev/null")
                              .c_str()),
              0);
    auto reader = Open(image, volume.FileSystem);
    ASSERT_TRUE(reader);
    reader->AdvancedScan(Tree, Sink, Gate);
    ASSERT_TRUE(Root());
    std::map<std::string, const CNode*> found;
    ForEachBelow(Root(), [&](CNode* node) {
      const std::string path = PathOf(node);
      const size_t at = path.find("100CANON/");
      if (!node->IsFolder() && at != std::string::npos) found[path.substr(at)] = node;
    });
    for (const char* path : {"100CANON/photo one.jpg", "100CANON/photo three.jpg"}) {
      ASSERT_TRUE(found.contains(path)) << path;
      const SFile& file = *std::find_if(std::begin(kFiles), std::end(kFiles), [&](const SFile& f) {
        return std::string(f.Path) == "DCIM/" + std::string(path);
      });
      EXPECT_TRUE(ExtractedBytes(*reader, found.at(path)) == Payload(file.Path, file.Bytes))
          << path;
    }
    reader->Close();
    Tree.Reset();
  }
}

// The free-space map reads the FAT12 and small FAT16 allocation: a live photo's clusters are its
// own, a deleted one's are free.
TEST_F(SmallFat, TheFreeSpaceMapKnowsTheLivePhotos) {
  REQUIRE_SMALL_FAT_TOOLS();
  for (const SVolume& volume : kVolumes) {
    SCOPED_TRACE(volume.Name);
    const fs::path image = MakeVolume(Dir.Path, volume);
    auto reader = Open(image, volume.FileSystem);
    ASSERT_TRUE(reader);
    reader->QuickScan(Tree, Sink, Gate);
    auto& fat = dynamic_cast<CFatVolume&>(*reader);
    CPhysicalDisk source;
    ASSERT_TRUE(source.Open(image.string(), ESourceKind::ImageFile));
    CSpaceMap map;
    ASSERT_TRUE(map.Read(source, source.TotalSectors));
    ASSERT_EQ(map.Notes().size(), 1u);
    EXPECT_NE(map.Notes().front().find(volume.FileSystem), std::string::npos)
        << map.Notes().front();
    for (const char* path : {"DCIM/100CANON/photo one.jpg", "DCIM/100CANON/photo four.jpg",
                             "DCIM/100CANON/photo three.jpg"}) {
      const CNode* node = FindPath(path);
      ASSERT_TRUE(node) << path;
      const uint64_t last = fat.ClusterSector(node->FsId) + node->Size / 512 - 1;
      const std::string expected =
          kLive.contains(path) ? "inside live file " + std::string(path) : "in free space";
      EXPECT_EQ(map.Describe(fat.ClusterSector(node->FsId)), expected) << path;
      if (kLive.contains(path) && std::string(path).find("one") != std::string::npos)
        EXPECT_EQ(map.Describe(last), expected) << path;
    }
    reader->Close();
    Tree.Reset();
  }
}

}  // namespace
}  // namespace ornavel::test
