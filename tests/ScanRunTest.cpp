// SPDX-License-Identifier: GPL-3.0-or-later
#include <condition_variable>
#include <future>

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
  // Points the recovery at a source to be opened by the run, as the drive page leaves it.
  void Choose(ESourceKind kind, const std::string& source) {
    Recovery.Mode = ERecoveryMode::Advanced;
    Recovery.SourceName = source;
    Recovery.SourceKind = kind;
    Recovery.Source.reset();
  }
  // Runs a whole scan, handling the worker's messages as the page would.
  void Run(ESourceKind kind, const std::string& source) {
    Choose(kind, source);
    CScanRun run(Recovery, Sink, Prompter);
    RunToEnd(run, Sink);
    EXPECT_TRUE(run.WorkerEnded());
    Units = run.CurrentUnits();
    Total = run.TotalUnits();
    KeepRunning = run.Gate().KeepRunning;
    Remaining = run.RemainingText();
  }
  CNode* Root() const { return Recovery.Tree.Root(); }
  std::vector<std::string> ItemNames() {
    std::vector<std::string> names;
    ForEachBelow(Root(), [&names](CNode* node) {
      if (!node->IsFolder()) names.push_back(node->Name);
    });
    return names;
  }

  CTempDir Dir;
  CLogCapture Log;
  CRecovery Recovery{Log.Log};
  CScannerSet& Scanners = Recovery.Scanners;
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
  std::vector<uint64_t> Offered;
  uint64_t Units = 0, Total = 0;
  int KeepRunning = -1;
  std::string Remaining;
};

TEST_F(ScanRun, ReadsEverySectorInBlocksOfSixtyThree) {
  Register();
  Run(ESourceKind::ImageFile, Image(100, {0, 62, 63, 99}).string());
  EXPECT_EQ(Total, 100u);
  EXPECT_EQ(Units, 100u);
  EXPECT_EQ(Offered, (std::vector<uint64_t>{0, 62, 63, 99}));  // across the 63 + 37 split
  EXPECT_EQ(Remaining, "0 seconds ...");  // all read before the clock's first tick
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(Root()->FirstChild->Name, "FAK[4]");
  EXPECT_EQ(Sink.Of<SScanFound>().size(), 4u);
  // The run's own source stays open in the recovery for saving and previews.
  ASSERT_NE(Recovery.Source, nullptr);
  EXPECT_EQ(Recovery.Source->Name, (Dir.Path / "disk.img").string());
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
    Recovery.Tree.Reset();
    Register(c.Extension, 10 * 512, 0, nullptr, c.Type);
    Run(ESourceKind::ImageFile,
        Image(1100, {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010}).string());
    EXPECT_EQ(Offered, c.Offered) << c.Extension;
    Scanners.Clear();
  }
}

TEST_F(ScanRun, PreviewIsASecondItemShownWithTheNextMainItem) {
  Register("NEF", 4096, 2 << 20);
  Run(ESourceKind::ImageFile, Image(200, {10, 20}).string());
  auto found = Sink.Of<SScanFound>();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Count, 1u);
  EXPECT_EQ(found[1].Count, 3u);  // the first preview counted, shown with the next item
  EXPECT_EQ(ItemNames(), (std::vector<std::string>{"file_RAW#2.jpg", "file#2.NEF", "file_RAW#1.jpg",
                                                   "file#1.NEF"}));
  const CNode* preview = Root()->FirstChild->FirstChild;
  EXPECT_EQ(preview->Start, 77u);
  EXPECT_EQ(preview->Offset, 12);
  EXPECT_EQ(preview->Size, 2u << 20);
  EXPECT_EQ(Root()->FirstChild->Name, "NEF[2]");

  // Previews of 4 MiB and more are not listed; an item with neither size is not either.
  Scanners.Clear();
  Recovery.Tree.Reset();
  Register("NEF", 4096, 4 << 20);
  Run(ESourceKind::ImageFile, Image(200, {10}).string());
  EXPECT_EQ(ItemNames(), (std::vector<std::string>{"file#1.NEF"}));
  Scanners.Clear();
  Recovery.Tree.Reset();
  Register("FAK", 0);
  Run(ESourceKind::ImageFile, Image(200, {10}).string());
  EXPECT_TRUE(ItemNames().empty());
}

