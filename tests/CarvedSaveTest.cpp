// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "app/Recovery.h"
#include "app/SaveRun.h"
#include "save/ArchiveSave.h"
#include "save/CarvedSave.h"
#include "save/SaveState.h"
#include "storage/StorageMedia.h"
#include "tests/FaultySource.h"
#include "tests/TestSupport.h"
#include "tests/ZipInspect.h"
#include "tree/CarvedTree.h"
#include "tree/Selection.h"

namespace ornavel::test {
namespace {

// Exercises saving carved items from a disk image to a folder or a zip archive at three levels:
// one item through WriteCarvedItem, a whole tree through SaveCarvedItems or
// SaveCarvedItemsToArchive, and a full run through CSaveRun. The fixture gives each test a
// patterned 12 MiB source, opened as the recovery's disk, and an empty "out" folder. Tests that
// start a run hand the sink's messages back to its OnMessage and wait for the end before they look
// at files, prompts and log. Totals and outcomes are read from Recovery.Save, the state that the
// writers and the run work on.
class CarvedSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // A source whose every byte tells its own position, so any misplaced copy shows.
    Source.resize(12u << 20);
    for (size_t i = 0; i < Source.size(); i += 4) {
      // The product is cut to 32 bits. As the multiplier is odd, no two words of the source are
      // equal: the word at 4 is 4 * 2654435761 modulo 2^32, which is 2027808452.
      const auto word = static_cast<uint32_t>(i * 2654435761u);
      std::memcpy(&Source[i], &word, 4);
    }
    WriteFile(Dir.Path / "source.img", Source);
    Recovery.Source = std::make_unique<CPhysicalDisk>();
    ASSERT_TRUE(Recovery.Source->Open((Dir.Path / "source.img").string(), ESourceKind::ImageFile));
    fs::create_directory(Dir.Path / "out");
    // Context() passes this gate to the writers. Zero means stop, as the test that clears it in
    // the middle of a copy shows.
    Gate.KeepRunning = 1;
  }
  CNode* Root() const { return Recovery.Tree.Root(); }
  // The writers work on the fixture's own members through this, so a test can call it afresh for
  // each save and still read totals, messages, prompts and log from the members afterwards.
  SSaveContext Context() { return {Recovery.Save, Gate, &Sink, Prompter, Log.Log}; }
  // Builds a carved tree of JPG items over the source and finishes it as a scan would.
  void CarveJpegs(int count) {
    Recovery.Tree.Reset(NewCarvedRoot());
    uint64_t number = 0;
    // The item at sector k becomes file#(k+1), so file#42 is expected to hold the bytes from
    // sector 41. The 600-byte items overlap, because each starts only 512 bytes after the one
    // before; for a save that only reads the source this does not matter.
    for (int k = 0; k < count; ++k)
      AddCarvedItem(Root(), "JPG", k, 600, number);
    FinishCarvedTree(Root());
    SetChecked(Root(), true);
  }
  // Sector 7 with offset 300 starts at byte 7 * 512 + 300 = 3884. The range is not checked, so
  // start plus size must stay within the 12 MiB of Source.
  std::vector<uint8_t> Expected(uint64_t sector, int32_t offset, uint64_t size) const {
    auto first = Source.begin() + static_cast<std::ptrdiff_t>(sector * 512 + offset);
    return {first, first + static_cast<std::ptrdiff_t>(size)};
  }

  // The order of these members matters. Recovery is built from Log.Log, so Log must come first,
  // and since destruction runs backwards, the recovery with its open source goes before the folder
  // that holds the image.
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
  const COutputFolder out = OutputFolder(Dir.Path / "out");
  for (const auto& c : cases) {
    // The cases share one file name, so the last result is removed first and cannot stand in for a
    // write that produced nothing.
    fs::remove(Dir.Path / "out" / "file#1.JPG");
    CNode item;
    item.SetName("file#1.JPG", 2);
    item.Start = c.Sector;
    item.Offset = c.Offset;
    item.Size = c.Size;
    std::string problem;
    EXPECT_EQ(WriteCarvedItem(item, *Recovery.Source, out, Context(), problem),
              ECarvedWrite::Written);
    EXPECT_EQ(ReadFile(Dir.Path / "out" / "file#1.JPG"), Expected(c.Sector, c.Offset, c.Size))
        << c.Sector << " " << c.Offset << " " << c.Size;
  }
  EXPECT_TRUE(Prompter.Shown.empty());
}

