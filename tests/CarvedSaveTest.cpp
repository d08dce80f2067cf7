#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "app/Recovery.h"
#include "app/SaveRun.h"
#include "save/ArchiveSave.h"
#include "save/CarvedSave.h"
#include "save/SaveState.h"
#include "storage/StorageMedia.h"
#include "tests/TestSupport.h"
#include "tests/ZipInspect.h"
#include "tree/CarvedTree.h"
#include "tree/Selection.h"

namespace ornavel::test {
namespace {

class CarvedSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // A source whose every byte tells its own position, so any misplaced copy shows.
    Source.resize(12u << 20);
    for (size_t i = 0; i < Source.size(); i += 4) {
      const auto word = static_cast<uint32_t>(i * 2654435761u);
      std::memcpy(&Source[i], &word, 4);
    }
    WriteFile(Dir.Path / "source.img", Source);
    Recovery.Source = std::make_unique<CPhysicalDisk>();
    ASSERT_TRUE(Recovery.Source->Open((Dir.Path / "source.img").string(), ESourceKind::ImageFile));
    fs::create_directory(Dir.Path / "out");
    Gate.KeepRunning = 1;
  }
  CNode* Root() const { return Recovery.Tree.Root(); }
  SSaveContext Context() { return {Recovery.Save, Gate, &Sink, Prompter, Log.Log}; }
  // Builds a carved tree of JPG items over the source and finishes it as a scan would.
  void CarveJpegs(int count) {
    Recovery.Tree.Reset(NewCarvedRoot());
    uint64_t number = 0;
    for (int k = 0; k < count; ++k)
      AddCarvedItem(Root(), "JPG", k, 600, number);
    FinishCarvedTree(Root());
    SetChecked(Root(), true);
  }
  std::vector<uint8_t> Expected(uint64_t sector, int32_t offset, uint64_t size) const {
    auto first = Source.begin() + static_cast<std::ptrdiff_t>(sector * 512 + offset);
    return {first, first + static_cast<std::ptrdiff_t>(size)};
  }

  CTempDir Dir;
  CLogCapture Log;
  CRecovery Recovery{Log.Log};
  CRunGate Gate;
  std::vector<uint8_t> Source;
  CRecordingSink Sink;
  CScriptedPrompter Prompter;
};

TEST_F(CarvedSave, WritesExactlyTheItemsBytesFromItsOffset) {
  struct {
    uint64_t Sector;
    int32_t Offset;
    uint64_t Size;
  } const cases[] = {
      {3, 0, 1000},
      {7, 300, 1000},
      {9, 0, kChunkBytes},           // exactly one chunk
      {11, 300, kChunkBytes},        // one chunk that starts inside a sector
      {13, 300, kChunkBytes + 777},  // a full chunk and a partial one
      {2, 511, 3 * kChunkBytes},     // several full chunks
  };
  const int out = open((Dir.Path / "out").c_str(), O_RDONLY | O_DIRECTORY);
  for (const auto& c : cases) {
    CNode item;
    item.SetName("file#1.JPG", 2);
    item.Start = c.Sector;
    item.Offset = c.Offset;
    item.Size = c.Size;
    WriteCarvedItem(item, *Recovery.Source, out, Prompter);
    EXPECT_EQ(ReadFile(Dir.Path / "out" / "file#1.JPG"), Expected(c.Sector, c.Offset, c.Size))
        << c.Sector << " " << c.Offset << " " << c.Size;
  }
  close(out);
  EXPECT_TRUE(Prompter.Shown.empty());
}

TEST_F(CarvedSave, UnreadableChunkKeepsTheRestInPlace) {
  // The source ends inside the item: the chunk that cannot be read is a hole of zeros, not a gap.
  const int out = open((Dir.Path / "out").c_str(), O_RDONLY | O_DIRECTORY);
  CNode item;
  item.SetName("file#2.JPG", 2);
  item.Start = 0;
  item.Size = 2 * kChunkBytes + 10;
  Recovery.Source->Close();
  WriteCarvedItem(item, *Recovery.Source, out, Prompter);
  close(out);
  EXPECT_TRUE(Prompter.Saw("|error in reading file2 "));
  auto written = ReadFile(Dir.Path / "out" / "file#2.JPG");
  EXPECT_EQ(written.size(), 2u * kChunkBytes);  // the last, partial chunk ends the item
}

