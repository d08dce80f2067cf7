// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <cstring>
#include <future>

#include "app/DiskImage.h"
#include "platform/SystemError.h"
#include "tests/FaultySource.h"
#include "tests/TestSupport.h"
#include "tests/ZipInspect.h"

namespace ornavel::test {
namespace {

class DiskImage : public ::testing::Test {
 protected:
  void TearDown() override { Source.Close(); }
  // A source of the given sectors of noise, each sector's first bytes its number.
  void MakeSource(uint64_t sectors) {
    CImageBuilder image(sectors);
    image.Noise(0, sectors, 9);
    for (uint64_t s = 0; s < sectors; ++s)
      image.Put(s, {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), 0xAB});
    Original = image.Bytes;
    image.Save(Dir.Path / "source.img");
    ASSERT_TRUE(Source.Open((Dir.Path / "source.img").string(), ESourceKind::ImageFile));
  }
  // Runs a whole copy, handling the worker's messages as the page would.
  CCreateDiskImage::EResult Copy(std::function<void(CCreateDiskImage&)> during = nullptr) {
    CCreateDiskImage copy(Source, Source.TotalSectors, 512, ImagePath, Sink, Prompter);
    copy.DeviceErrorPause = Pause;
    Sink.Handler = [&copy](const CWorkerMessage& m) { copy.OnMessage(m); };
    EXPECT_TRUE(copy.Start());
    if (during) during(copy);
    copy.Wait();
    Sink.Handler = nullptr;
    EXPECT_TRUE(copy.WorkerDone());
    return copy.Result();
  }
  // The original with the count and sector size written into sector 0.
  std::vector<uint8_t> Expected(uint64_t sectors) {
    std::vector<uint8_t> bytes = Original;
    for (int i = 0; i < 8; ++i)
      bytes[432 + i] = static_cast<uint8_t>(sectors >> (8 * i));
    bytes[444] = 0x00;
    bytes[445] = 0x02;
    return bytes;
  }

  CTempDir Dir;
  fs::path ImagePath = Dir.Path / "copy.img";
  CFaultySource Source;
  std::vector<uint8_t> Original;
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
  std::chrono::milliseconds Pause{0};
};

// Clusters of 64 KiB, the last one short, each read once; the map beside says all was read.
TEST_F(DiskImage, ReadsInClustersAndLeavesTheImageAndAFinishedMap) {
  const std::pair<uint64_t, std::vector<std::pair<uint64_t, uint64_t>>> cases[] = {
      {1000,
       {{0, 128},
        {128, 128},
        {256, 128},
        {384, 128},
        {512, 128},
        {640, 128},
        {768, 128},
        {896, 104}}},
      {100, {{0, 100}}}};
  for (const auto& [sectors, requests] : cases) {
    SCOPED_TRACE(sectors);
    fs::remove(RescueMapPath(ImagePath));
    MakeSource(sectors);
    Prompter.Shown.clear();
    EXPECT_EQ(Copy(), CCreateDiskImage::EResult::Completed);
    EXPECT_EQ(Source.TakeRequests(), requests);
    // Sector 0 differs only at 432 to 445, which hold N and the sector size.
    EXPECT_EQ(ReadFile(ImagePath), Expected(sectors));
    EXPECT_FALSE(fs::exists(Dir.Path / "copy.img.partial"));
    CRescueMap map;
    std::string why;
    ASSERT_TRUE(ReadRescueMap(RescueMapPath(ImagePath), map, why)) << why;
    EXPECT_EQ(map.Blocks(),
              (std::vector<CRescueMap::SBlock>{{0, sectors * 512, ERescue::Finished}}));
    EXPECT_EQ(map.Phase, EPhase::Done);
    EXPECT_EQ(Prompter.Shown,
              (std::vector<std::string>{"Information|Disk image created successfully."}));
    Source.Close();
  }
}

// A copy killed after its last map but before it was named is named by the next run, which has
// nothing left to read but the first sectors; a finished copy with no partial image beside it is
// made anew.
TEST_F(DiskImage, AFinishedMapBesideAPartialImageOnlyNamesIt) {
  MakeSource(300);
  EXPECT_EQ(Copy(), CCreateDiskImage::EResult::Completed);
  fs::rename(ImagePath, Dir.Path / "copy.img.partial");
  Source.TakeRequests();
  EXPECT_TRUE(CCreateDiskImage::Resumes(ImagePath, 0));
  EXPECT_EQ(Copy(), CCreateDiskImage::EResult::Completed);
  // Only the first sectors, to tell the source is the map's.
  EXPECT_EQ(Source.TakeRequests(), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 128}}));
  EXPECT_EQ(ReadFile(ImagePath), Expected(300));
  EXPECT_FALSE(fs::exists(Dir.Path / "copy.img.partial"));
  EXPECT_FALSE(CCreateDiskImage::Resumes(ImagePath, 0));
  EXPECT_EQ(Copy(), CCreateDiskImage::EResult::Completed);
  EXPECT_EQ(Source.TakeRequests().size(), 3u);  // read again, whole
}