TEST_F(CarvedSave, ASourceThatReadsNothingLeavesNoFileOfZeros) {
  const COutputFolder out = OutputFolder(Dir.Path / "out");
  CNode item;
  item.SetName("file#2.JPG", 2);
  item.Start = 0;
  item.Size = 2 * kChunkBytes + 10;
  // With the source closed before the call, no chunk of the item can be read. A file of the right
  // length filled with zeros would look like a saved item, so the result must be Skipped with an
  // error shown.
  Recovery.Source->Close();
  std::string problem;
  EXPECT_EQ(WriteCarvedItem(item, *Recovery.Source, out, Context(), problem),
            ECarvedWrite::Skipped);
  EXPECT_TRUE(Prompter.Saw("|error in reading file2 "));
  EXPECT_FALSE(fs::exists(Dir.Path / "out" / "file#2.JPG"));
}

TEST_F(CarvedSave, ASourceCutShortGivesZerosAndSaysSoNeverOtherBytes) {
  // The session's source was replaced by a copy cut 3 MiB in.
  const fs::path cut = Dir.Path / "cut.img";
  fs::copy_file(Dir.Path / "source.img", cut);
  fs::resize_file(cut, 3u << 20);
  Recovery.Source = std::make_unique<CPhysicalDisk>();
  ASSERT_TRUE(Recovery.Source->Open(cut.string(), ESourceKind::ImageFile));
  Recovery.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  struct {
    const char* Type;
    uint64_t Sector;
    uint64_t Size;
    // The cut is at byte 3145728. TIF starts at 6000 * 512 = 3072000, so 73728 of its bytes remain
    // and 226272 are lost; JPG starts at 3584000, beyond the cut, and keeps none.
    uint64_t Kept;  // bytes that come from the source; the rest must be zeros
    bool Written;
  } const cases[] = {
      {"PNG", 100, 1000, 1000, true},                         // whole, saved before the others
      {"BMP", 0, 5'900'000, 3u << 20, true},                  // cut in its second chunk
      {"TIF", 6000, 300'000, (3u << 20) - 6000 * 512, true},  // cut in its only chunk
      {"JPG", 7000, 100'000, 0, false},                       // wholly past the end: skipped
  };
  for (const auto& c : cases)
    AddCarvedItem(Root(), c.Type, c.Sector, c.Size, number);
  FinishCarvedTree(Root());
  SetChecked(Root(), true);
  ASSERT_TRUE(SaveCarvedItems(Root(), *Recovery.Source, Context(), OutputFolder(Dir.Path / "out")));
  const std::string log = Log.Text();
  for (const auto& c : cases) {
    const fs::path file =
        Dir.Path / "out" / (std::string(c.Type) + "[1]") / ("file#1." + std::string(c.Type));
    const std::string name = std::string(c.Type) + "[1]/file#1." + c.Type;
    if (!c.Written) {
      EXPECT_FALSE(fs::exists(file)) << name;
      EXPECT_NE(log.find(name + " is not saved: none of its bytes could be read"),
                std::string::npos)
          << log;
      continue;
    }
    const auto bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), c.Size) << name;
    // Only the kept bytes are taken from the source pattern, and the resize then pads with zeros
    // up to the item's size. A cut item must therefore keep its full length, with the zeros at its
    // end.
    auto expected = Expected(c.Sector, 0, c.Kept);
    expected.resize(c.Size, 0);
    EXPECT_TRUE(bytes == expected) << name;
    const std::string line =
        name + " is incomplete: " + std::to_string(c.Size - c.Kept) + " of its ";
    // Both sides are truth values: the line must be there for BMP and TIF, and must be absent for
    // PNG, which lost nothing.
    EXPECT_EQ(log.find(line) != std::string::npos, c.Kept < c.Size) << name << "\n" << log;
  }
  const SSaveOutcome& outcome = Recovery.Save.Outcome;
  EXPECT_EQ(outcome.Written, 1u);
  EXPECT_EQ(outcome.Incomplete, 2u);
  EXPECT_EQ(outcome.NotSaved, 1u);
  // PNG is the one written whole, BMP and TIF are incomplete and JPG is not saved. The three that
  // are not whole leave one note each.
  EXPECT_EQ(outcome.Notes.size(), 3u);
}

