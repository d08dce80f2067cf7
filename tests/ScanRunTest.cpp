#include <condition_variable>
#include <future>

#include "app/Messages.h"
#include "app/RunGate.h"
#include "app/ScanRun.h"
#include "scan/ScannerSet.h"
#include "scan/formats/IsoMediaScanners.h"
#include "scan/formats/JpgScanner.h"
#include "scan/formats/Mp3Scanner.h"
#include "scan/formats/MpegScanner.h"
#include "storage/StorageMedia.h"
#include "tests/TestSupport.h"
#include "tree/CarvedTree.h"
#include "tree/Selection.h"

namespace ornavel::test {
namespace {

constexpr uint64_t kFakeKey = 0x46414B45;  // "FAKE"
constexpr SSignature kFakePatterns[] = {{kFakeKey, 4}};
// A type whose found items may hold others.
constexpr SFileType kFakeType{ECategory::Photo, "FAK", "FAK,\t", {}, kFakePatterns, {}};

// A scanner for sectors that begin "FAKE": records every sector offered and reports fixed sizes.
class CFakeScanner : public CScanner {
 public:
  struct SBehaviour {
    std::string Extension = "FAK";
    uint64_t Size = 2048;
    uint64_t Preview = 0;
    std::function<void(uint64_t)> OnValidate;
  };
  CFakeScanner(SBehaviour behaviour, std::vector<uint64_t>& offered)
      : Behaviour(std::move(behaviour)), Offered(offered) {}
  int IsHeader(SectorHead h) override {
    return h[0] == 'F' && h[1] == 'A' && h[2] == 'K' && h[3] == 'E';
  }
  int Validate(const CStorageMedia&, uint64_t sector, SectorHead) override {
    Offered.push_back(sector);
    if (Behaviour.OnValidate) Behaviour.OnValidate(sector);
    return WorkBuffer() != nullptr;
  }
  uint64_t GetFileSize(const CStorageMedia&, uint64_t, SectorHead) override {
    return Behaviour.Size;
  }
  std::string GetExtension() const override { return Behaviour.Extension; }
  uint64_t GetPreviewSize() const override { return Behaviour.Preview; }
  uint64_t GetPreviewSector() const override { return 77; }
  int GetPreviewOffset() const override { return 12; }
  std::string GetPreviewExtension() const override { return "jpg"; }

 private:
  SBehaviour Behaviour;
  std::vector<uint64_t>& Offered;
};

class ScanRun : public ::testing::Test {
 protected:
  void TearDown() override {
    Scanners.Clear();
    ReleaseCarvedTree();
    ReplaceCurrentSource();
  }
  // Registers a fake scanner on behalf of a type, which decides whether its items are skipped.
  void Register(std::string extension = "FAK", uint64_t size = 2048, uint64_t preview = 0,
                std::function<void(uint64_t)> onValidate = nullptr,
                const SFileType& type = kFakeType) {
    CFakeScanner::SBehaviour behaviour{extension, size, preview, std::move(onValidate)};
    Scanners.Register(kFakeKey, type,
                      std::make_unique<CFakeScanner>(std::move(behaviour), Offered));
    Scanners.AppendPatterns(kFakePatterns);
  }
  fs::path Image(uint64_t sectors, std::initializer_list<uint64_t> fakeAt) {
    CImageBuilder image(sectors);
    image.Noise(0, sectors, 5);
    for (uint64_t sector : fakeAt)
      image.Put(sector, {'F', 'A', 'K', 'E'});
    return image.Save(Dir.Path / "disk.img");
  }
  // Runs a whole scan, handling the worker's messages as the page would.
  void Run(int mode, const std::string& source) {
    CScanRun run(mode, source, Sink, Prompter);
    run.UseScanners(Scanners);
    Sink.Handler = [&run](uint32_t m, uint64_t w, uint64_t l) { run.OnMessage(m, w, l); };
    run.Start();
    run.Wait();
    Sink.Handler = nullptr;
    EXPECT_TRUE(run.WorkerEnded());
    Units = run.CurrentUnits();
    Total = run.TotalUnits();
  }
  std::vector<std::string> ItemNames() {
    std::vector<std::string> names;
    ForEachBelow(FoundRoot, [&names](CNode* node) {
      if (!node->IsFolder()) names.push_back(node->Name);
    });
    return names;
  }