TEST_F(DiskImage, UnreadableSectorsAreStoredAsZerosAndTheCopyGoesOn) {
  MakeSource(600);
  Source.BadSectors = {{300, EIO}, {301, ENODATA}, {590, EIO}};
  uint64_t bad = 0;
  EXPECT_EQ(Copy([&](CCreateDiskImage& copy) {
              copy.Wait();
              bad = copy.BadSectors();
            }),
            CCreateDiskImage::EResult::Completed);
  EXPECT_EQ(bad, 3u);
  auto expected = Expected(600);
  for (uint64_t bad : {300, 301, 590})
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(bad * 512), 512, 0);
  EXPECT_EQ(ReadFile(ImagePath), expected);
  EXPECT_TRUE(
      Prompter.Saw("Disk image created, but 3 sectors could not be read and are zeros in "
                   "the image: 300-301, 590."));
}

TEST_F(DiskImage, AnIoDeviceErrorWaitsBeforeTheNextSector) {
  MakeSource(300);
  Source.BadSectors = {{100, ETIMEDOUT}};
  Pause = std::chrono::milliseconds(300);
  std::chrono::steady_clock::time_point failedAt, nextAt;
  Source.OnRead = [&](uint64_t sector) {
    if (sector == 100) failedAt = std::chrono::steady_clock::now();
    if (sector == 101) nextAt = std::chrono::steady_clock::now();
  };
  EXPECT_EQ(Copy(), CCreateDiskImage::EResult::Completed);
  EXPECT_GE(nextAt - failedAt, Pause);
  auto expected = Expected(300);
  std::fill_n(expected.begin() + 100 * 512, 512, 0);
  EXPECT_EQ(ReadFile(ImagePath), expected);
}

// A pulled card ends the copy; the partial image and its map are kept to be continued.
TEST_F(DiskImage, AHardErrorEndsTheCopyAndKeepsThePartialImageAndItsMap) {
  MakeSource(1000);
  Source.VanishAt = 600;  // the card is pulled out
  EXPECT_EQ(Copy(), CCreateDiskImage::EResult::Failed);
  std::string gone;
  FormatSystemError(gone, kErrorDeviceGone);
  EXPECT_EQ(Prompter.Shown, (std::vector<std::string>{"Error|" + gone}));
  // Not under the image's name: it is not the image.
  EXPECT_FALSE(fs::exists(ImagePath));
  const auto image = ReadFile(Dir.Path / "copy.img.partial");
  const auto expected = Expected(1000);
  ASSERT_EQ(image.size(), 1000u * 512u);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512 * 512, expected.begin()));
  CRescueMap map;
  std::string why;
  ASSERT_TRUE(ReadRescueMap(RescueMapPath(ImagePath), map, why)) << why;
  EXPECT_EQ(map.Blocks(),
            (std::vector<CRescueMap::SBlock>{{0, 512 * 512, ERescue::Finished},
                                             {512 * 512, 488 * 512, ERescue::NonTried}}));
}

TEST_F(DiskImage, AFullDestinationEndsTheCopyWithItsMessage) {
  CSmallDisk disk(64 << 10);
  REQUIRE_SMALL_DISK(disk);
  MakeSource(300);
  ImagePath = disk.Path / "copy.img";
  EXPECT_EQ(Copy(), CCreateDiskImage::EResult::Failed);
  std::string full;
  FormatSystemError(full, SystemErrorFromErrno(ENOSPC));
  EXPECT_EQ(Prompter.Shown, (std::vector<std::string>{"Error|" + full}));
  EXPECT_FALSE(fs::exists(ImagePath));
}