TEST_F(CarvedSave, AStopTakesEffectBetweenTheChunksOfALargeItem) {
  CFaultySource source;
  ASSERT_TRUE(source.Open((Dir.Path / "source.img").string(), ESourceKind::ImageFile));
  // The user confirms Stop while the first chunk is being read.
  source.OnRead = [this](uint64_t) { Gate.KeepRunning = 0; };
  CNode item;
  item.SetName("file#1.MOV", 2);
  item.Size = 3 * kChunkBytes;
  const COutputFolder out = OutputFolder(Dir.Path / "out");
  std::string problem;
  EXPECT_EQ(WriteCarvedItem(item, source, out, Context(), problem), ECarvedWrite::Stopped);
  // The part copied before the stop must not pass for the item.
  EXPECT_TRUE(fs::is_empty(Dir.Path / "out"));
  // A single request shows that the second and third chunks were not asked for once the gate was
  // cleared.
  EXPECT_EQ(source.TakeRequests().size(), 1u);
  EXPECT_NE(problem.find("stopped"), std::string::npos);
}

TEST_F(CarvedSave, AStopAnsweredAsTheLastItemEndsIsTheOnlyOutcome) {
  CarveJpegs(2);
  Recovery.RecountSelection();
  Recovery.Save.DestinationPath = (Dir.Path / "out").string();
  CRecordingSink sink;
  CSaveRun save(Recovery, sink, Prompter);
  // The worker's "completed" arrives while the stop question is being answered.
  sink.Handler = [&save](const CWorkerMessage& m) {
    // Stop() runs before OnMessage(), so the scripted Yes has already settled the end as aborted
    // when the run gets to see its own completion, which must then add no second ending.
    if (std::holds_alternative<SSaveDone>(m)) save.Stop();
    save.OnMessage(m);
  };
  Prompter.Answers = {EAnswer::Yes};
  save.Start(std::tm{});
  save.Wait();
  EXPECT_TRUE(save.Aborted());
  EXPECT_TRUE(Prompter.Saw("Information|Saving process Aborted."));
  EXPECT_FALSE(Prompter.Saw("Saving process completed."));
  const std::string log = Log.Text();
  // The first and the last occurrence are at the same place, so the ending is not logged twice.
  EXPECT_EQ(log.find("Saving process Aborted.\n"), log.rfind("Saving process Aborted.\n"));
}

TEST_F(CarvedSave, FolderLayoutFollowsTheTreeAndSkipsUncheckedItems) {
  CarveJpegs(500);
  SetChecked(Root()->FirstChild->FirstChild, false);  // file#500.JPG
  SaveCarvedItems(Root(), *Recovery.Source, Context(), OutputFolder(Dir.Path / "out"));
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "JPG[500]" / "file#1.JPG"));
  EXPECT_FALSE(fs::exists(Dir.Path / "out" / "JPG[500]" / "file#500.JPG"));
  EXPECT_EQ(ReadFile(Dir.Path / "out" / "JPG[500]" / "file#42.JPG"), Expected(41, 0, 600));
  EXPECT_EQ(Sink.Of<SSaveCount>().size(), 499u);
  // The unticked item counts neither as a message nor in bytes: 499 * 600 = 299400.
  EXPECT_EQ(Recovery.Save.BytesSaved, 499u * 600);

  // One item more than 500 changes the layout: the type folder now gets range folders, JPG[1-500]
  // for the first 500 items and JPG[501-501] for the last. With exactly 500 the files lay directly
  // in the type folder.
  Recovery.Tree.Reset();
  CarveJpegs(501);
  SaveCarvedItems(Root(), *Recovery.Source, Context(), OutputFolder(Dir.Path / "out"));
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "JPG[501]" / "JPG[1-500]" / "file#500.JPG"));
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "JPG[501]" / "JPG[501-501]" / "file#501.JPG"));
}

