#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "app/Messages.h"
#include "app/RunGate.h"
#include "save/CarvedSave.h"
#include "save/SaveRun.h"
#include "save/SaveState.h"
#include "storage/StorageMedia.h"
#include "tests/TestSupport.h"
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
    auto disk = std::make_unique<CPhysicalDisk>();
    ASSERT_TRUE(disk->Open((Dir.Path / "source.img").string(), kSourceImageFile));
    ReplaceCurrentSource(std::move(disk));
    fs::create_directory(Dir.Path / "out");
    RunGate().KeepRunning = 1;
  }
  void TearDown() override {
    ReleaseCarvedTree();
    ReplaceCurrentSource();
  }
  std::vector<uint8_t> Expected(uint64_t sector, int32_t offset, uint64_t size) const {
    auto first = Source.begin() + static_cast<std::ptrdiff_t>(sector * 512 + offset);
    return {first, first + static_cast<std::ptrdiff_t>(size)};
  }

  CTempDir Dir;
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
    WriteCarvedItem(item, out, Prompter);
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
  CurrentSource->Close();
  WriteCarvedItem(item, out, Prompter);
  close(out);
  EXPECT_TRUE(Prompter.Saw("|error in reading file2 "));
  auto written = ReadFile(Dir.Path / "out" / "file#2.JPG");
  EXPECT_EQ(written.size(), 2u * kChunkBytes);  // the last, partial chunk ends the item
}

// Builds a carved tree of JPG items over the source and finishes it as a scan would.
void CarveJpegs(int count) {
  NewFoundRoot();
  uint64_t number = 0;
  for (int k = 0; k < count; ++k)
    AddCarvedItem("JPG", k, 600, number);
  FinishCarvedTree();
  SetChecked(FoundRoot, true);
}

TEST_F(CarvedSave, FolderLayoutFollowsTheTreeAndSkipsUncheckedItems) {
  CarveJpegs(500);
  SetChecked(FoundRoot->FirstChild->FirstChild, false);  // file#500.JPG
  SaveCarvedItems(Sink, Prompter, Dir.Path / "out");
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "JPG[500]" / "file#1.JPG"));
  EXPECT_FALSE(fs::exists(Dir.Path / "out" / "JPG[500]" / "file#500.JPG"));
  EXPECT_EQ(ReadFile(Dir.Path / "out" / "JPG[500]" / "file#42.JPG"), Expected(41, 0, 600));
  EXPECT_EQ(Sink.Of(MSG_SAVE_COUNT).size(), 499u);
  EXPECT_EQ(SaveState().BytesSaved, 499u * 600);

  ReleaseCarvedTree();
  CarveJpegs(501);
  SaveCarvedItems(Sink, Prompter, Dir.Path / "out");
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "JPG[501]" / "JPG[1-500]" / "file#500.JPG"));
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "JPG[501]" / "JPG[501-501]" / "file#501.JPG"));
}

TEST_F(CarvedSave, NamesFromTheTreeCannotLeaveTheDestination) {
  NewFoundRoot();
  CNode* type = AddTypeFolder("..");
  CountItem(type);
  AddItem(type, "../../escaped.JPG", 1, 100, 0)->Checked = 1;
  SaveCarvedItems(Sink, Prompter, Dir.Path / "out");
  EXPECT_TRUE(fs::exists(Dir.Path / "out" / "_.." / ".._.._escaped.JPG"));
  EXPECT_FALSE(fs::exists(Dir.Path / "escaped.JPG"));
}

TEST_F(CarvedSave, SaveRunReportsCompletionOnceAndLogsTheSelection) {
  CarveJpegs(3);
  RecountSelection(FoundRoot);
  SaveState().DestinationPath = (Dir.Path / "out").string();
  CLogCapture log;
  CSaveRun save(Sink, Prompter);
  Sink.Handler = [&save](uint32_t m, uint64_t w, uint64_t l) { save.OnMessage(m, w, l); };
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
  EXPECT_EQ(Sink.Of(MSG_SAVE_DONE).size(), 1u);
  EXPECT_TRUE(Prompter.Saw("Information|Saving process completed."));
  EXPECT_EQ(log.Text(),
            "Selected Folder(s)      : [1]\nSelected File(s)      : [3]\n"
            "Selected Data      : [1.75 KB]\nFile Saving Page" +
                std::string(98, '=') + "\n");
}

TEST_F(CarvedSave, StopEndsTheSaveAsAbortedOnce) {
  CarveJpegs(2);
  CNode* png = AddTypeFolder("PNG[1]");  // found last, so first in the tree
  CountItem(png);
  AddItem(png, "file#1.PNG", 50, 100, 0)->Checked = 1;
  RecountSelection(FoundRoot);
  SaveState().DestinationPath = (Dir.Path / "out").string();

  CLogCapture log;
  CRecordingSink sink;
  CSaveRun save(sink, Prompter);
  // The user presses Stop while the first type folder is being written.
  sink.Handler = [&save](uint32_t m, uint64_t w, uint64_t l) {
    save.OnMessage(m, w, l);
    if (m == MSG_SAVE_COUNT && w == 1) save.Stop();
  };
  Prompter.Answers = {EAnswer::Yes};
  save.Start(std::tm{});
  save.Wait();
  EXPECT_TRUE(save.Aborted());
  EXPECT_TRUE(Prompter.Saw("Information|Saving process Aborted."));
  EXPECT_FALSE(Prompter.Saw("Saving process completed."));
  EXPECT_NE(log.Text().find("Saving process Aborted.\n"), std::string::npos);
  EXPECT_EQ(sink.Of(MSG_SAVE_DONE).size(), 0u);  // the worker does not report a second end
  // The PNG folder, first in the tree, is finished; the JPG folder after it is not started.
  EXPECT_TRUE(fs::exists(save.TargetFolder() / "PNG[1]" / "file#1.PNG"));
  EXPECT_FALSE(fs::exists(save.TargetFolder() / "JPG[2]"));
}

}  // namespace
}  // namespace ornavel::test