TEST_F(CarvedSave, FolderLayoutFollowsTheTreeAndSkipsUncheckedItems) {
  CarveJpegs(500);
  SetChecked(Root()->FirstChild->FirstChild, false);  // file#500.JPG
  SaveCarvedItems(Root(), *Recovery.Source, Context(), Dir.Path / "out");
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "JPG[500]" / "file#1.JPG"));
  EXPECT_FALSE(fs::exists(Dir.Path / "out" / "JPG[500]" / "file#500.JPG"));
  EXPECT_EQ(ReadFile(Dir.Path / "out" / "JPG[500]" / "file#42.JPG"), Expected(41, 0, 600));
  EXPECT_EQ(Sink.Of<SSaveCount>().size(), 499u);
  EXPECT_EQ(Recovery.Save.BytesSaved, 499u * 600);

  Recovery.Tree.Reset();
  CarveJpegs(501);
  SaveCarvedItems(Root(), *Recovery.Source, Context(), Dir.Path / "out");
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "JPG[501]" / "JPG[1-500]" / "file#500.JPG"));
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "JPG[501]" / "JPG[501-501]" / "file#501.JPG"));
}

TEST_F(CarvedSave, NamesFromTheTreeCannotLeaveTheDestination) {
  Recovery.Tree.Reset(NewCarvedRoot());
  CNode* type = AddTypeFolder(Root(), "..");
  CountItem(type);
  AddItem(type, "../../escaped.JPG", 1, 100, 0)->Checked = 1;
  SaveCarvedItems(Root(), *Recovery.Source, Context(), Dir.Path / "out");
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "_.." / ".._.._escaped.JPG"));
  EXPECT_FALSE(fs::exists(Dir.Path / "escaped.JPG"));
}

TEST_F(CarvedSave, SaveRunReportsCompletionOnceAndLogsTheSelection) {
  CarveJpegs(3);
  Recovery.RecountSelection();
  Recovery.Save.DestinationPath = (Dir.Path / "out").string();
  CSaveRun save(Recovery, Sink, Prompter);
  Sink.Handler = [&save](const CWorkerMessage& m) { save.OnMessage(m); };
  std::tm at{};
  at.tm_hour = 14;
  at.tm_min = 5;
  at.tm_sec = 9;
  save.Start(at);
  save.Wait();
  Sink.Handler = nullptr;
  EXPECT_EQ(save.TargetFolder(), Dir.Path / "out" / "Ornavel 14.05.09");
  EXPECT_TRUE(fs::exists(save.TargetFolder() / "JPG[3]" / "file#3.JPG"));
  EXPECT_EQ(save.Percent(), 100);
  EXPECT_EQ(save.ItemsSaved(), 3u);
  EXPECT_EQ(Sink.Of<SSaveDone>().size(), 1u);
  EXPECT_TRUE(Prompter.Saw("Information|Saving process completed."));
  EXPECT_EQ(Log.Text(),
            "Selected Folder(s)      : [1]\nSelected File(s)      : [3]\n"
            "Selected Data      : [1.75 KB]\nFile Saving Page" +
                std::string(98, '=') + "\n");
}