// A device is never an image file, whatever the caller checked: it is not replaced.
TEST_F(DiskImage, AnEntryThatIsNotAFileIsNeverReplaced) {
  MakeSource(10);
  fs::create_directory(Dir.Path / "folder.img");
  ImagePath = Dir.Path / "folder.img";
  CCreateDiskImage copy(Source, Source.TotalSectors, 512, ImagePath, Sink, Prompter);
  EXPECT_FALSE(copy.Start());
  EXPECT_TRUE(fs::is_directory(ImagePath));
}

// Holds the worker at the read of one cluster until the test has answered the stop questions:
// not stopping finishes the copy, stopping keeps the partial image and its map unless the user
// says not to keep them.
TEST_F(DiskImage, StopAsksThenWhetherToKeepThePartialImage) {
  const std::vector<EAnswer> cases[] = {
      {EAnswer::No}, {EAnswer::Yes, EAnswer::Yes}, {EAnswer::Yes, EAnswer::No}};
  for (const auto& answers : cases) {
    SCOPED_TRACE(answers.size() == 1 ? "go on" : answers[1] == EAnswer::Yes ? "keep" : "delete");
    for (const auto& entry : fs::directory_iterator(Dir.Path))
      if (entry.path().filename() != "source.img") fs::remove(entry.path());
    MakeSource(1000);
    Prompter.Shown.clear();
    Sink.Messages.clear();
    Prompter.Answers = {answers.begin(), answers.end()};
    std::promise<void> reached, go;
    auto goSignal = go.get_future().share();
    Source.OnRead = [&](uint64_t sector) {
      if (sector != 512) return;
      reached.set_value();
      goSignal.wait();
    };
    const auto result = Copy([&](CCreateDiskImage& copy) {
      reached.get_future().wait();
      copy.Pause();
      copy.Stop();  // paused: Stop is not offered
      EXPECT_TRUE(Prompter.Shown.empty());
      copy.Resume();
      copy.Stop();
      go.set_value();
    });
    const bool partial = fs::exists(Dir.Path / "copy.img.partial");
    const bool map = fs::exists(RescueMapPath(ImagePath));
    if (answers.size() == 1) {
      EXPECT_EQ(result, CCreateDiskImage::EResult::Completed);
      EXPECT_EQ(ReadFile(ImagePath), Expected(1000));
      EXPECT_TRUE(Prompter.Saw("Disk image created successfully."));
    } else {
      EXPECT_EQ(result, CCreateDiskImage::EResult::Aborted);
      EXPECT_FALSE(fs::exists(ImagePath));
      EXPECT_EQ(partial, answers[1] == EAnswer::Yes);
      EXPECT_EQ(map, answers[1] == EAnswer::Yes);
      EXPECT_EQ(Prompter.Shown,
                (std::vector<std::string>{"Confirmation|Do you want to stop the current process?",
                                          "Confirmation|Keep the partial image to resume later?",
                                          "Information|Disk image creation process is aborted."}));
      EXPECT_TRUE(Sink.Of<SImageDone>().empty());
    }
    Source.OnRead = nullptr;
    Source.Close();
  }
}

TEST(DiskImageSpace, TooLittleFreeSpaceAsksAndOnlyYesGoesOn) {
  CTempDir dir;
  const uint64_t free = fs::space(dir.Path).available;
  for (EAnswer answer : {EAnswer::Yes, EAnswer::No, EAnswer::Cancel}) {
    CScriptedPrompter prompter;
    prompter.Answers = {answer};
    EXPECT_EQ(ImageFitsOrUserAgrees(dir.Path, free + (uint64_t{1} << 40), prompter),
              answer == EAnswer::Yes);
    EXPECT_EQ(prompter.Shown,
              (std::vector<std::string>{"Information|Destination disk does not have enough space "
                                        "to save disk image.\nDo you still want to proceed?"}));
  }
  CScriptedPrompter prompter;
  EXPECT_TRUE(ImageFitsOrUserAgrees(dir.Path, 512, prompter));
  EXPECT_TRUE(prompter.Shown.empty());
}

TEST(DiskImageName, DefaultNameCarriesTheDayAndTime) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_wday = 2;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  EXPECT_EQ(DefaultImageFileName(when), "Ornavel Image File, Tuesday, 05-03-2024, 07.08.09");
}

}  // namespace
}  // namespace ornavel::test