TEST_F(CarvedSave, NamesFromTheTreeCannotLeaveTheDestination) {
  Recovery.Tree.Reset(NewCarvedRoot());
  CNode* type = AddTypeFolder(Root(), "..");
  // Nodes added by hand need their folder's count kept by hand too, with one CountItem for each
  // item.
  CountItem(type);
  AddItem(type, "../../escaped.JPG", 1, 100, 0)->Checked = 1;
  SaveCarvedItems(Root(), *Recovery.Source, Context(), OutputFolder(Dir.Path / "out"));
  // Slashes in a name become underscores, and a folder named just ".." gets an underscore in
  // front, so neither can act as a step up in the path.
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
  // The start time names the target folder with two digits for each part, so 14, 5 and 9 give
  // "14.05.09".
  at.tm_hour = 14;
  at.tm_min = 5;
  at.tm_sec = 9;
  save.Start(at);
  save.Wait();
  // The handler refers to the local run while Sink belongs to the fixture, so it is dropped once
  // Wait() has returned.
  Sink.Handler = nullptr;
  EXPECT_EQ(save.TargetFolder(), Dir.Path / "out" / "Ornavel 14.05.09");
  EXPECT_TRUE(fs::exists(save.TargetFolder() / "JPG[3]" / "file#3.JPG"));
  EXPECT_EQ(save.Percent(), 100);
  EXPECT_EQ(save.ItemsSaved(), 3u);
  EXPECT_EQ(Sink.Of<SSaveDone>().size(), 1u);
  // How many, and where.
  EXPECT_TRUE(Prompter.Saw("Information|Saving process completed. Saved 3 files to " +
                           (Dir.Path / "out" / "Ornavel 14.05.09").string() + "."));
  // Three items of 600 bytes make 1800 bytes, or 1.757 KB, which is logged as 1.75: the figure is
  // cut, not rounded. The totals come from the RecountSelection() call made after ticking, so a
  // test has to recount before it starts a run.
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
    // The first count arrives when the only PNG item is done. OnMessage() goes first so that the
    // run has taken in that item before Stop() asks its question, and the stop then falls between
    // the two type folders.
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
  // The run must have its handler before Start(), or early messages would not reach it. Wait()
  // comes before the handler is cleared, as messages can still arrive until the worker has ended,
  // and clearing it leaves no reference to a run that may go out of scope before the sink.
  sink.Handler = [&save](const CWorkerMessage& m) { save.OnMessage(m); };
  save.Start(at);
  save.Wait();
  sink.Handler = nullptr;
}

// The end text of a save with an item cut short says how many went where, and names the item.
TEST_F(CarvedSave, TheEndTextListsTheItemCutShort) {
  const fs::path cut = Dir.Path / "cut.img";
  fs::copy_file(Dir.Path / "source.img", cut);
  fs::resize_file(cut, 3u << 20);
  Recovery.Source = std::make_unique<CPhysicalDisk>();
  ASSERT_TRUE(Recovery.Source->Open(cut.string(), ESourceKind::ImageFile));
  Recovery.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  AddCarvedItem(Root(), "JPG", 100, 1000, number);
  AddCarvedItem(Root(), "JPG", 6000, 300'000, number);  // past the end of the cut copy
  FinishCarvedTree(Root());
  SetChecked(Root(), true);
  Recovery.RecountSelection();
  Recovery.Save.DestinationPath = (Dir.Path / "out").string();
  CSaveRun save(Recovery, Sink, Prompter);
  RunSave(save, Sink, std::tm{});
  const std::string text = save.EndText();
  // The incomplete file is also among the saved ones: the 2 files include the 1 that was filled up
  // with zeros. Only the first line is compared here, since the list of affected items follows it.
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Saving process incomplete. Saved 2 files to " + save.TargetFolder().string() +
                ". 1 file is incomplete (zeros where the source gave no bytes).");
  EXPECT_NE(text.find("\nJPG[2]/file#2.JPG: incomplete, "), std::string::npos) << text;
  EXPECT_TRUE(Prompter.Saw("Information|Saving process incomplete. Saved 2 files to "));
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

  // The folder save of the same ticked tree serves as the reference for the archive, so both must
  // run without a change to the ticks between them.
  SaveCarvedItems(Root(), *Recovery.Source, Context(), OutputFolder(Dir.Path / "out"));
  std::string zipName = "a.zip";
  ASSERT_TRUE(SaveCarvedItemsToArchive(Root(), *Recovery.Source, Context(), OutputFolder(Dir.Path),
                                       zipName));
  EXPECT_TRUE(UnzipAccepts(Dir.Path / "a.zip"));
  const auto entries = ReadZip(Dir.Path / "a.zip", Dir.Path / "unzipped");
  ASSERT_TRUE(entries);
  const auto folderSave = FilesBelow(Dir.Path / "out");
  // Of the 501 JPG items one is unticked, which leaves 500, and the two PNG items make 502.
  EXPECT_EQ(folderSave.size(), 502u);
  EXPECT_EQ(FilesBelow(Dir.Path / "unzipped"), folderSave);
  EXPECT_EQ((*entries)[1].Name, "PNG[2]/file#1.PNG");  // the tree lists the newest item first
  // Method 0 is the zip format's plain storage without compression.
  EXPECT_EQ((*entries)[1].Method, 0);
  EXPECT_EQ(entries->size(), 502u);
  // Both saves ran on the same state, yet the total is that of a single save, so the archive save
  // starts its byte count afresh.
  EXPECT_EQ(Recovery.Save.BytesSaved, 500u * 600 + 3 + kChunkBytes + 5000);
  EXPECT_TRUE(temp.Listing().empty());  // the staging folder is gone
  EXPECT_TRUE(Prompter.Shown.empty());
}

