// SPDX-License-Identifier: GPL-3.0-or-later
// Recover Formatted on volumes filled by the real tools and quick-formatted over
// (tools/make-formatted-fixtures.sh): every file the volume held comes back whole, in its folder.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "fs/NTFS.h"
#include "fs/VolumeScan.h"
#include "tests/VolumeTestSupport.h"

namespace ornavel::test {
namespace {

const CFixtureBuild& FormattedFixtures() {
  static const CFixtureBuild build("make-formatted-fixtures.sh",
                                   {"mkntfs", "ntfs-3g", "ifind", "mkfs.fat", "mcopy", "mmd",
                                    "python3", "sha256sum", "mountpoint", "umount"},
                                   {"/dev/fuse"});
  return build;
}

#define REQUIRE_FORMATTED_FIXTURES() \
  if (FormattedFixtures().Path().empty()) ORNAVEL_SKIP_OR_FAIL(FormattedFixtures().Problem)

// A file the volume held when it was formatted.
struct SWritten {
  std::string Path;
  std::string Sha256;
  std::string Record;  // NTFS: its MFT record on the volume before the format
};

std::vector<SWritten> Manifest(const std::string& name) {
  std::vector<SWritten> files;
  std::ifstream lines(FormattedFixtures().Path() / name);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    SWritten file;
    std::getline(fields, file.Path, '\t');
    std::getline(fields, file.Sha256, '\t');
    std::getline(fields, file.Record, '\t');
    files.push_back(file);
  }
  return files;
}

std::string Sha256(const std::string& bytes) {
  CTempDir dir;
  std::ofstream(dir.Path / "bytes", std::ios::binary) << bytes;
  return RunCommand("sha256sum " + Quoted(dir.Path / "bytes")).substr(0, 64);
}

std::string BaseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

class FormattedVolume : public CVolumeTest {
 protected:
  // Every node of the tree named like the file, its own folder's first.
  std::vector<const CNode*> Named(const std::string& path) const {
    std::vector<const CNode*> nodes;
    if (const CNode* exact = FindPath(path)) nodes.push_back(exact);
    ForEachBelow(Root(), [&](CNode* node) {
      if (!node->IsFolder() && node->Name == BaseName(path) &&
          (nodes.empty() || node != nodes.front()))
        nodes.push_back(node);
    });
    return nodes;
  }
  std::unique_ptr<CLogicalDisk> Scan(const fs::path& image, ERecoveryMode mode) {
    auto reader = MakeReader(VolumeFileSystemName(image));
    if (!reader || reader->OpenVolume(image) != 1 || reader->ReadBootSector() != 1) return nullptr;
    reader->LoadVolumeLayout();
    mode == ERecoveryMode::Deleted ? reader->QuickScan(Tree, Sink, Gate)
                                   : reader->AdvancedScan(Tree, Sink, Gate);
    return reader;
  }
};

// Hard links are listed in each of their folders; files whose names or data lie in extension
// records (an attribute list) get both; resident, compressed and sparse files copy whole. Recover
// Deleted lists the same records on the volume before the format.
TEST_F(FormattedVolume, NtfsHardLinksAndAttributeListFilesComeBackInTheirFolders) {
  REQUIRE_FORMATTED_FIXTURES();
  REQUIRE_TOOLS("the copies are compared with The Sleuth Kit's", "icat", "istat");
  const fs::path original = FormattedFixtures().Path() / "ntfs-links.img";
  const auto written = Manifest("ntfs-links.manifest");
  ASSERT_EQ(written.size(), 51u);
  size_t withList = 0;
  for (const char* path : {"Videos/Trip 2024/Day one/clip.mp4", "Music/album.mp3"}) {
    for (const SWritten& file : written)
      if (file.Path == path)
        withList +=
            RunCommand("istat " + Quoted(original) + " " + file.Record).find("$ATTRIBUTE_LIST") !=
            std::string::npos;
  }
  ASSERT_EQ(withList, 2u) << "the fixture's files no longer have attribute lists";
  for (const auto& [mode, image] :
       {std::pair{ERecoveryMode::Deleted, original},
        {ERecoveryMode::Formatted, FormattedFixtures().Path() / "ntfs-links-formatted.img"}}) {
    auto reader = Scan(image, mode);
    ASSERT_TRUE(reader && Root()) << image.filename();
    size_t found = 0, exact = 0, placed = 0;
    for (const SWritten& file : written) {
      const auto nodes = Named(file.Path);
      if (nodes.empty()) continue;
      ++found;
      placed += PathOf(nodes.front()) == file.Path;
      const std::string copied = ExtractedBytes(*reader, nodes.front());
      const bool same = copied == RunCommand("icat " + Quoted(original) + " " + file.Record);
      EXPECT_TRUE(same) << image.filename() << ": " << file.Path;
      EXPECT_EQ(Sha256(copied), file.Sha256) << image.filename() << ": " << file.Path;
      exact += same;
    }
    EXPECT_EQ(found, written.size()) << image.filename();
    EXPECT_EQ(exact, written.size()) << image.filename();
    EXPECT_EQ(placed, written.size()) << image.filename();
    std::printf(
        "[ figures  ] %s: %zu files written; %zu found, %zu byte-exact, %zu in their folder\n",
        image.filename().c_str(), written.size(), found, exact, placed);
    reader->Close();
    Tree.Reset();
  }
}

// The format empties the root's first cluster only: the files listed in its later clusters come
// back at the root, and folders whose entries lay there keep their names.
TEST_F(FormattedVolume, Fat32FilesOfTheOldRootsLaterClustersComeBack) {
  REQUIRE_FORMATTED_FIXTURES();
  auto reader =
      Scan(FormattedFixtures().Path() / "fat32-longroot-formatted.img", ERecoveryMode::Formatted);
  ASSERT_TRUE(reader && Root());
  const auto written = Manifest("fat32-longroot.manifest");
  ASSERT_EQ(written.size(), 68u);
  size_t found = 0, exact = 0, placed = 0, rootFiles = 0, rootFound = 0;
  for (const SWritten& file : written) {
    const bool atRoot = file.Path.find('/') == std::string::npos;
    rootFiles += atRoot;
    const auto nodes = Named(file.Path);
    // The root's first cluster held the entries of "Crowded" and of the first root files.
    if (file.Path.starts_with("Made after")) {
      EXPECT_TRUE(FindPath(file.Path)) << file.Path << " is not in its folder";
    }
    if (nodes.empty()) continue;
    ++found;
    rootFound += atRoot;
    placed += PathOf(nodes.front()) == file.Path;
    const bool same = Sha256(ExtractedBytes(*reader, nodes.front())) == file.Sha256;
    EXPECT_TRUE(same) << file.Path;
    exact += same;
  }
  // Three lay in the first cluster; a name cut by a cluster's end whose short entry's checksum
  // another cut name shares keeps only the parts after the cut.
  EXPECT_GE(rootFound, rootFiles - 6);
  EXPECT_EQ(exact, found);
  std::printf(
      "[ figures  ] fat32-longroot-formatted.img: %zu files written (%zu at the root); "
      "%zu found (%zu at the root), %zu byte-exact, %zu in their folder\n",
      written.size(), rootFiles, found, rootFound, exact, placed);
  reader->Close();
}

}  // namespace
}  // namespace ornavel::test
