// SPDX-License-Identifier: GPL-3.0-or-later
// The scan reads ahead in a thread of its own, matches sectors in two threads and checks whole
// items in two more; none of that may change what it finds: every item, in the same order, with
// the same sizes and ends, as when each sector is offered in turn.

#include <algorithm>
#include <array>
#include <map>
#include <sstream>

#include "app/ScanRun.h"
#include "scan/FileTypeTable.h"
#include "scan/MatchPass.h"
#include "scan/TypeChoice.h"
#include "storage/SectorPipeline.h"
#include "tests/TestSupport.h"
#include "tree/CarvedTree.h"

namespace ornavel::test {
namespace {

const fs::path kSample = SourceDir() / "samples" / "sample.img";

CScannerSet AllScanners(CActivityLog& log) {
  std::string unknown;
  return BuildScanners(*SelectTypes("", unknown), log);
}

// The sectors at which the read-ahead starts a new block.
std::vector<uint64_t> BlockStarts(uint64_t sectors) {
  std::vector<uint64_t> starts;
  uint64_t step = CSectorPipeline::kFirstReadBytes / 512;
  for (uint64_t at = 0; at < sectors; at += step) {
    starts.push_back(at);
    step = std::min<uint64_t>(step * 2, CSectorPipeline::kReadBytes / 512);
  }
  return starts;
}

// Every fixture file planted in noise, several of them starting on the last sector of a read
// block or the first of the next, with zeroed stretches between; and JPEGs whose data breaks off
// before an end marker, so the checks beside the scan turn some complete marks to cut.
fs::path MakeImage(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const char* name : {"baseline.jpg", "progressive.jpg"}) {
    std::vector<uint8_t> jpeg = Fixture(std::string("jpeg/") + name);
    jpeg.resize(jpeg.size() / 2);
    while (jpeg.back() == 0xFF)
      jpeg.pop_back();
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    files.push_back(folder / (std::string("broken-") + name));
    WriteFile(files.back(), jpeg);
  }
  for (const auto& entry : fs::recursive_directory_iterator(SourceDir() / "tests" / "fixtures")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "NOTICE" && entry.path().extension() != ".md")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  EXPECT_GT(files.size(), 40u);
  constexpr uint64_t kSectors = 64 * 2048;  // 64 MiB
  const std::vector<uint64_t> starts = BlockStarts(kSectors);
  CImageBuilder image(kSectors);
  image.Noise(0, kSectors, 7);
  uint64_t at = 1;
  size_t index = 0;
  for (const fs::path& file : files) {
    const auto boundary = std::upper_bound(starts.begin(), starts.end(), at);
    if (boundary != starts.end() && *boundary - at < 256) at = *boundary - index % 2;
    const std::vector<uint8_t> bytes = ReadFile(file);
    image.Put(at, bytes);
    at += (bytes.size() + 511) / 512 + 1 + index % 5;
    if (index % 7 == 0) {  // a zeroed gap, as unused space is
      image.Put(at, std::vector<uint8_t>(64 * 512));
      at += 64;
    }
    ++index;
  }
  EXPECT_LT(at, kSectors);
  return image.Save(folder / "planted.img");
}

// The found tree, one line per node in tree order: path, start, size, offset, end.
std::string TreeLines(const CNode* root) {
  std::ostringstream lines;
  ForEachBelow(const_cast<CNode*>(root), [&lines](CNode* node) {
    lines << (node->Parent ? node->Parent->Name + "/" : "") << node->Name << " " << node->Start
          << " " << node->Size << " " << node->Offset << " " << static_cast<int>(node->End) << "\n";
  });
  return lines.str();
}

class ParallelScan : public ::testing::Test {
 protected:
  // The tree a scan of image for every type builds with the given matching and checking threads.
  std::string Scan(const fs::path& image, unsigned threads) {
    CRecovery recovery(Log.Log);
    recovery.SourceName = image.string();
    recovery.SourceKind = ESourceKind::ImageFile;
    recovery.Scanners = AllScanners(Log.Log);
    CScanRun run(recovery, Sink, Prompter);
    run.MatchThreads = threads;
    run.CheckThreads = threads == 1 ? 0 : threads;
    RunToEnd(run, Sink);
    EXPECT_EQ(run.CurrentUnits(), run.TotalUnits());
    EXPECT_TRUE(Prompter.Shown.empty());
    return recovery.Tree.Root() ? TreeLines(recovery.Tree.Root()) : "";
  }

  // The items as a scan that offers every sector in turn finds them: per type, in the order
  // found (sector order), "start size end" of each main item.
  std::map<std::string, std::vector<std::string>> OfferEverySector(const fs::path& image) {
    CPhysicalDisk source;
    EXPECT_TRUE(source.Open(image.string(), ESourceKind::ImageFile));
    CScannerSet scanners = AllScanners(Log.Log);
    std::map<std::string, std::vector<std::string>> items;
    std::vector<uint8_t> sector(512);
    uint64_t skipUntil = 0;
    for (uint64_t s = 0; s < source.TotalSectors; ++s) {
      if (s < skipUntil) continue;
      EXPECT_TRUE(source.ReadSectors(sector.data(), 512, s));
      const auto item = OfferSector(scanners, source, s, sector);
      if (!item) continue;
      if (item->SkipsItsLength && item->Size / 512 > 2) skipUntil = s + item->Size / 512 - 2;
      items[item->Extension].push_back(std::to_string(s) + " " + std::to_string(item->Size) + " " +
                                       std::to_string(static_cast<int>(item->End)));
    }
    return items;
  }