TEST_F(CarvedSave, TwoCompressedSavesAtOnceKeepToTheirOwnStagingFolders) {
  REQUIRE_ZIP_TOOLS();
  CTemporaryFolder temp;
  CarveJpegs(60);
  Recovery.RecountSelection();
  Recovery.Save.DestinationPath = (Dir.Path / "out").string();
  Recovery.Save.CompressOutput = true;
  // The second recovery shares the source file, nothing else.
  CLogCapture otherLog;
  CRecovery other(otherLog.Log);
  other.Source = std::make_unique<CPhysicalDisk>();
  ASSERT_TRUE(other.Source->Open((Dir.Path / "source.img").string(), ESourceKind::ImageFile));
  uint64_t number = 0;
  other.Tree.Reset(NewCarvedRoot());
  for (int k = 0; k < 60; ++k)
    AddCarvedItem(other.Tree.Root(), "PNG", 100 + k, 700, number);
  FinishCarvedTree(other.Tree.Root());
  SetChecked(other.Tree.Root(), true);
  other.Save.DestinationPath = Recovery.Save.DestinationPath;
  other.Save.CompressOutput = true;
  other.RecountSelection();
  // Folders of the names older versions staged in belong to the user now: never removed.
  for (int i = 0; i < 10; ++i)
    fs::create_directory(temp.Dir.Path / ("OVTemp" + std::to_string(i)));
  WriteFile(temp.Dir.Path / "OVTemp0" / "mine.txt", {'m'});
  // Taken after the user's folders are in place, so the later comparison shows both that they are
  // still there and that nothing was added beside them.
  const auto before = temp.Listing();

  CRecordingSink otherSink;
  CScriptedPrompter otherPrompter;
  CSaveRun first(Recovery, Sink, Prompter);
  CSaveRun second(other, otherSink, otherPrompter);
  Sink.Handler = [&first](const CWorkerMessage& m) { first.OnMessage(m); };
  otherSink.Handler = [&second](const CWorkerMessage& m) { second.OnMessage(m); };
  std::tm at{};
  // Different start seconds give the two runs different archive names in the destination they
  // share.
  at.tm_sec = 1;
  first.Start(at);
  at.tm_sec = 2;
  second.Start(at);
  first.Wait();
  second.Wait();
  Sink.Handler = otherSink.Handler = nullptr;
  for (const auto& [save, prompter, type] :
       {std::tuple{&first, &Prompter, "JPG[60]/"}, {&second, &otherPrompter, "PNG[60]/"}}) {
    const auto entries = ReadZip(save->TargetFolder());
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 60u) << type;
    // "JPG[60]/" and "PNG[60]/" are both 8 characters long, so the prefix covers the whole folder
    // name with its slash. Together with the count of 60 it tells whether one run's items ended up
    // in the other's archive.
    EXPECT_EQ(entries->front().Name.substr(0, 8), type);
    EXPECT_FALSE(prompter->Saw("Memory Exception"));
    EXPECT_TRUE(prompter->Saw("Information|Saving process completed."));
  }
  EXPECT_EQ(temp.Listing(), before);
  EXPECT_EQ(ReadFile(temp.Dir.Path / "OVTemp0" / "mine.txt"), std::vector<uint8_t>{'m'});
  // Nothing but the two archives is left at the destination: the staging folders are gone.
  EXPECT_EQ(FilesBelow(Dir.Path / "out").size(), 2u);
  // FilesBelow() looks for files, while this counts the direct entries of the folder, so an empty
  // staging folder left behind would show here.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path / "out"), fs::directory_iterator()), 2);
}

