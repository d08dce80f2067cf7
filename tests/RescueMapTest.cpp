// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue map in GNU ddrescue's mapfile format: what it marks, its text read back as it was
// written, maps written by ddrescue itself read, ours read by ddrescuelog, and hostile maps
// refused with the line and the reason.

#include <string>
#include <vector>

#include "storage/RescueMap.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

using SBlock = CRescueMap::SBlock;

std::string ReadText(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(RescueMap, MarksSplitAndJoinBlocks) {
  CRescueMap map(1 << 20);
  map.Mark(0, 65536, ERescue::Finished);
  map.Mark(65536, 65536, ERescue::NonTrimmed);
  map.Mark(65536, 512, ERescue::Finished);  // joins the block before
  map.Mark(131072 - 512, 512, ERescue::BadSector);
  map.Mark(200000, 1 << 30, ERescue::NonScraped);  // cut at the end
  EXPECT_EQ(map.Blocks(), (std::vector<SBlock>{{0, 66048, ERescue::Finished},
                                               {66048, 64512, ERescue::NonTrimmed},
                                               {130560, 512, ERescue::BadSector},
                                               {131072, 68928, ERescue::NonTried},
                                               {200000, 848576, ERescue::NonScraped}}));
  // Marking over several blocks leaves one.
  map.Mark(0, 200000, ERescue::Finished);
  EXPECT_EQ(map.Blocks(), (std::vector<SBlock>{{0, 200000, ERescue::Finished},
                                               {200000, 848576, ERescue::NonScraped}}));
  EXPECT_EQ(map.BytesOf(ERescue::NonScraped), 848576u);
  EXPECT_EQ(map.Next(ERescue::NonScraped, 0, false)->Pos, 200000u);
  EXPECT_FALSE(map.Next(ERescue::NonScraped, 200000, true));
  EXPECT_EQ(map.Next(ERescue::Finished, 1 << 20, true)->Pos, 0u);
}

TEST(RescueMap, ItsTextReadsBackAsTheSameMap) {
  CRescueMap map(10'000'000'000ull);
  map.Mark(0, 4096, ERescue::Finished);
  map.Mark(4096, 512, ERescue::BadSector);
  map.Mark(8192, 1 << 20, ERescue::NonScraped);
  map.Mark(5'000'000'000ull, 65536, ERescue::NonTrimmed);
  map.CurrentPos = 5'000'065'536ull;
  map.Phase = EPhase::Trimming;
  map.Pass = 1;
  map.Source = SRescueSource{10'000'000'000ull, 512, "0123abcd", true};
  CRescueMap read;
  std::string why;
  ASSERT_TRUE(read.Parse(map.Text("ornavel-cli image create /dev/sdb disk.img"), why)) << why;
  EXPECT_EQ(read, map);
}

// The example of ddrescue's manual, in hexadecimal, with comments after the values.
TEST(RescueMap, ReadsTheManualsExample) {
  const std::string text =
      "# Mapfile. Created by GNU ddrescue version 1.27\n"
      "# current_pos  current_status  current_pass\n"
      "0x00120000     ?               1\n"
      "#      pos        size  status\n"
      "0x00000000  0x00117000  +\n"
      "0x00117000  0x00000200  -   # a comment\n"
      "0x00117200  0x00001000  /\n"
      "0x00118200  0x00007E00  *\n"
      "0x00120000  0x00048000  ?\n";
  CRescueMap map;
  std::string why;
  ASSERT_TRUE(map.Parse(text, why)) << why;
  EXPECT_EQ(map.CurrentPos, 0x120000u);
  EXPECT_EQ(map.Phase, EPhase::Copying);
  EXPECT_FALSE(map.Source);
  EXPECT_EQ(map.Bytes(), 0x168000u);
  EXPECT_EQ(map.Blocks()[1], (SBlock{0x117000, 0x200, ERescue::BadSector}));
  // A shorter domain than the source is non-tried to its end; a longer one is refused.
  ASSERT_TRUE(map.FitTo(0x200000, why));
  EXPECT_EQ(map.Blocks().back(), (SBlock{0x120000, 0xE0000, ERescue::NonTried}));
  EXPECT_FALSE(map.FitTo(0x100000, why));
  EXPECT_EQ(why, "the map describes 2097152 bytes, but the source holds 1048576");
}

// ddrescue copies the middle of a file; its map (decimal or not, whatever it writes) is read with
// the parts before and after non-tried. And ddrescuelog reads the map this program writes.
TEST(RescueMap, ReadsDdrescuesMapsAndDdrescuelogReadsOurs) {
  REQUIRE_TOOLS("maps are made and read by GNU ddrescue (gddrescue)", "ddrescue", "ddrescuelog");
  CTempDir dir;
  WriteFile(dir.Path / "in", std::vector<uint8_t>(1 << 20, 0x11));
  const fs::path map = dir.Path / "out.map";
  std::string output;
  ASSERT_EQ(RunCommand("ddrescue -q -i 4096 -s 65536 " + Quoted(dir.Path / "in") + " " +
                           Quoted(dir.Path / "out") + " " + Quoted(map) + " 2>&1",
                       output),
            0)
      << output;
  CRescueMap read;
  std::string why;
  ASSERT_TRUE(ReadRescueMap(map, read, why)) << why << "\n" << ReadText(map);
  ASSERT_TRUE(read.FitTo(1 << 20, why)) << why;
  EXPECT_EQ(read.Blocks(), (std::vector<SBlock>{{0, 4096, ERescue::NonTried},
                                                {4096, 65536, ERescue::Finished},
                                                {69632, (1 << 20) - 69632, ERescue::NonTried}}));

  CRescueMap ours(1 << 20);
  ours.Mark(0, 3 * 65536, ERescue::Finished);
  ours.Mark(65536, 1024, ERescue::BadSector);
  ours.Mark(65536 + 1024, 4096, ERescue::NonScraped);
  ours.Source = SRescueSource{1 << 20, 512, "", false};
  const fs::path written = dir.Path / "ours.map";
  ASSERT_EQ(WriteRescueMap(written, ours, "test"), 0);
  // ddrescuelog lists the blocks of a status: here the bad sectors, by 512-byte sector.
  ASSERT_EQ(RunCommand("ddrescuelog -l- " + Quoted(written) + " 2>&1", output), 0) << output;
  EXPECT_EQ(output, "128\n129\n");
  ASSERT_EQ(RunCommand("ddrescuelog -l/ -b 4096 " + Quoted(written) + " 2>&1", output), 0)
      << output;
  EXPECT_EQ(output, "16\n17\n");  // the non-scraped 4 KiB, across two 4 KiB blocks
}

struct SHostile {
  const char* Name;
  const char* Text;
  const char* Why;
};

const SHostile kHostile[] = {
    {"Overlap", "0 ? 1\n0 4096 +\n2048 4096 -\n", "line 3: a block overlapping the one before"},
    {"Gap", "0 ? 1\n0 4096 +\n8192 4096 -\n", "line 3: a gap before this block"},
    {"NotFromZero", "0 ? 1\n512 4096 +\n", "line 2: a gap before this block"},
    {"HugePosition", "0 ? 1\n0 0x7FFFFFFFFFFFFFFF +\n0x7FFFFFFFFFFFFFFF 1 ?\n",
     "line 3: a block ending past the largest position"},
    {"PastSixtyThreeBits", "0 ? 1\n0 0x8000000000000000 +\n",
     "line 2: not a block (position, size, status)"},
    {"EmptyBlock", "0 ? 1\n0 0 +\n", "line 2: a block of no bytes"},
    {"UnknownStatus", "0 ? 1\n0 4096 X\n", "line 2: not a block (position, size, status)"},
    {"NegativeSize", "0 ? 1\n0 -4096 +\n", "line 2: not a block (position, size, status)"},
    {"BadOctal", "0 ? 1\n0 0789 +\n", "line 2: not a block (position, size, status)"},
    {"PassNotDecimal", "0 ? 0x1\n0 4096 +\n", "line 1: not a status line (position, status, pass)"},
    {"NoStatusLine", "# only comments\n\n", "line 0: no status line: this is no mapfile"},
    {"ExtraWord", "0 ? 1\n0 4096 + +\n", "line 2: not a block (position, size, status)"},
    {"DamagedSourceLine", "# ornavel-source bytes=12 sector=banana image=exact\n0 ? 1\n",
     "line 1: the source line is damaged"},
};

class HostileMap : public ::testing::TestWithParam<SHostile> {};

TEST_P(HostileMap, IsRefusedSayingWhereAndWhy) {
  CRescueMap map(4096);
  map.Mark(0, 512, ERescue::Finished);
  const CRescueMap before = map;
  std::string why;
  EXPECT_FALSE(map.Parse(GetParam().Text, why));
  EXPECT_EQ(why, GetParam().Why);
  EXPECT_EQ(map, before);  // nothing of the refused map is taken
}

INSTANTIATE_TEST_SUITE_P(Maps, HostileMap, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RescueMap, AFileFarLargerThanAnyMapIsNotRead) {
  CTempDir dir;
  const fs::path path = dir.Path / "huge.map";
  WriteFile(path, {});
  fs::resize_file(path, uint64_t{1} << 30);  // sparse
  CRescueMap map;
  std::string why;
  EXPECT_FALSE(ReadRescueMap(path, map, why));
  EXPECT_EQ(why, "it is far larger than any mapfile");
}

}  // namespace
}  // namespace ornavel::test