  CTempDir Dir;
  CLogCapture Log;
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
  CScannerSet Scanners;
  std::vector<uint64_t> Offered;
  uint64_t Units = 0, Total = 0;
};

TEST_F(ScanRun, ReadsEverySectorInBlocksOfSixtyThree) {
  Register();
  Run(kModeImage, Image(100, {0, 62, 63, 99}).string());
  EXPECT_EQ(Total, 100u);
  EXPECT_EQ(Units, 100u);
  EXPECT_EQ(Offered, (std::vector<uint64_t>{0, 62, 63, 99}));  // across the 63 + 37 split
  ASSERT_NE(FoundRoot, nullptr);
  EXPECT_EQ(FoundRoot->FirstChild->Name, "FAK[4]");
  EXPECT_EQ(Sink.Of(MSG_SCAN_FOUND).size(), 4u);
  // The run's own source stays current for saving and previews.
  ASSERT_NE(CurrentSource, nullptr);
  EXPECT_EQ(CurrentSource->Name, (Dir.Path / "disk.img").string());
}

TEST_F(ScanRun, OnlyMp3MpegAndMovSkipTheirLength) {
  struct {
    const char* Extension;
    const SFileType& Type;
    std::vector<uint64_t> Offered;
  } const cases[] = {
      // 10 sectors at 1000 make 1008 the next examined sector, and the hit there skips again.
      {"MP3", kMp3Format, {1000, 1008}},
      {"MOV", kMovFormat, {1000, 1008}},
      {"MPG", kMpegFormat, {1000, 1008}},
      {"JPG", kJpgFormat, {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010}},
  };
  for (const auto& c : cases) {
    Offered.clear();
    ReleaseCarvedTree();
    Register(c.Extension, 10 * 512, 0, nullptr, c.Type);
    Run(kModeImage,
        Image(1100, {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010}).string());
    EXPECT_EQ(Offered, c.Offered) << c.Extension;
    Scanners.Clear();
  }
}

TEST_F(ScanRun, PreviewIsASecondItemShownWithTheNextMainItem) {
  Register("NEF", 4096, 2 << 20);
  Run(kModeImage, Image(200, {10, 20}).string());
  auto found = Sink.Of(MSG_SCAN_FOUND);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(std::get<1>(found[0]), 1u);
  EXPECT_EQ(std::get<1>(found[1]), 3u);  // the first preview counted, shown with the next item
  EXPECT_EQ(ItemNames(), (std::vector<std::string>{"file_RAW#2.jpg", "file#2.NEF", "file_RAW#1.jpg",
                                                   "file#1.NEF"}));
  const CNode* preview = FoundRoot->FirstChild->FirstChild;
  EXPECT_EQ(preview->Start, 77u);
  EXPECT_EQ(preview->Offset, 12);
  EXPECT_EQ(preview->Size, 2u << 20);
  EXPECT_EQ(FoundRoot->FirstChild->Name, "NEF[2]");

  // Previews of 4 MiB and more are not listed; an item with neither size is not either.
  Scanners.Clear();
  ReleaseCarvedTree();
  Register("NEF", 4096, 4 << 20);
  Run(kModeImage, Image(200, {10}).string());
  EXPECT_EQ(ItemNames(), (std::vector<std::string>{"file#1.NEF"}));
  Scanners.Clear();
  ReleaseCarvedTree();
  Register("FAK", 0);
  Run(kModeImage, Image(200, {10}).string());
  EXPECT_TRUE(ItemNames().empty());
}

TEST_F(ScanRun, VanishedDriveEndsTheRunAndKeepsWhatWasFound) {
  Register("FAK", 2048, 0, [](uint64_t sector) {
    if (sector == 70) CurrentSource->Close();  // the card is pulled out
  });
  Run(kModeImage, Image(3000, {10, 70, 2500}).string());
  EXPECT_TRUE(Prompter.Saw("Error|Drive disconnected, please reconnect the drive."));
  EXPECT_EQ(RunGate().KeepRunning, 0);
  EXPECT_EQ(CurrentSource, nullptr);
  EXPECT_EQ(Offered, (std::vector<uint64_t>{10, 70}));
  ASSERT_NE(FoundRoot, nullptr);
  EXPECT_EQ(FoundRoot->FirstChild->Name, "FAK[2]");  // finished with the partial count
}

TEST_F(ScanRun, MissingSourceEndsWithAnErrorAndNoTree) {
  Register();
  Run(kModeImage, (Dir.Path / "absent.img").string());
  EXPECT_TRUE(Prompter.Saw("Error|Unable to open"));
  EXPECT_EQ(FoundRoot, nullptr);
  EXPECT_TRUE(Scanners.Empty());
}

// Holds the worker inside the scan at one sector until the test lets it go on.
class CHoldAt {
 public:
  explicit CHoldAt(uint64_t sector) : Sector(sector) {}
  void operator()(uint64_t sector) {
    if (sector != Sector) return;
    Reached.set_value();
    Go.get_future().wait();
  }
  uint64_t Sector;
  std::promise<void> Reached, Go;
};

TEST_F(ScanRun, StopAndItsLogLinePerMode) {
  struct {
    int Mode;
    EAnswer Answer;
    bool AbortLine;
    size_t Items;
  } const cases[] = {
      {kModeImage, EAnswer::Yes, false, 2},  // an image scan writes no abort line
      {kModeImage, EAnswer::No, false, 3},   // No: the scan goes on where it was
      {kModeDrive, EAnswer::Yes, true, 2},
  };
  for (const auto& c : cases) {
    ReleaseCarvedTree();
    Offered.clear();
    const fs::path image = Image(2000, {10, 100, 1500});
    CLoopDevice loop(image);
    if (c.Mode == kModeDrive && loop.Path.empty()) GTEST_SKIP() << "needs root and losetup";
    auto hold = std::make_shared<CHoldAt>(100);
    Register("FAK", 2048, 0, [hold](uint64_t s) { (*hold)(s); });
    Prompter.Answers = {c.Answer};
    CLogCapture log;

    CScanRun run(c.Mode, c.Mode == kModeDrive ? loop.Path : image.string(), Sink, Prompter);
    run.UseScanners(Scanners);
    run.Start();
    hold->Reached.get_future().wait();
    for (int i = 0; i < 3; ++i)
      run.Tick();
    run.Stop();
    hold->Go.set_value();
    run.Wait();

    EXPECT_EQ(ItemNames().size(), c.Items) << c.Mode;
    EXPECT_EQ(run.HasWorker(), c.Answer == EAnswer::No);
    const std::string text = log.Text();
    EXPECT_EQ(text.find("Scanning process Aborted at 5 %") != std::string::npos, c.AbortLine)
        << text;
    EXPECT_EQ(text.find("Scanning process completed."), std::string::npos);
    Scanners.Clear();
  }
}

TEST_F(ScanRun, PauseStopsTheClockAndIgnoresStop) {
  auto hold = std::make_shared<CHoldAt>(10);
  Register("FAK", 2048, 0, [hold](uint64_t s) { (*hold)(s); });
  CScanRun run(kModeImage, Image(100, {10}).string(), Sink, Prompter);
  run.UseScanners(Scanners);
  run.Start();
  hold->Reached.get_future().wait();
  run.Tick();
  run.Pause();
  run.Tick();
  run.Stop();  // the Stop button is disabled while paused, and Escape does nothing
  EXPECT_TRUE(Prompter.Shown.empty());
  EXPECT_EQ(run.ElapsedSeconds(), 1u);
  run.Resume();
  run.Tick();
  EXPECT_EQ(run.ElapsedSeconds(), 2u);
  hold->Go.set_value();
  run.Wait();
  EXPECT_EQ(ItemNames().size(), 1u);
}

// A volume reader that works until it is told to stop, reporting progress as it goes.
class CEndlessVolume : public IVolumeScan {
 public:
  void Run(int, IMessageSink& page) override {
    for (uint64_t unit = 1; RunGate().Check(); ++unit) {
      page.Send(MSG_SCAN_PROGRESS, unit, 1000);
      if (unit == 250) Hold(250);
    }
  }
  CHoldAt Hold{250};
};

TEST_F(ScanRun, StoppedVolumeScanLogsTheAbortThenTheCompletion) {
  for (int mode : {kModeQuick, kModeAdvanced}) {
    CLogCapture log;
    CEndlessVolume volume;
    CScanRun run(mode, "/dev/sdz1", Sink, Prompter, &volume);
    Sink.Handler = [&run](uint32_t m, uint64_t w, uint64_t l) { run.OnMessage(m, w, l); };
    Prompter.Answers = {EAnswer::Yes};
    run.Start();
    volume.Hold.Reached.get_future().wait();
    run.Stop();
    volume.Hold.Go.set_value();
    run.Wait();
    Sink.Handler = nullptr;
    EXPECT_FALSE(run.HasWorker());
    EXPECT_EQ(run.RemainingText(), "0 seconds...");
    const std::string text = log.Text();
    const size_t aborted =
        text.find("Scanning process Aborted at 25 %Scanning process completed.\n");
    EXPECT_NE(aborted, std::string::npos) << text;
    EXPECT_EQ(Sink.Of(MSG_SCAN_DONE).size(), 1u);
    Sink.Messages.clear();
  }
}

}  // namespace
}  // namespace ornavel::test
