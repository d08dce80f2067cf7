// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include "app/RemainingTime.h"
#include "log/ActivityLog.h"
#include "platform/ByteSize.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

class ActivityLogLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    Log.SetPath((Dir.Path / "ornavel-log.txt").string());
    Log.SetPrompter(&Prompter);
  }
  void Grow(uint64_t size) {
    WriteFile(Log.Path(), {'o', 'l', 'd'});
    fs::resize_file(Log.Path(), size);  // sparse: no need to write half a gigabyte
  }
  CTempDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
};

TEST_F(ActivityLogLimit, OneByteBelowTheLimitStillAppends) {
  Grow(kLogSizeLimit - 1);
  Log.Append("line\n");
  EXPECT_EQ(fs::file_size(Log.Path()), kLogSizeLimit - 1 + 5);
  EXPECT_EQ(Log.LastSize(), kLogSizeLimit - 1);
  EXPECT_TRUE(Prompter.Shown.empty());
}

TEST_F(ActivityLogLimit, AtTheLimitOrAbove4GiBTheFileIsEmptiedFirst) {
  for (uint64_t size : {kLogSizeLimit, uint64_t{4} << 30, (uint64_t{4} << 30) + 10}) {
    Grow(size);
    Prompter.Shown.clear();
    Log.Append("new line\n");
    auto text = ReadFile(Log.Path());
    EXPECT_EQ(std::string(text.begin(), text.end()), "new line\n") << size;
    EXPECT_TRUE(Prompter.Saw("The Maximum log file size reached. Hence, truncated")) << size;
  }
}

TEST(ActivityLog, AppendsTextsAsGivenAndIgnoresAnUnwritablePlace) {
  CTempDir dir;
  CActivityLog log;
  log.SetPath((dir.Path / "log.txt").string());
  log.Append("Scanning process Aborted at 42 %");
  log.Append(PageBanner("File Processing Page"));
  auto text = ReadFile(log.Path());
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "Scanning process Aborted at 42 %File Processing Page" + std::string(98, '=') + "\n");

  CActivityLog nowhere;
  nowhere.SetPath((dir.Path / "missing-folder" / "log.txt").string());
  nowhere.Append("lost\n");  // silently dropped
  EXPECT_FALSE(fs::exists(dir.Path / "missing-folder"));
}

TEST(RemainingTime, TextsForHoursMinutesAndSeconds) {
  struct {
    uint64_t Total, Done;
    uint32_t Elapsed;
    const char* Text;
  } const cases[] = {
      {100, 50, 3600, "1 hour ..."},  // 3600 s left
      {100, 50, 3660, "1 hour 1 minute ..."},
      {100, 50, 7200, "2 hours ..."},
      {100, 50, 7500, "2 hours 5 minutes ..."},
      {100, 50, 1, "1 second ..."},
      {100, 50, 0, nullptr},  // nothing shown in the first second
      {100, 0, 5, nullptr},   // nor before anything is done
      {100, 50, 59, "59 seconds ..."},
      {100, 100, 9, "0 seconds ..."},
      {100, 50, 61, "1 minute 1 second ..."},
      {100, 50, 62, "1 minute 2 seconds ..."},
      {100, 50, 121, "2 minutes 1 second ..."},
      {100, 50, 150, "2 minutes 30 seconds ..."},
  };
  for (const auto& c : cases) {
    auto text = RemainingTimeText(c.Total, c.Done, c.Elapsed);
    if (!c.Text)
      EXPECT_FALSE(text.has_value());
    else
      EXPECT_EQ(text.value_or(""), c.Text) << c.Elapsed;
  }
}

TEST(ByteSize, ThreeSignificantDigitsTruncated) {
  struct {
    uint64_t Bytes;
    const char* Text;
  } const cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {532, "532 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.00 KB"},
      {1280, "1.25 KB"},
      {2047, "1.99 KB"},
      {23506, "22.9 KB"},
      {1000 * 1024, "0.97 MB"},
      {2400016, "2.28 MB"},
      {uint64_t{931} << 30, "931 GB"},
      {uint64_t{3} << 40, "3.00 TB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatByteSize(c.Bytes), c.Text) << c.Bytes;
}

}  // namespace
}  // namespace ornavel::test