TEST_F(ScanRun, VanishedDriveEndsTheRunAndKeepsWhatWasFound) {
  Register("FAK", 2048, 0, [this](uint64_t sector) {
    if (sector == 70) Recovery.Source->Close();  // the card is pulled out
  });
  Run(ESourceKind::ImageFile, Image(3000, {10, 70, 2500}).string());
  EXPECT_TRUE(Prompter.Saw("Error|Drive disconnected, please reconnect the drive."));
  EXPECT_EQ(KeepRunning, 0);
  EXPECT_EQ(Recovery.Source, nullptr);
  EXPECT_EQ(Offered, (std::vector<uint64_t>{10, 70}));
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(Root()->FirstChild->Name, "FAK[2]");  // finished with the partial count
}

TEST_F(ScanRun, MissingSourceEndsWithAnErrorAndNoTree) {
  Register();
  Run(ESourceKind::ImageFile, (Dir.Path / "absent.img").string());
  EXPECT_TRUE(Prompter.Saw("Error|Unable to open"));
  EXPECT_EQ(Root(), nullptr);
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
    ESourceKind Kind;
    EAnswer Answer;
    bool AbortLine;
    size_t Items;
  } const cases[] = {
      {ESourceKind::ImageFile, EAnswer::Yes, false, 2},  // an image scan writes no abort line
      {ESourceKind::ImageFile, EAnswer::No, false, 3},   // No: the scan goes on where it was
      {ESourceKind::Device, EAnswer::Yes, true, 2},
  };
  for (const auto& c : cases) {
    Recovery.Tree.Reset();
    Offered.clear();
    const fs::path image = Image(2000, {10, 100, 1500});
    CLoopDevice loop(image);
    if (c.Kind == ESourceKind::Device && loop.Path.empty()) ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE();
    auto hold = std::make_shared<CHoldAt>(100);
    Register("FAK", 2048, 0, [hold](uint64_t s) { (*hold)(s); });
    Prompter.Answers = {c.Answer};
    Log.Clear();

    Choose(c.Kind, c.Kind == ESourceKind::Device ? loop.Path : image.string());
    CScanRun run(Recovery, Sink, Prompter);
    run.Start();
    hold->Reached.get_future().wait();
    for (int i = 0; i < 3; ++i)
      run.Tick();
    run.Stop();
    hold->Go.set_value();
    run.Wait();

    EXPECT_EQ(ItemNames().size(), c.Items) << static_cast<int>(c.Kind);
    EXPECT_EQ(run.HasWorker(), c.Answer == EAnswer::No);
    const std::string text = Log.Text();
    EXPECT_EQ(text.find("Scanning process Aborted at 5 %") != std::string::npos, c.AbortLine)
        << text;
    EXPECT_EQ(text.find("Scanning process completed."), std::string::npos);
    Scanners.Clear();
  }
}

TEST_F(ScanRun, PauseStopsTheClockAndIgnoresStop) {
  auto hold = std::make_shared<CHoldAt>(10);
  Register("FAK", 2048, 0, [hold](uint64_t s) { (*hold)(s); });
  Choose(ESourceKind::ImageFile, Image(100, {10}).string());
  CScanRun run(Recovery, Sink, Prompter);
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
  void Run(ERecoveryMode, CFoundTree&, IMessageSink& page, CRunGate& gate) override {
    for (uint64_t unit = 1; gate.Check(); ++unit) {
      page.Send(SScanProgress{unit, 1000});
      if (unit == 250) Hold(250);
    }
  }
  CHoldAt Hold{250};
};

TEST_F(ScanRun, StoppedVolumeScanLogsTheAbortThenTheCompletion) {
  for (ERecoveryMode mode : {ERecoveryMode::Deleted, ERecoveryMode::Formatted}) {
    Log.Clear();
    CEndlessVolume volume;
    Recovery.Mode = mode;
    Recovery.SourceName = "/dev/sdz1";
    CScanRun run(Recovery, Sink, Prompter, &volume);
    Sink.Handler = [&run](const CWorkerMessage& m) { run.OnMessage(m); };
    Prompter.Answers = {EAnswer::Yes};
    run.Start();
    volume.Hold.Reached.get_future().wait();
    run.Stop();
    volume.Hold.Go.set_value();
    run.Wait();
    Sink.Handler = nullptr;
    EXPECT_FALSE(run.HasWorker());
    EXPECT_EQ(run.RemainingText(), "0 seconds ...");
    const std::string text = Log.Text();
    const size_t aborted =
        text.find("Scanning process Aborted at 25 %Scanning process completed.\n");
    EXPECT_NE(aborted, std::string::npos) << text;
    EXPECT_EQ(Sink.Of<SScanDone>().size(), 1u);
    Sink.Messages.clear();
  }
}

}  // namespace
}  // namespace ornavel::test
