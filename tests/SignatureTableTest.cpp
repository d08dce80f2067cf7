// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ActivityLog.h"
#include "scan/FileTypeTable.h"
#include "scan/SignatureTable.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

// Checks how the first eight bytes of a file become a signature value, and how a list of display
// names becomes a set of scanners. The matching tests fill a CSignatureTable straight from the
// type table, while the later ones go through BuildScanners and judge it by scanner count, entry
// order and log text. Order ties them together: rows are walked from last to first, and an earlier
// entry wins over a later one that also fits.
std::vector<std::string> AllDisplayNames() {
  std::vector<std::string> names;
  for (const SFileType* type : FileTypeTable())
    names.emplace_back(type->DisplayName);
  return names;
}

// The table as BuildScanners would fill it with everything selected, whatever classes exist.
CSignatureTable PatternsOfEverything() {
  CSignatureTable table;
  const auto& types = FileTypeTable();
  // The reverse walk puts M4V's patterns at the front and BMP's at the back. A forward walk could
  // change which of two fitting patterns answers.
  for (auto type = types.rbegin(); type != types.rend(); ++type)
    table.Append((*type)->Patterns);
  return table;
}

TEST(MatchSignature, AppliesTheThreeRulesAndTheFirstEntryWins) {
  const CSignatureTable all = PatternsOfEverything();
  struct {
    std::array<uint8_t, 8> Bytes;
    // The matched pattern's bytes read as one big-endian number, so 66 74 79 70 gives 0x66747970
    // and a leading zero byte vanishes; 0 means no match.
    uint64_t Expected;
    const char* Why;
  } const cases[] = {
      {{0x00, 0x00, 0x00, 0x18, 0x66, 0x74, 0x79, 0x70},
       0x66747970,
       "ftyp after a box size (rule a)"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46}, 0xFFD8FF, "JPEG at the start (rule c)"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0, "all zeros match nothing"},
      {{0x23, 0x21, 0x41, 0x4D, 0x52, 0x2D, 0x57, 0x42},
       0x2321414D52,
       "AMR-WB under the 5-byte key"},
      {{0x00, 0x00, 0x00, 0x00, 0x42, 0x4D, 0x11, 0x22},
       0x424D,
       "BM before two bytes, zeros ahead (rule b)"},
      {{0x00, 0x4D, 0x52, 0x4D, 0x00, 0x00, 0x00, 0x10}, 0x4D524D, "MRW with its leading zero"},
      {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, 0, "nothing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(all.Match(c.Bytes), c.Expected) << c.Why;
}

TEST(MatchSignature, LooksUpMpegSequenceHeadersUnderTheirOwnKey) {
  CSignatureTable mpeg;
  // Only this row's patterns go in, so no other type's entry can answer first. The std::string
  // makes the comparison one of text, not of pointers.
  for (const SFileType* type : FileTypeTable())
    if (std::string(type->DisplayName) == "MPG, MPEG") mpeg.Append(type->Patterns);
  const std::array<uint8_t, 8> sequence = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x15};
  EXPECT_EQ(mpeg.Match(sequence), 0x000001B3u);
}

TEST(FileTypeTable, HoldsEveryTypeInPageOrder) {
  const auto& table = FileTypeTable();
  ASSERT_EQ(table.size(), 39u);
  int photo = 0, audio = 0, video = 0, registrations = 0;
  for (const SFileType* type : table) {
    (type->Category == ECategory::Photo   ? photo
     : type->Category == ECategory::Audio ? audio
                                          : video)++;
    // A row can hold several registrations, which is how 39 rows (24 + 8 + 7) add up to 72, the
    // scanner count BuildScanners must reach below.
    registrations += static_cast<int>(type->Registrations.size());
  }
  EXPECT_EQ(photo, 24);
  EXPECT_EQ(audio, 8);
  EXPECT_EQ(video, 7);
  EXPECT_EQ(registrations, 72);  // with everything selected, "RA, RM" counted in both categories
  EXPECT_STREQ(table.front()->LogLabel, "BMP \t");
  EXPECT_STREQ(table[3]->LogLabel, "JPG ,\t");
  EXPECT_STREQ(table.back()->DisplayName, "M4V");
}