TEST_F(CarvedSave, StopEndsTheSaveAsAbortedOnce) {
  CarveJpegs(2);
  CNode* png = AddTypeFolder(Root(), "PNG[1]");  // found last, so first in the tree
  CountItem(png);
  AddItem(png, "file#1.PNG", 50, 100, 0)->Checked = 1;
  Recovery.RecountSelection();
  Recovery.Save.DestinationPath = (Dir.Path / "out").string();

  CRecordingSink sink;
  CSaveRun save(Recovery, sink, Prompter);
  // The user presses Stop while the first type folder is being written.
  sink.Handler = [&save](const CWorkerMessage& m) {
    save.OnMessage(m);
    if (m == CWorkerMessage(SSaveCount{1})) save.Stop();
  };
  Prompter.Answers = {EAnswer::Yes};
  save.Start(std::tm{});
  save.Wait();
  EXPECT_TRUE(save.Aborted());
  EXPECT_TRUE(Prompter.Saw("Information|Saving process Aborted."));
  EXPECT_FALSE(Prompter.Saw("Saving process completed."));
  EXPECT_NE(Log.Text().find("Saving process Aborted.\n"), std::string::npos);
  EXPECT_EQ(sink.Of<SSaveDone>().size(), 0u);  // the worker does not report a second end
  // The PNG folder, first in the tree, is finished; the JPG folder after it is not started.
  EXPECT_TRUE(fs::exists(save.TargetFolder() / "PNG[1]" / "file#1.PNG"));
  EXPECT_FALSE(fs::exists(save.TargetFolder() / "JPG[2]"));
}

// Runs one save through the worker and its page, as the front ends do.
void RunSave(CSaveRun& save, CRecordingSink& sink, const std::tm& at) {
  sink.Handler = [&save](const CWorkerMessage& m) { save.OnMessage(m); };
  save.Start(at);
  save.Wait();
  sink.Handler = nullptr;
}

TEST_F(CarvedSave, CompressedSaveHoldsTheFolderSavesFilesByteForByte) {
  REQUIRE_ZIP_TOOLS();
  CTemporaryFolder temp;
  CarveJpegs(501);
  SetChecked(Root()->FirstChild->FirstChild->FirstChild, false);  // file#1.JPG
  CNode* png = AddTypeFolder(Root(), "PNG[2]");
  CountItem(png);
  CountItem(png);
  AddItem(png, "file#1.PNG", 700, 3, 10)->Checked = 1;  // stored: under 5 bytes
  AddItem(png, "file#2.PNG", 701, kChunkBytes + 5000, 77)->Checked = 1;
  png->Checked = 1;

  SaveCarvedItems(Root(), *Recovery.Source, Context(), Dir.Path / "out");
  ASSERT_TRUE(SaveCarvedItemsToArchive(Root(), *Recovery.Source, Context(), Dir.Path / "a.zip"));
  EXPECT_TRUE(UnzipAccepts(Dir.Path / "a.zip"));
  const auto entries = ReadZip(Dir.Path / "a.zip", Dir.Path / "unzipped");
  ASSERT_TRUE(entries);
  const auto folderSave = FilesBelow(Dir.Path / "out");
  EXPECT_EQ(folderSave.size(), 502u);
  EXPECT_EQ(FilesBelow(Dir.Path / "unzipped"), folderSave);
  EXPECT_EQ((*entries)[1].Name, "PNG[2]/file#1.PNG");  // the tree lists the newest item first
  EXPECT_EQ((*entries)[1].Method, 0);
  EXPECT_EQ(entries->size(), 502u);
  EXPECT_EQ(Recovery.Save.BytesSaved, 500u * 600 + 3 + kChunkBytes + 5000);
  EXPECT_TRUE(temp.Listing().empty());  // the staging folder is gone
  EXPECT_TRUE(Prompter.Shown.empty());
}