  // The same from a scan's tree lines.
  static std::map<std::string, std::vector<std::string>> MainItems(const std::string& lines) {
    std::map<std::string, std::vector<std::string>> items;
    std::istringstream in(lines);
    std::string path, start, size, offset, end;
    while (in >> path >> start >> size >> offset >> end) {
      const size_t name = path.find("file#");
      if (name == std::string::npos) continue;
      items[path.substr(path.rfind('.') + 1)].push_back(start + " " + size + " " + end);
    }
    // The tree lists the items of a type newest first.
    for (auto& [type, list] : items)
      std::reverse(list.begin(), list.end());
    return items;
  }

  CTempDir Dir;
  CLogCapture Log;
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
};

TEST_F(ParallelScan, OneAndTwoThreadsFindWhatOfferingEverySectorFinds) {
  for (const fs::path& image : {kSample, MakeImage(Dir.Path)}) {
    SCOPED_TRACE(image.string());
    const std::string one = Scan(image, 1);
    const std::string two = Scan(image, 2);
    EXPECT_EQ(one, two);
    const auto expected = OfferEverySector(image);
    EXPECT_GE(expected.size(), 10u);  // many types were found
    if (image != kSample) {
      const std::string cut = " " + std::to_string(static_cast<int>(EItemEnd::Cut));
      EXPECT_GE(std::count_if(expected.at("JPG").begin(), expected.at("JPG").end(),
                              [&cut](const std::string& item) { return item.ends_with(cut); }),
                2);
    }
    EXPECT_EQ(MainItems(two), expected);
  }
}

// Both halves of a block, their seam and the block's ends: the same sectors as the table's own
// match, in order, for signatures at every place the table looks for them.
TEST(MatchPass, FindsTheSectorsTheTableMatchesInOrder) {
  CLogCapture log;
  const CScannerSet scanners = AllScanners(log.Log);
  const CSignatureTable& table = scanners.Table();
  ASSERT_FALSE(table.Entries().empty());

  constexpr uint32_t kSectors = 3001;
  CImageBuilder block(kSectors);
  block.Noise(0, kSectors, 3);
  uint32_t x = 12345;
  for (uint32_t i = 0; i < kSectors; ++i) {
    x = x * 1103515245 + 12345;
    const SSignature& entry = table.Entries()[(x >> 8) % table.Entries().size()];
    if ((x >> 4) % 3 != 0 && i != 0 && i != kSectors / 2 && i != kSectors - 1) continue;
    // The pattern at the start, at the end, or right before its own length of trailing bytes.
    std::vector<uint8_t> head(8, static_cast<uint8_t>(x >> 16));
    const unsigned n = entry.Length;
    const unsigned place = (x >> 20) % 3;
    const unsigned at = place == 0 ? 0 : place == 1 ? 8 - n : (n <= 4 ? 8 - 2 * n : 0);
    if (place == 2 && n <= 4) std::fill_n(head.begin(), 8 - n, 0);
    for (unsigned b = 0; b < n; ++b)
      head[at + b] = static_cast<uint8_t>(entry.Value >> (8 * (n - 1 - b)));
    block.Put(i, head);
  }
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < kSectors; ++i)
    if (table.Match(std::span<const uint8_t, 8>(block.Bytes.data() + size_t{i} * 512, 8)) != 0)
      expected.push_back(i);
  ASSERT_GT(expected.size(), kSectors / 4);

  CMatchPass single(table, 1);
  CMatchPass pair(table, 2);
  // Whole blocks, short ones matched on one thread, and an odd count split unevenly.
  for (const uint32_t count : {kSectors, 17u, kSectors - 1, 0u, kSectors}) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> want;
    std::copy_if(expected.begin(), expected.end(), std::back_inserter(want),
                 [count](uint32_t i) { return i < count; });
    const auto one = single.Match(block.Bytes.data(), count, 512);
    EXPECT_EQ(std::vector<uint32_t>(one.begin(), one.end()), want);
    const auto two = pair.Match(block.Bytes.data(), count, 512);
    EXPECT_EQ(std::vector<uint32_t>(two.begin(), two.end()), want);
  }
}

// The read-ahead hands out every sector of its ranges once, in order, with the source's bytes.
TEST(SectorPipeline, HandsOutEverySectorOfItsRangesInOrder) {
  CTempDir dir;
  constexpr uint64_t kSectors = 40000;
  CImageBuilder image(kSectors);
  image.Noise(0, kSectors, 11);
  const fs::path path = image.Save(dir.Path / "noise.img");
  CPhysicalDisk disk;
  ASSERT_TRUE(disk.Open(path.string(), ESourceKind::ImageFile));
  const std::vector<SSectorRange> ranges = {{5, 6}, {100, 20000}, {20000, 20000}, {30000, 40000}};
  CSectorPipeline pipeline(disk, ranges);
  std::vector<uint64_t> seen;
  SSectorBlock block;
  while (pipeline.Next(block)) {
    ASSERT_NE(block.Bytes, nullptr);
    ASSERT_LE(block.Count * 512u, CSectorPipeline::kReadBytes);
    for (uint32_t i = 0; i < block.Count; ++i)
      seen.push_back(block.First + i);
    EXPECT_TRUE(std::equal(block.Bytes, block.Bytes + size_t{block.Count} * 512,
                           image.Bytes.begin() + static_cast<std::ptrdiff_t>(block.First * 512)))
        << block.First;
  }
  EXPECT_FALSE(pipeline.Next(block));
  std::vector<uint64_t> expected;
  for (const SSectorRange& range : ranges)
    for (uint64_t s = range.First; s < range.End; ++s)
      expected.push_back(s);
  EXPECT_EQ(seen, expected);

  // A consumer that stops early leaves the reader to be stopped with the pipeline.
  CSectorPipeline early(disk, {{0, kSectors}});
  ASSERT_TRUE(early.Next(block));
  EXPECT_EQ(block.First, 0u);
}

}  // namespace
}  // namespace ornavel::test