TEST(BuildScanners, WalksTheSelectionBackwardsAndLogsEachType) {
  CLogCapture log;
  CScannerSet scanners = BuildScanners(AllDisplayNames(), log.Log);
  EXPECT_EQ(scanners.ScannerCount(), 72u);
  EXPECT_EQ(scanners.ScannersFor(0xFFD8FF).size(), 1u);
  const std::vector<SSignature>& entries = scanners.Table().Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().Value, 0x66747970u);  // M4V's ftyp, the last row, comes first
  EXPECT_EQ(entries.back().Value, 0x424Du);       // BMP, the first row, comes last
  const std::string text = log.Text();
  // Position 0 means the log starts with this text, so nothing may be logged before M4V.
  EXPECT_EQ(text.find("M4V,\t3GP,\tAVI,\tRA,RM,\tMOV,\tMPG,\tMP4,\tAMR,\tRA,RM,\t"), 0u) << text;
  EXPECT_NE(text.find("JPG ,\tGIF,\tPNG,\tBMP \t"), std::string::npos);

  // The 5-byte AMR pattern stands before the 8-byte one that begins with it.
  size_t amr5 = 0, amr8 = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Value == 0x2321414D52) amr5 = i;
    if (entries[i].Value == 0x2321414D522D5742) amr8 = i;
  }
  EXPECT_LT(amr5, amr8);

  // Clear has to empty the scanners, the lookup by value and the pattern table together.
  scanners.Clear();
  EXPECT_EQ(scanners.ScannerCount(), 0u);
  EXPECT_TRUE(scanners.ScannersFor(0xFFD8FF).empty());
  EXPECT_TRUE(scanners.Table().Entries().empty());
}

TEST(BuildScanners, StoredSelectionBuildsDisplayNamesAndRaOnly) {
  CLogCapture log;
  CScannerSet built = BuildScannersFromStoredSelection({"JPG", "JPEG", "GIF", "RA"}, log.Log);
  // "RA" alone selects "RA, RM", logged once here but twice when nothing is stored. "JPG" and
  // "JPEG" don't equal the display name "JPG, JPEG", so neither selects it.
  EXPECT_EQ(log.Text(), "RA,RM,\tGIF,\t");
  EXPECT_EQ(built.ScannerCount(), 3u);
  EXPECT_TRUE(built.ScannersFor(0xFFD8FF).empty());  // split extensions build nothing
  EXPECT_EQ(BuildScannersFromStoredSelection({"JPG, JPEG"}, log.Log).ScannerCount(), 1u);
  // Nothing stored means every type, "RA, RM" in both categories.
  CLogCapture all;
  // A fresh capture keeps the earlier builds' text out; only the log matters, so the returned set
  // is dropped.
  BuildScannersFromStoredSelection({}, all.Log);
  const std::string text = all.Text();
  EXPECT_NE(text.find("RA,RM,\tMOV"), std::string::npos);
  EXPECT_NE(text.find("AMR,\tRA,RM,\tM4B"), std::string::npos);
}

TEST(BuildScanners, TwoSetsLiveSideBySide) {
  CLogCapture log;
  CScannerSet jpeg = BuildScanners({"JPG, JPEG"}, log.Log);
  CScannerSet gif = BuildScanners({"GIF"}, log.Log);
  const std::array<uint8_t, 8> jpegHead = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46};
  const std::array<uint8_t, 8> gifHead = {'G', 'I', 'F', '8', '9', 'a', 0x10, 0x00};
  // Asked after the GIF set was built, so patterns shared between sets would show up in these four
  // checks.
  EXPECT_EQ(jpeg.Match(jpegHead), 0xFFD8FFu);
  EXPECT_EQ(jpeg.Match(gifHead), 0u);
  EXPECT_EQ(gif.Match(gifHead), 0x474946u);
  EXPECT_EQ(gif.Match(jpegHead), 0u);
}

}  // namespace
}  // namespace ornavel::test