TEST_F(CarvedSave, ASecondCompressedSaveInTheSameSecondGetsAnArchiveOfItsOwn) {
  REQUIRE_ZIP_TOOLS();
  CTemporaryFolder temp;
  // A folder of the name older versions staged in is the user's now: it stays.
  fs::create_directories(temp.Dir.Path / "OVTemp3" / "left");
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
  // The newest item comes first, so these two calls untick file#3 and file#2 and leave only file#1
  // for the second save.
  SetChecked(Root()->FirstChild->FirstChild, false);
  SetChecked(Root()->FirstChild->FirstChild->Next, false);
  Recovery.RecountSelection();
  {
    CSaveRun save(Recovery, Sink, Prompter);
    RunSave(save, Sink, at);
    // The name with the same start time is already taken by the first archive, so the second gets
    // a number and the first keeps its three entries.
    EXPECT_EQ(save.TargetFolder(), Dir.Path / "out" / "Ornavel 14.05.09 (2).zip");
  }
  const auto first = ReadZip(Dir.Path / "out" / "Ornavel 14.05.09.zip");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 3u);
  const auto entries = ReadZip(Dir.Path / "out" / "Ornavel 14.05.09 (2).zip");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().Name, "JPG[3]/file#1.JPG");
  // Sink is shared by both runs and holds both endings. The flag is false for a save that went
  // through and true for one that failed.
  EXPECT_EQ(Sink.Of<SSaveDone>(), (std::vector<SSaveDone>{{false}, {false}}));
  EXPECT_TRUE(Prompter.Saw("Information|Saving process completed."));
  EXPECT_EQ(temp.Listing(), std::vector<std::string>{"OVTemp3"});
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
    // As in the folder save, the stop follows the first finished item. Here the archive must still
    // be closed properly, so that ReadZip() can open it and finds the PNG item alone.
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

TEST_F(CarvedSave, ADestinationThatCannotBeUsedEndsTheSaveAsFailed) {
  CarveJpegs(3);
  Recovery.RecountSelection();
  for (const bool compress : {false, true}) {
    Recovery.Save.CompressOutput = compress;
    Recovery.Save.DestinationPath = (Dir.Path / "missing").string();
    Log.Clear();
    // Each pass gets a new sink and prompter, and the log is cleared, because texts left from the
    // folder pass would satisfy the checks of the archive pass.
    CRecordingSink sink;
    CScriptedPrompter prompter;
    CSaveRun save(Recovery, sink, prompter);
    RunSave(save, sink, std::tm{});
    EXPECT_TRUE(save.Aborted());
    EXPECT_TRUE(prompter.Saw("Error|The destination folder " + (Dir.Path / "missing").string() +
                             " cannot be used: No such file or directory"));
    // A failure, not a stop the user made.
    EXPECT_EQ(save.EndText(), "The save failed: The destination folder " +
                                  (Dir.Path / "missing").string() +
                                  " cannot be used: No such file or directory.");
    EXPECT_TRUE(prompter.Saw("Error|The save failed: "));
    EXPECT_FALSE(prompter.Saw("Aborted"));
    EXPECT_FALSE(prompter.Saw("Saving process completed."));
    EXPECT_EQ(sink.Of<SSaveDone>(), (std::vector<SSaveDone>{{true}}));
    EXPECT_NE(Log.Text().find("The save failed: "), std::string::npos);
    // A missing destination is reported and not created, so a mistyped path leaves nothing behind.
    EXPECT_FALSE(fs::exists(Dir.Path / "missing"));
  }
}

