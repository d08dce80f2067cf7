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

TEST_F(DiskImage, CopiesWholeChunksThenTheTailSectorBySector) {
  MakeSource(1000);
  EXPECT_EQ(Copy(), CCreateDiskImage::EResult::Completed);
  std::vector<std::pair<uint64_t, uint64_t>> expected{{0, 256}, {256, 256}, {512, 256}};
  for (uint64_t s = 768; s < 1000; ++s)
    expected.emplace_back(s, 1);
  EXPECT_EQ(Source.TakeRequests(), expected);

  // Sector 0 differs only at 432 to 445, which hold N and the sector size.
  EXPECT_EQ(ReadFile(ImagePath), Expected(1000));
  EXPECT_EQ(Sink.Of<SImageDone>().size(), 1u);
  EXPECT_EQ(Prompter.Shown,
            (std::vector<std::string>{"Information|Disk image created successfully."}));
}

// A source smaller than one chunk is read sector by sector and still gets the header.
TEST_F(DiskImage, ASourceSmallerThanAChunkIsCopiedExactly) {
  MakeSource(100);
  EXPECT_EQ(Copy(), CCreateDiskImage::EResult::Completed);
  EXPECT_EQ(Source.TakeRequests().size(), 100u);
  EXPECT_EQ(ReadFile(ImagePath), Expected(100));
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
  EXPECT_EQ(bad, 3u);  // each unreadable sector counted once, the tail's too
  auto expected = Expected(600);
  for (uint64_t bad : {300, 301, 590})
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(bad * 512), 512, 0);
  EXPECT_EQ(ReadFile(ImagePath), expected);
  // The failed chunk is retried sector by sector from its first sector, each sector once.
  const auto requests = Source.TakeRequests();
  EXPECT_EQ(requests[1], (std::pair<uint64_t, uint64_t>{256, 256}));
  EXPECT_EQ(requests[2], (std::pair<uint64_t, uint64_t>{256, 1}));
  EXPECT_EQ(requests[257], (std::pair<uint64_t, uint64_t>{511, 1}));
  // A failing tail sector is its own request and is read once more in the sector pass.
  EXPECT_EQ(requests.size(), 2u + 256u + 88u + 1u);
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

TEST_F(DiskImage, AHardErrorEndsTheCopyAndKeepsWhatWasReadAsPartial) {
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
  ASSERT_EQ(image.size(), 512u * 512u);  // the two whole chunks before the failing one
  EXPECT_TRUE(std::equal(image.begin(), image.end(), expected.begin()));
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

// Holds the worker at the read of one sector until the test has answered the stop question.
TEST_F(DiskImage, StopAsksAndYesDeletesTheFile) {
  for (EAnswer answer : {EAnswer::No, EAnswer::Yes}) {
    MakeSource(1000);
    Prompter.Shown.clear();
    Sink.Messages.clear();
    Prompter.Answers = {answer};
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
    if (answer == EAnswer::No) {
      EXPECT_EQ(result, CCreateDiskImage::EResult::Completed);
      EXPECT_EQ(ReadFile(ImagePath), Expected(1000));
      EXPECT_TRUE(Prompter.Saw("Disk image created successfully."));
    } else {
      EXPECT_EQ(result, CCreateDiskImage::EResult::Aborted);
      // The image made by the first pass, which this copy was to replace, is as it was.
      EXPECT_EQ(ReadFile(ImagePath), Expected(1000));
      EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path), fs::directory_iterator()), 2);
      EXPECT_EQ(Prompter.Shown,
                (std::vector<std::string>{"Confirmation|Do you want to stop the current process?",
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
