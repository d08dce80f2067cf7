// SPDX-License-Identifier: GPL-3.0-or-later
// Two recoveries in one process share nothing: a carving scan of one image and a Recover Deleted
// scan of a FAT volume run at the same time, then both save at the same time, and each gives
// exactly what it gives alone. The test command also runs this under ThreadSanitizer.

#include <set>
#include <sstream>
#include <thread>

#include "app/Recovery.h"
#include "app/SaveRun.h"
#include "app/ScanRun.h"
#include "fs/VolumeScan.h"
#include "pages/VolumeTypes.h"
#include "scan/FileTypeTable.h"
#include "tests/FatFixtures.h"
#include "tests/TestSupport.h"
#include "tests/ZipInspect.h"
#include "tree/Selection.h"

namespace ornavel::test {
namespace {

// One recovery with its page side: the sink and prompter its runs talk to.
struct SRecoveryUnderTest {
  explicit SRecoveryUnderTest(CActivityLog& log) : Recovery(log) {}

  // Declared first and so destroyed last: Save and Scan, which are built on the members above
  // them, go before the recovery, volume, sink and prompter they were given.
  CRecovery Recovery;
  // Set for a Recover Deleted scan and left null for carving, where StartScan passes the null on.
  std::unique_ptr<CReaderScan> Volume;
  // Its Handler is pointed at the scan first and at the save later, so one sink serves both runs
  // in turn.
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
  std::unique_ptr<CScanRun> Scan;
  std::unique_ptr<CSaveRun> Save;
};

// The unit lives on the heap because the runs and the sink's handler refer to objects inside it;
// moving the returned pointer leaves their addresses as they were.
std::unique_ptr<SRecoveryUnderTest> CarvingOf(const fs::path& image, CActivityLog& log) {
  auto unit = std::make_unique<SRecoveryUnderTest>(log);
  CRecovery& recovery = unit->Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.string();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScannersFromStoredSelection({}, log);  // every type
  return unit;
}

// Opens the volume, reads its boot sector and chooses the types before the scan object is built on
// the reader. If no reader fits the file system, the unit comes back with Volume null and a
// failure recorded.
std::unique_ptr<SRecoveryUnderTest> DeletedOf(const fs::path& volume, CActivityLog& log) {
  auto unit = std::make_unique<SRecoveryUnderTest>(log);
  CRecovery& recovery = unit->Recovery;
  recovery.Mode = ERecoveryMode::Deleted;
  recovery.SourceName = volume.string();
  recovery.Reader = MakeReader(VolumeFileSystemName(volume));
  EXPECT_TRUE(recovery.Reader);
  // EXPECT_TRUE records the failure but does not stop, so this return keeps the lines below from
  // dereferencing a null reader.
  if (!recovery.Reader) return unit;
  EXPECT_EQ(recovery.Reader->OpenVolume(volume), 1);
  EXPECT_EQ(recovery.Reader->ReadBootSector(), 1);
  ChooseVolumeTypes(*recovery.Reader, {"JPG, JPEG"}, log);
  unit->Volume = std::make_unique<CReaderScan>(*recovery.Reader);
  return unit;
}

void StartScan(SRecoveryUnderTest& unit) {
  unit.Scan =
      std::make_unique<CScanRun>(unit.Recovery, unit.Sink, unit.Prompter, unit.Volume.get());
  CScanRun& run = *unit.Scan;
  // The handler is in place before Start, so messages from the worker reach this run from the
  // first one. It holds a reference to the object owned by unit.Scan, which must therefore stay
  // alive while messages arrive.
  unit.Sink.Handler = [&run](const CWorkerMessage& m) { run.OnMessage(m); };
  run.Start();
}

// To be called once the scan has ended, since it checks the whole tree and recounts the selection
// before creating the save. It also redirects the sink from the scan to the save.
void StartSave(SRecoveryUnderTest& unit, const fs::path& destination, int second) {
  fs::create_directories(destination);
  CRecovery& recovery = unit.Recovery;
  SetChecked(recovery.Tree.Root(), true);
  recovery.RecountSelection();
  recovery.Save.DestinationPath = destination.string();
  unit.Save = std::make_unique<CSaveRun>(recovery, unit.Sink, unit.Prompter);
  CSaveRun& save = *unit.Save;
  unit.Sink.Handler = [&save](const CWorkerMessage& m) { save.OnMessage(m); };
  // A made-up time with just the seconds set makes the folder name predictable: second 7 gives
  // "Ornavel 00.00.07".
  std::tm at{};
  at.tm_sec = second;
  save.Start(at);
}

// Every node below the root as "depth name start size flags".
std::string Describe(const CNode* root) {
  std::ostringstream out;
  // ForEachBelow takes a mutable node, hence the cast; the lambda only reads. Nodes are written in
  // the order visited, so a different order in the tree changes the text as well.
  ForEachBelow(const_cast<CNode*>(root), [&out](CNode* node) {
    int depth = 0;
    // Counts the parents up to the root, so a direct child of the root has depth 1.
    for (const CNode* up = node->Parent; up; up = up->Parent)
      ++depth;
    out << depth << " " << node->Name << " " << node->Start << " " << node->Size << " "
        << node->Flags << "\n";
  });
  return out.str();
}

// What one recovery produced, in a form that compares by value: the tree as text, and the saved
// files by path with their bytes.
struct SOutcome {
  std::string Tree;
  std::map<std::string, std::vector<uint8_t>> Saved;
};

// Scans both recoveries, together or one after the other, then saves both the same way.
std::pair<SOutcome, SOutcome> Recover(bool together, const fs::path& image, const fs::path& volume,
                                      const fs::path& output) {
  CLogCapture carvingLog, volumeLog;
  auto carving = CarvingOf(image, carvingLog.Log);
  auto deleted = DeletedOf(volume, volumeLog.Log);
  StartScan(*carving);
  // This wait is the whole difference between the two modes: with it the first scan ends before
  // the second starts, without it both workers run at once. The saves below do the same.
  if (!together) carving->Scan->Wait();
  StartScan(*deleted);
  carving->Scan->Wait();
  deleted->Scan->Wait();
  EXPECT_TRUE(carving->Scan->WorkerEnded() && deleted->Scan->WorkerEnded());

  // The two saves get separate folders and different seconds, so their names cannot collide here;
  // the next test covers that case.
  StartSave(*carving, output / "carved", 1);
  if (!together) carving->Save->Wait();
  StartSave(*deleted, output / "deleted", 2);
  carving->Save->Wait();
  deleted->Save->Wait();
  EXPECT_FALSE(carving->Save->Aborted());
  EXPECT_FALSE(deleted->Save->Aborted());
  // The files are taken relative to each run's own target folder, so the results compare equal
  // although the two modes save to different places.
  return {{Describe(carving->Recovery.Tree.Root()), FilesBelow(carving->Save->TargetFolder())},
          {Describe(deleted->Recovery.Tree.Root()), FilesBelow(deleted->Save->TargetFolder())}};
}

TEST(ConcurrentRecovery, TwoRecoveriesOfTwoImagesRunSideBySideAsTheyRunAlone) {
  REQUIRE_FAT_FIXTURES();
  const fs::path image = SourceDir() / "samples" / "sample.img";
  const fs::path volume = FatFixtureDir() / "fat32.img";
  CTempDir dir;
  const auto [carvedAlone, deletedAlone] = Recover(false, image, volume, dir.Path / "alone");
  const auto [carvedTogether, deletedTogether] =
      Recover(true, image, volume, dir.Path / "together");

  // Checks the lone run against known values first, since two equally empty results would also
  // match. The text holds the name, start sector 16 and size 53,203 from Describe.
  EXPECT_NE(carvedAlone.Tree.find("file#1.JPG 16 53203"), std::string::npos) << carvedAlone.Tree;
  EXPECT_EQ(carvedAlone.Saved.size(), 23u);
  EXPECT_FALSE(deletedAlone.Saved.empty());
  EXPECT_EQ(carvedTogether.Tree, carvedAlone.Tree);
  EXPECT_EQ(deletedTogether.Tree, deletedAlone.Tree);
  EXPECT_EQ(carvedTogether.Saved, carvedAlone.Saved);
  EXPECT_EQ(deletedTogether.Saved, deletedAlone.Saved);
}

// Two cards saved at once into one destination in the same second: each save gets a folder (or
// an archive) of its own, holding its own card's files only.
TEST(ConcurrentRecovery, TwoSavesInOneSecondIntoOneFolderKeepApart) {
  REQUIRE_FAT_FIXTURES();
  CTempDir dir;
  for (const bool compress : {false, true}) {
    CLogCapture carvingLog, volumeLog;
    auto carving = CarvingOf(SourceDir() / "samples" / "sample.img", carvingLog.Log);
    auto deleted = DeletedOf(FatFixtureDir() / "fat32.img", volumeLog.Log);
    // The scans run one after the other here; it is the saves that are meant to overlap.
    // CompressOutput is set before StartSave creates the run.
    for (auto* unit : {carving.get(), deleted.get()}) {
      StartScan(*unit);
      unit->Scan->Wait();
      unit->Recovery.Save.CompressOutput = compress;
    }
    const fs::path output = dir.Path / (compress ? "zip" : "folder");
    StartSave(*carving, output, 7);
    StartSave(*deleted, output, 7);
    carving->Save->Wait();
    deleted->Save->Wait();
    const fs::path first = carving->Save->TargetFolder();
    const fs::path second = deleted->Save->TargetFolder();
    EXPECT_NE(first, second);
    // Compared as a set, because either save may be the first to take the plain name; the other
    // gets " (2)".
    EXPECT_EQ(std::set<fs::path>({first.filename(), second.filename()}),
              std::set<fs::path>({compress ? "Ornavel 00.00.07.zip" : "Ornavel 00.00.07",
                                  compress ? "Ornavel 00.00.07 (2).zip" : "Ornavel 00.00.07 (2)"}));
    EXPECT_EQ(carving->Recovery.Save.Outcome.Written, 23u) << compress;
    EXPECT_EQ(deleted->Recovery.Save.Outcome.NotSaved, 0u) << compress;
    if (compress) {
      // The result is asserted before it is dereferenced, as an archive that cannot be read gives
      // none. The entry counts must match what each save says it wrote, so files of one card in
      // the other's archive would show.
      ASSERT_TRUE(ReadZip(first));
      EXPECT_EQ(ReadZip(first)->size(), 23u);
      EXPECT_EQ(ReadZip(second)->size(), deleted->Recovery.Save.Outcome.Written);
    } else {
      EXPECT_EQ(FilesBelow(first).size(), 23u);
      EXPECT_EQ(FilesBelow(second).size(), deleted->Recovery.Save.Outcome.Written);
    }
  }
}

}  // namespace
}  // namespace ornavel::test