TEST_F(CarvedSave, StagingUsesTheTemporaryFolderItselfWhenAllTenExist) {
  REQUIRE_ZIP_TOOLS();
  CTemporaryFolder temp;
  std::vector<std::string> before = {"keep.txt"};
  for (int i = 0; i < kStagingFolderCount; ++i) {
    before.push_back("OVTemp" + std::to_string(i));
    fs::create_directory(temp.Dir.Path / before.back());
  }
  WriteFile(temp.Dir.Path / "keep.txt", {'k'});
  // Someone else's folder with a type folder's name is neither written into nor removed.
  before.push_back("PNG[1]");
  fs::create_directory(temp.Dir.Path / "PNG[1]");
  WriteFile(temp.Dir.Path / "PNG[1]" / "file#1.PNG", {'u'});
  std::sort(before.begin(), before.end());
  {
    CStagingFolder staging;
    EXPECT_TRUE(staging.IsTemporaryFolder());
  }
  CarveJpegs(3);
  CNode* png = AddTypeFolder(Root(), "PNG[1]");
  CountItem(png);
  AddItem(png, "file#1.PNG", 50, 100, 0)->Checked = 1;
  png->Checked = 1;
  ASSERT_TRUE(SaveCarvedItemsToArchive(Root(), *Recovery.Source, Context(), Dir.Path / "a.zip"));
  const auto entries = ReadZip(Dir.Path / "a.zip");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 3u);  // the JPG items; the PNG item could not be staged
  EXPECT_TRUE(Prompter.Saw("|Memory Exception"));
  EXPECT_EQ(temp.Listing(), before);  // nothing staged is left, nothing else is touched
  EXPECT_EQ(ReadFile(temp.Dir.Path / "PNG[1]" / "file#1.PNG"), std::vector<uint8_t>{'u'});

  RemoveStagingFolders();
  EXPECT_EQ(temp.Listing(), (std::vector<std::string>{"PNG[1]", "keep.txt"}));
}

TEST_F(CarvedSave, ASecondCompressedSaveInTheSameSecondReplacesTheArchive) {
  REQUIRE_ZIP_TOOLS();
  CTemporaryFolder temp;
  fs::create_directories(temp.Dir.Path / "OVTemp3" / "left");  // from a save that crashed
  Recovery.Save.DestinationPath = (Dir.Path / "out").string();
  Recovery.Save.CompressOutput = true;
  std::tm at{};
  at.tm_hour = 14;
  at.tm_min = 5;
  at.tm_sec = 9;
  CarveJpegs(3);
  Recovery.RecountSelection();
  {
    CSaveRun save(Recovery, Sink, Prompter);
    RunSave(save, Sink, at);
    EXPECT_EQ(save.TargetFolder(), Dir.Path / "out" / "Ornavel 14.05.09.zip");
    EXPECT_EQ(save.ItemsSaved(), 3u);
    EXPECT_EQ(save.Percent(), 100);
  }
  SetChecked(Root()->FirstChild->FirstChild, false);
  SetChecked(Root()->FirstChild->FirstChild->Next, false);
  Recovery.RecountSelection();
  {
    CSaveRun save(Recovery, Sink, Prompter);
    RunSave(save, Sink, at);
  }
  const auto entries = ReadZip(Dir.Path / "out" / "Ornavel 14.05.09.zip");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().Name, "JPG[3]/file#1.JPG");
  EXPECT_EQ(Sink.Of<SSaveDone>(), (std::vector<SSaveDone>{{false}, {false}}));
  EXPECT_TRUE(Prompter.Saw("Information|Saving process completed."));
  EXPECT_TRUE(temp.Listing().empty());
}

TEST_F(CarvedSave, AStoppedCompressedSaveKeepsAValidArchiveOfWhatWasAdded) {
  REQUIRE_ZIP_TOOLS();
  CTemporaryFolder temp;
  Recovery.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  for (int k = 0; k < 3; ++k)
    AddCarvedItem(Root(), "JPG", 10 * k, 1000, number);
  AddCarvedItem(Root(), "PNG", 50, 100, number);  // found last, so first in the tree
  FinishCarvedTree(Root());
  SetChecked(Root(), true);
  Recovery.RecountSelection();
  Recovery.Save.DestinationPath = Dir.Path.string();
  Recovery.Save.CompressOutput = true;
  CSaveRun save(Recovery, Sink, Prompter);
  Sink.Handler = [&save](const CWorkerMessage& m) {
    save.OnMessage(m);
    if (m == CWorkerMessage(SSaveCount{1})) save.Stop();
  };
  Prompter.Answers = {EAnswer::Yes};
  save.Start(std::tm{});
  save.Wait();
  Sink.Handler = nullptr;
  EXPECT_TRUE(save.Aborted());
  EXPECT_TRUE(Prompter.Saw("Information|Saving process Aborted."));
  EXPECT_FALSE(Prompter.Saw("Saving process completed."));
  EXPECT_TRUE(Sink.Of<SSaveDone>().empty());
  EXPECT_NE(Log.Text().find("Saving process Aborted.\n"), std::string::npos);
  const auto entries = ReadZip(save.TargetFolder());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().Name, "PNG[1]/file#1.PNG");
  EXPECT_TRUE(temp.Listing().empty());
}