// Another user of a shared destination plants the names of the coming saves as links: to a
// folder of root's, to a file of root's, to a device. None is written through; each save makes
// a name of its own.
TEST_F(CarvedSave, NamesPlantedAsLinksAreNeverWrittenThrough) {
  REQUIRE_ZIP_TOOLS();
  CarveJpegs(3);
  Recovery.RecountSelection();
  const fs::path shared = Dir.Path / "shared";
  const fs::path secret = Dir.Path / "secret";
  fs::create_directories(shared);
  fs::create_directories(secret);
  WriteFile(Dir.Path / "owned", {'k', 'e', 'e', 'p'});
  // An empty std::tm gives the time 00.00.00, so the names of the coming saves are known
  // beforehand. For the folder and for the archive both the plain name and "(2)" are taken, which
  // makes "(3)" the first free one.
  fs::create_directory_symlink(secret, shared / "Ornavel 00.00.00");
  fs::create_symlink(Dir.Path / "owned", shared / "Ornavel 00.00.00 (2)");
  fs::create_symlink(Dir.Path / "owned", shared / "Ornavel 00.00.00.zip");
  fs::create_symlink("/dev/full", shared / "Ornavel 00.00.00 (2).zip");
  Recovery.Save.DestinationPath = shared.string();
  for (const bool compress : {false, true}) {
    Recovery.Save.CompressOutput = compress;
    CRecordingSink sink;
    CScriptedPrompter prompter;
    CSaveRun save(Recovery, sink, prompter);
    RunSave(save, sink, std::tm{});
    EXPECT_FALSE(save.Aborted()) << compress;
    EXPECT_EQ(save.TargetFolder(),
              shared / (compress ? "Ornavel 00.00.00 (3).zip" : "Ornavel 00.00.00 (3)"));
    // The count is 3 after each pass, not 6 after the second, so a new run starts its outcome from
    // zero.
    EXPECT_EQ(Recovery.Save.Outcome.Written, 3u);
  }
  // An empty folder and the unchanged four bytes show that no save went through the links.
  EXPECT_TRUE(fs::is_empty(secret));
  EXPECT_EQ(ReadFile(Dir.Path / "owned"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(FilesBelow(shared / "Ornavel 00.00.00 (3)" / "JPG[3]").size(), 3u);
  const auto entries = ReadZip(shared / "Ornavel 00.00.00 (3).zip");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 3u);
}

TEST_F(CarvedSave, AFullDestinationEndsTheSaveAndKeepsOnlyWholeItems) {
  // The disk has 1048576 bytes. Two items of 400000 fit, while a third would bring the total to
  // 1200000, so the folder save runs out of space in the middle of its third item.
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
    // A full destination is a failure named as such, never a stop.
    EXPECT_TRUE(prompter.Saw("Error|The save failed: ")) << compress;
    EXPECT_FALSE(prompter.Saw("Aborted")) << compress;
    EXPECT_EQ(Log.Text().find("Aborted"), std::string::npos) << compress;
    // A compressed save stages on the destination too: the staged copy or the archive fills it.
    EXPECT_TRUE(
        prompter.Saw(compress ? "No space left on device" : "Error|No space left on device"));
    EXPECT_EQ(prompter.Shown.size(), 2u);  // one error, then the ending; not one box per item
    if (compress) {
      // The compressed save may run out of space at different steps, so this accepts either a
      // finished archive or none at all.
      ExpectFinishedOrRemoved(save.TargetFolder(), Log.Text());
    } else {
      // Two items fit whole; the third, cut short, is not kept under its name, and says so; the
      // last two are never started.
      const auto files = FilesBelow(save.TargetFolder() / "JPG[5]");
      ASSERT_EQ(files.size(), 2u);
      // The newest item is saved first, so the two that fit are file#5 from sector 4000 and file#4
      // from sector 3000, and file#3 is the one cut short.
      EXPECT_EQ(files.at("file#5.JPG"), Expected(4000, 0, 400'000));
      EXPECT_EQ(files.at("file#4.JPG"), Expected(3000, 0, 400'000));
      EXPECT_EQ(Recovery.Save.Outcome.NotSaved, 1u);
      EXPECT_TRUE(prompter.Saw(
          "Error|The save failed: the destination is full (No space left on device); left out: "
          "JPG[5]/file#3.JPG. 2 files saved to " +
          save.TargetFolder().string() + " before it ended."));
      EXPECT_EQ(std::distance(fs::directory_iterator(save.TargetFolder() / "JPG[5]"),
                              fs::directory_iterator()),
                2);  // no hidden part either
    }
    std::error_code ec;
    // This frees the small disk for the archive pass, which would otherwise start on a full one.
    // With the error code passed in, a failed removal does not throw.
    fs::remove_all(Recovery.Save.DestinationPath, ec);
  }
}

}  // namespace
}  // namespace ornavel::test
