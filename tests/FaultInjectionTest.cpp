// SPDX-License-Identifier: GPL-3.0-or-later
// A failing card, played by a source that fails chosen sectors or vanishes: the image copy keeps
// going over bad sectors and the copy scans like the card; the scan run treats a vanished card
// as disconnected.

#include <sstream>

#include "app/DiskImage.h"
#include "app/ScanRun.h"
#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"
#include "tests/FaultySource.h"
#include "tests/TestSupport.h"
#include "tree/CarvedTree.h"

namespace ornavel::test {
namespace {

class FaultInjection : public ::testing::Test {
 protected:
  // An Advanced recovery of the image at path for the chosen types, reading through source when
  // one is given.
  std::unique_ptr<CRecovery> Recovery(const std::string& path, const std::string& types,
                                      std::unique_ptr<CPhysicalDisk> source = nullptr) {
    auto recovery = std::make_unique<CRecovery>(Log.Log);
    recovery->SourceName = path;
    recovery->SourceKind = ESourceKind::ImageFile;
    recovery->Source = std::move(source);
    std::string unknown;
    recovery->Scanners = BuildScanners(*SelectTypes(types, unknown), Log.Log);
    EXPECT_GT(recovery->Scanners.ScannerCount(), 0u);
    return recovery;
  }
  // Scans a source for every type; the found items as "name start size" lines.
  std::string ScanItems(const std::string& path, std::unique_ptr<CPhysicalDisk> source = nullptr) {
    auto recovery = Recovery(path, "", std::move(source));
    CScanRun run(*recovery, Sink, Prompter);
    RunToEnd(run, Sink);
    std::ostringstream items;
    ForEachBelow(recovery->Tree.Root(), [&items](CNode* node) {
      if (!node->IsFolder()) items << node->Name << " " << node->Start << " " << node->Size << "\n";
    });
    return items.str();
  }
  std::unique_ptr<CFaultySource> Faulty(const fs::path& image) {
    auto source = std::make_unique<CFaultySource>();
    EXPECT_TRUE(source->Open(image.string(), ESourceKind::ImageFile));
    return source;
  }

  CTempDir Dir;
  CLogCapture Log;
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
  const fs::path Sample = SourceDir() / "samples" / "sample.img";
};

TEST_F(FaultInjection, AnImageOverBadSectorsHasZerosThereAndScansLikeTheCard) {
  auto card = Faulty(Sample);
  // Between the planted files: a data error, a missing sector and a device hiccup.
  card->BadSectors = {{200, EIO}, {1250, ENODATA}, {3000, ETIMEDOUT}};
  const fs::path imagePath = Dir.Path / "card.img";
  {
    CCreateDiskImage copy(*card, card->TotalSectors, 512, imagePath, Sink, Prompter);
    copy.DeviceErrorPause = std::chrono::milliseconds(1);
    Sink.Handler = [&copy](const CWorkerMessage& m) { copy.OnMessage(m); };
    ASSERT_TRUE(copy.Start());
    copy.Wait();
    Sink.Handler = nullptr;
    EXPECT_EQ(copy.Result(), CCreateDiskImage::EResult::Completed);
  }
  card->Close();
  auto expected = ReadFile(Sample);
  const auto image = ReadFile(imagePath);
  ASSERT_EQ(image.size(), expected.size());
  std::copy(image.begin() + 432, image.begin() + 446, expected.begin() + 432);
  for (uint64_t bad : {200, 1250, 3000})
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(bad * 512), 512, 0);
  EXPECT_EQ(image, expected);

  const std::string fromCard = ScanItems(Sample.string());
  EXPECT_NE(fromCard.find("file#1.JPG 16 53203"), std::string::npos) << fromCard;
  EXPECT_EQ(ScanItems(imagePath.string()), fromCard);
}

// The card is pulled once the fifth picture is found: the scan has read ahead of it by then, so
// what is lost is every later read, whoever makes it.
TEST_F(FaultInjection, AVanishedCardEndsTheScanAsDisconnectedAndKeepsWhatWasFound) {
  auto card = Faulty(Sample);
  CFaultySource& pulled = *card;
  auto recovery = Recovery(Sample.string(), "jpg", std::move(card));
  CScanRun run(*recovery, Sink, Prompter);
  Sink.Handler = [&pulled](const CWorkerMessage& m) {
    if (const auto* found = std::get_if<SScanFound>(&m); found && found->Count == 5)
      pulled.Vanish();
  };
  run.Start();
  run.Wait();
  Sink.Handler = nullptr;
  EXPECT_TRUE(Prompter.Saw("Error|Drive disconnected, please reconnect the drive."));
  EXPECT_EQ(recovery->Source, nullptr);
  EXPECT_EQ(run.Gate().KeepRunning, 0);
  const CNode* root = recovery->Tree.Root();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->FirstChild, nullptr);
  EXPECT_EQ(root->FirstChild->Name, "JPG[5]");  // the five found before, and no more
}

TEST_F(FaultInjection, BadSectorsDuringAScanOnlyCostTheirBlock) {
  auto card = Faulty(Sample);
  card->BadSectors = {{1250, EIO}};  // between files
  const std::string fromCard = ScanItems(Sample.string());
  EXPECT_EQ(ScanItems(Sample.string(), std::move(card)), fromCard);
  EXPECT_FALSE(Prompter.Saw("Drive disconnected"));
}

}  // namespace
}  // namespace ornavel::test