TEST_F(CarvedSave, AnArchiveThatCannotBeWrittenEndsTheSaveAsAborted) {
  struct {
    const char* Destination;
    bool FullDisk;
    const char* Error;
  } const cases[] = {
      {"missing", false, "No such file or directory"},
      {"out", true, "No space left on device"},
  };
  CarveJpegs(3);
  Recovery.RecountSelection();
  Recovery.Save.CompressOutput = true;
  for (const auto& c : cases) {
    Recovery.Save.DestinationPath = (Dir.Path / c.Destination).string();
    if (c.FullDisk) fs::create_symlink("/dev/full", Dir.Path / "out" / "Ornavel 00.00.00.zip");
    Log.Clear();
    CRecordingSink sink;
    CScriptedPrompter prompter;
    CSaveRun save(Recovery, sink, prompter);
    RunSave(save, sink, std::tm{});
    EXPECT_TRUE(save.Aborted()) << c.Error;
    EXPECT_TRUE(
        prompter.Saw(std::string(c.Error) + "|Error while processing an archive: " + c.Error));
    EXPECT_TRUE(prompter.Saw("Information|Saving process Aborted."));
    EXPECT_FALSE(prompter.Saw("Saving process completed."));
    EXPECT_EQ(sink.Of<SSaveDone>(), (std::vector<SSaveDone>{{true}}));
    EXPECT_NE(Log.Text().find("Saving process Aborted.\n"), std::string::npos);
  }
}

TEST_F(CarvedSave, AFullDestinationEndsTheSaveAndKeepsWhatWasWritten) {
  CSmallDisk disk(1 << 20);
  REQUIRE_SMALL_DISK(disk);
  Recovery.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  for (int k = 0; k < 5; ++k)
    AddCarvedItem(Root(), "JPG", 1000 * k, 400'000, number);
  FinishCarvedTree(Root());
  SetChecked(Root(), true);
  Recovery.RecountSelection();
  for (const bool compress : {false, true}) {
    Recovery.Save.DestinationPath = (disk.Path / (compress ? "zip" : "folder")).string();
    Recovery.Save.CompressOutput = compress;
    fs::create_directory(Recovery.Save.DestinationPath);
    CRecordingSink sink;
    CScriptedPrompter prompter;
    CSaveRun save(Recovery, sink, prompter);
    RunSave(save, sink, std::tm{});
    EXPECT_TRUE(save.Aborted()) << compress;
    EXPECT_TRUE(prompter.Saw("Information|Saving process Aborted."));
    EXPECT_TRUE(prompter.Saw(compress
                                 ? "|Error while processing an archive: No space left on device"
                                 : "Error|No space left on device"));
    EXPECT_EQ(prompter.Shown.size(), 2u);  // one error, then the ending; not one box per item
    if (compress) {
      EXPECT_TRUE(fs::exists(save.TargetFolder()));  // what was written is kept
    } else {
      // Two items fit whole, the third is cut short, the last two are never started.
      const auto files = FilesBelow(save.TargetFolder() / "JPG[5]");
      ASSERT_EQ(files.size(), 3u);
      EXPECT_EQ(files.at("file#5.JPG"), Expected(4000, 0, 400'000));
      EXPECT_EQ(files.at("file#4.JPG"), Expected(3000, 0, 400'000));
      EXPECT_LT(files.at("file#3.JPG").size(), 400'000u);
    }
    std::error_code ec;
    fs::remove_all(Recovery.Save.DestinationPath, ec);
  }
}

}  // namespace
}  // namespace ornavel::test
