// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "fs/LogicalDisk.h"
#include "fs/VolumeScan.h"
#include "pages/VolumeTypes.h"
#include "save/ArchiveSave.h"
#include "save/NameConflicts.h"
#include "save/SaveState.h"
#include "save/VolumeSave.h"
#include "tests/NtfsFixtures.h"
#include "tests/TestSupport.h"
#include "tests/ZipInspect.h"
#include "tree/Regroup.h"

namespace ornavel::test {
namespace {

// A reader whose files hold their own names.
class CNameReader : public CLogicalDisk {
 public:
  // No test opens a volume through this reader. The boot sector and scan calls only report success
  // with 1 and leave the tree as the test built it.
  CNameReader() : CLogicalDisk(kFsFat32) {}
  int ReadBootSector() override { return 1; }
  int QuickScan(CFoundTree&, IMessageSink&, CRunGate&) override { return 1; }
  int AdvancedScan(CFoundTree&, IMessageSink&, CRunGate&) override { return 1; }
  // The name is the content, so a test can tell from a saved file's bytes which item it came from,
  // even when the file was saved under another name.
  bool CopyData(const CNode& node, IByteSink& sink, CRunGate&) override {
    sink.Write(reinterpret_cast<const uint8_t*>(node.Name.data()), node.Name.size());
    return true;
  }
};

// Answers the rename dialog from a script and records what it asked.
class CRenamePrompter : public CScriptedPrompter {
 public:
  // The question is recorded before an answer is looked up, so it counts even when the script has
  // run out and a default answer goes back. Answers are used up from the front, one for each
  // question.
  SNameAnswer AskNewName(const SNameQuestion& question) override {
    Questions.push_back(std::string(question.Label) + "|" + std::string(question.ExistingName));
    if (Names.empty()) return {};
    SNameAnswer answer = Names.front();
    Names.pop_front();
    return answer;
  }
  std::deque<SNameAnswer> Names;
  std::vector<std::string> Questions;
};

// Returns the new node so that calls can be nested to build a path. A new child goes to the front
// of its folder's list, so a test that depends on the order of saving adds its items backwards.
CNode* Add(CNode* folder, const std::string& name, uint16_t flags, uint32_t id = 0,
           uint16_t accessed = 0) {
  auto* node = new CNode;
  node->SetName(name);
  node->Flags = flags;
  node->FsId = id;
  // Matches what CNameReader writes for this node. A test using another reader sets its own size
  // afterwards.
  node->Size = name.size();
  node->AccessedDate = accessed;
  folder->InsertChild(node);
  return node;
}

// Folders are listed as entries of their own beside the files in them, with paths relative to
// folder. Sorting is needed because directory iteration has no fixed order.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

class VolumeSave : public ::testing::Test {
 protected:
  // KeepRunning has to be 1 before a save, since clearing it is what stops one. The tree starts as
  // a lone root. One test calls this again by hand to get an empty tree between its cases, and
  // State is not touched by it.
  void SetUp() override {
    Gate.KeepRunning = 1;
    auto* root = new CNode;
    root->SetName("Root");
    root->Flags = 3;
    Tree.Reset(root);
  }
  CNode* Root() const { return Tree.Root(); }
  // Built anew for each save but tied to the fixture's own State, so policies and outcome counts
  // carry over from one save to the next within a test unless the test resets them.
  SSaveContext Context() { return {State, Gate, &Sink, Prompter, Log.Log}; }
  int Save() { return SaveToFolder(Reader, Root(), Context(), OutputFolder(Dir.Path)); }
  // A save into a new archive at path.
  int ArchiveAt(CLogicalDisk& reader, const fs::path& path) {
    std::string name = path.filename().string();
    return SaveToArchive(reader, Root(), Context(), OutputFolder(path.parent_path()), name);
  }
  // Occupies a name in the destination, so that an item of the same name meets a conflict. The
  // content differs from anything CNameReader writes.
  void Touch(const std::string& name) { WriteFile(Dir.Path / name, {'o', 'l', 'd'}); }

  CNameReader Reader;
  CFoundTree Tree;
  SSaveState State;
  CRunGate Gate;
  CRecordingSink Sink;
  CRenamePrompter Prompter;
  CTempDir Dir;
  CLogCapture Log;
};

// A taken name gets "_" and the id before its first dot: "a.b.jpg" with id 77 splits into "a" and
// ".b.jpg" and becomes "a_77.b.jpg". For a name that is too long, the id replaces the part before
// the dot, giving "77.b.jpg". Without a dot nothing stands before the extension, so "notes"
// becomes "_5notes" or "5notes".
TEST(NameConflicts, AutomaticRenamesSplitAtTheFirstDot) {
  struct SCase {
    const char* Name;
    uint32_t Id;
    const char* Existing;
    const char* TooLong;
  } cases[] = {
      {"a.b.jpg", 77, "a_77.b.jpg", "77.b.jpg"},
      {"archive.tar.gz", 1234, "archive_1234.tar.gz", "1234.tar.gz"},
      {"IMG_01_1234.JPG", 1234, "IMG_01_1234_1234.JPG", "1234.JPG"},
      {"notes", 5, "_5notes", "5notes"},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(RenameExisting(c.Name, c.Id), c.Existing);
    EXPECT_EQ(RenameTooLong(c.Name, c.Id), c.TooLong);
  }
  // 300 characters, "_1" and ".jpg" would make 306, so the result is cut to the limit.
  EXPECT_EQ(RenameExisting(std::string(300, 'x') + ".jpg", 1).size(), kMaxItemNameChars);
}

TEST(NameConflicts, RenameDialogRules) {
  EXPECT_TRUE(CInputName::LastCharacterForbidden("a "));
  for (const char* typed : {"a*", "a/", "a:", "a<", "a>", "a?", "a\\", "a|", "a\""})
    EXPECT_FALSE(CInputName::CanRename(typed)) << typed;
  EXPECT_FALSE(CInputName::CanRename(""));
  EXPECT_TRUE(CInputName::CanRename("a*b"));  // pasted: only the last character is checked
  // The dialog takes only the part before the extension and adds the old name's extension itself.
  // That extension starts at the last dot, unlike in the automatic renames: "a.b.jpg" gives
  // ".jpg", and a typed "x.png" stays whole in front of it.
  EXPECT_EQ(CInputName::RenamedTo("holiday", "photo.jpeg"), "holiday.jpeg");
  EXPECT_EQ(CInputName::RenamedTo("memo", "notes"), "memo");
  EXPECT_EQ(CInputName::RenamedTo("x.png", "a.b.jpg"), "x.png.jpg");
  // What was typed is cut to 40 characters before the extension is added, so the result here is 44
  // long.
  EXPECT_EQ(CInputName::RenamedTo(std::string(50, 'n'), "a.jpg"), std::string(40, 'n') + ".jpg");
  // The same two numbers end the log lines about skipped files, as "Error code #80" and "Error
  // code #206".
  EXPECT_STREQ(CInputName::LabelFor(80), "name already exists, please enter new name.");
  EXPECT_STREQ(CInputName::LabelFor(206), "name too long to save, please enter new name.");
}

TEST_F(VolumeSave, RenameAllRenamesFromTheFirstDotWithTheId) {
  State.RenameAll = 1;
  Touch("a.b.jpg");
  Touch("IMG_01.JPG");
  // Takes the first automatic choice for IMG_01.JPG with id 1234, so the rename has to be applied
  // again to its own result, which gives IMG_01_1234_1234.JPG.
  Touch("IMG_01_1234.JPG");
  Add(Root(), "a.b.jpg", 1, 77);
  Add(Root(), "IMG_01.JPG", 1, 1234);
  EXPECT_EQ(Save(), 1);
  EXPECT_EQ(ReadFile(Dir.Path / "a_77.b.jpg"),
            (std::vector<uint8_t>{'a', '.', 'b', '.', 'j', 'p', 'g'}));
  EXPECT_TRUE(fs::exists(Dir.Path / "IMG_01_1234_1234.JPG"));
  EXPECT_TRUE(Prompter.Questions.empty());
  EXPECT_EQ(Sink.Of<SSaveCount>().size(), 2u);
}

TEST_F(VolumeSave, TheDialogsChoicesRenameSkipAndSetThePolicies) {
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg", "four.jpg", "five.jpg"})
    Touch(name);
  // The list runs from the newest child, so the questions come in this order.
  Add(Root(), "five.jpg", 1, 5);
  Add(Root(), "four.jpg", 1, 4);
  Add(Root(), "three.jpg", 1, 3);
  Add(Root(), "two.jpg", 1, 2);
  Add(Root(), "one.jpg", 1, 1);
  // Three answers serve five conflicts: one.jpg is renamed, two.jpg is skipped alone, and the
  // answer for three.jpg also settles four.jpg and five.jpg without a question.
  Prompter.Names = {
      {ENameChoice::Rename, "uno"}, {ENameChoice::Skip, ""}, {ENameChoice::SkipAll, ""}};
  Save();
  EXPECT_TRUE(fs::exists(Dir.Path / "uno.jpg"));
  EXPECT_EQ(Prompter.Questions.size(), 3u);
  EXPECT_EQ(Prompter.Questions[0], "name already exists, please enter new name.|one.jpg");
  EXPECT_EQ(State.SkipAllExisting, 1);
  const std::string log = Log.Text();
  for (const char* name : {"two.jpg", "three.jpg", "four.jpg", "five.jpg"})
    EXPECT_NE(log.find(std::string(name) + " file is skipped from saving. Error code #80\n\n"),
              std::string::npos)
        << log;

  // Rename All from the dialog renames this item and every later one automatically.
  Reader.FreeTree(Root());
  // The policy set by the dialog outlives the save. Left at 1, it would skip the next conflicts
  // before the dialog could be asked.
  State.SkipAllExisting = 0;
  Prompter.Questions.clear();
  Add(Root(), "two.jpg", 1, 22);
  Add(Root(), "one.jpg", 1, 11);
  // The name stays empty because the automatic rename builds it from the id. The one answer is
  // spent on one.jpg, and two.jpg then follows the policy.
  Prompter.Names = {{ENameChoice::RenameAll, ""}};
  Save();
  EXPECT_EQ(Prompter.Questions.size(), 1u);
  EXPECT_TRUE(fs::exists(Dir.Path / "one_11.jpg"));
  EXPECT_TRUE(fs::exists(Dir.Path / "two_22.jpg"));
}

TEST_F(VolumeSave, AnExistingFolderIsAConflictAndAnUncheckedFolderWritesNothing) {
  fs::create_directory(Dir.Path / "DCIM");
  CNode* dcim = Add(Root(), "DCIM", 3, 9);
  // A DOS date keeps the years since 1980 in the top 7 bits, the month in the next 4 and the day
  // in the low 5. 0x5A21 splits into 45, 1 and 1.
  Add(dcim, "a.jpg", 1, 10, 0x5A21);
  CNode* hidden = Add(Root(), "Hidden", 3, 11);
  // The child is checked on purpose: the unchecked folder above it still keeps it from being
  // saved.
  Add(hidden, "b.jpg", 1, 12)->Checked = 1;
  hidden->Checked = 0;
  State.RenameAll = 1;
  Save();
  // A name without "." is all extension, so the id goes in front.
  EXPECT_EQ(Listing(Dir.Path), (std::vector<std::string>{"DCIM", "_9DCIM", "_9DCIM/a.jpg"}));
  // Times come from the DOS access date 0x5A21: 2025-01-01, 00:00 local time.
  struct stat st {};
  ASSERT_EQ(stat((Dir.Path / "_9DCIM" / "a.jpg").c_str(), &st), 0);
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  EXPECT_EQ(local.tm_year, 125);
  EXPECT_EQ(local.tm_mon, 0);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 0);
}

TEST_F(VolumeSave, NamesFromTheDiskNeverLeaveTheDestination) {
  CTempDir outside;
  // The destination lies one level down, so a folder named ".." that was followed literally would
  // put its file into Dir.Path, where the last check would count it.
  const fs::path inner = Dir.Path / "inner";
  fs::create_directory(inner);
  CNode* up = Add(Root(), "..", 3, 5);
  Add(up, "escape.jpg", 1, 6);
  Add(Root(), "../../escape2.jpg", 1, 7);
  Add(Root(), ".", 1, 8);
  ASSERT_EQ(SaveToFolder(Reader, Root(), Context(), OutputFolder(inner)), 1);
  // Slashes inside a name become "_", and the names "." and ".." get a "_" in front, so each stays
  // a single plain path component.
  EXPECT_EQ(Listing(inner),
            (std::vector<std::string>{".._.._escape2.jpg", "_.", "_..", "_../escape.jpg"}));
  // The five are "inner" itself and the four entries in it.
  EXPECT_EQ(Listing(Dir.Path).size(), 5u);  // nothing beside "inner"
}

TEST_F(VolumeSave, TooLongNamesAreRenamedOnceThenSkipped) {
  std::string accents;
  for (int i = 0; i < 200; ++i)
    accents += "\u00e9";  // 400 bytes: too long for the file system in 200 characters
  // The automatic rename drops all that stands before the first dot, here the accents, so the
  // short "42.jpeg.tail" fits.
  Add(Root(), accents + ".jpeg.tail", 1, 42);
  State.RenameAll = 1;
  Save();
  EXPECT_TRUE(fs::exists(Dir.Path / "42.jpeg.tail"));

  // A name that stays too long after the automatic rename is skipped, not retried for ever.
  Reader.FreeTree(Root());
  // Here the accents come after the first dot, so the rename keeps them: "43." and 400 bytes are
  // still too long.
  Add(Root(), "x." + accents, 1, 43);
  Save();
  EXPECT_NE(Log.Text().find(" file is skipped from saving. Error code #206\n\n"),
            std::string::npos);
}

TEST_F(VolumeSave, AStoppedSaveWritesNoFurtherItem) {
  Add(Root(), "b.jpg", 1, 2);
  Add(Root(), "a.jpg", 1, 1);
  // a.jpg was added last and is saved first. Its count message clears the flag in the middle of
  // the save, before b.jpg is begun.
  Sink.Handler = [this](const CWorkerMessage& message) {
    if (std::holds_alternative<SSaveCount>(message)) Gate.KeepRunning = 0;
  };
  Save();
  EXPECT_EQ(Listing(Dir.Path), (std::vector<std::string>{"a.jpg"}));
}

TEST_F(VolumeSave, ArchiveSaveAddsEachFileUnderItsFolderPathAndClearsTheStaging) {
  REQUIRE_ZIP_TOOLS();
  CTemporaryFolder temp;
  CNode* dcim = Add(Root(), "DCIM", 3, 9);
  Add(dcim, "a.jpg", 1, 10, 0x5A21);
  CNode* lost = Add(Root(), "Lost", 3, 11);
  Add(Add(lost, "..", 3, 12), "a.jpg", 1, 13);  // same name, another folder
  Add(Root(), "abcd", 1, 14);                   // 4 bytes: stored
  Add(Root(), "abcde", 1, 15);                  // 5 bytes: deflated
  CNode* hidden = Add(Root(), "Hidden", 3, 16);
  Add(hidden, "b.jpg", 1, 17);
  hidden->Checked = 0;
  EXPECT_EQ(ArchiveAt(Reader, Dir.Path / "a.zip"), 1);

  EXPECT_TRUE(UnzipAccepts(Dir.Path / "a.zip"));
  const auto entries = ReadZip(Dir.Path / "a.zip", Dir.Path / "out");
  ASSERT_TRUE(entries);
  std::map<std::string, SZipEntry> byName;
  for (const SZipEntry& entry : *entries)
    byName[entry.Name] = entry;
  // Folders get no entries of their own, and the unchecked one adds nothing, so only the four
  // files remain.
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_EQ(byName.count("DCIM/a.jpg"), 1u);
  EXPECT_EQ(byName.count("Lost/_../a.jpg"), 1u);
  // In a zip entry, method 0 means stored and 8 means deflated.
  EXPECT_EQ(byName["abcd"].Method, 0);
  EXPECT_EQ(byName["abcde"].Method, 8);
  // The staged file's time is the item's access date at 00:00.
  EXPECT_EQ(byName["DCIM/a.jpg"].Time, "2025-01-01 00:00:00");
  EXPECT_EQ(ReadFile(Dir.Path / "out" / "Lost" / "_.." / "a.jpg"),
            (std::vector<uint8_t>{'a', '.', 'j', 'p', 'g'}));
  EXPECT_EQ(Sink.Of<SSaveCount>().size(), 4u);
  EXPECT_TRUE(temp.Listing().empty());
}

TEST_F(VolumeSave, StagingKeepsToAFolderOfItsOwnBesideTheArchive) {
  REQUIRE_ZIP_TOOLS();
  CTemporaryFolder temp;
  // Folders of the names older versions staged in, and files with the names of items, belong to
  // someone else: nothing there is written, removed or in the way.
  for (int i = 0; i < 10; ++i)
    fs::create_directory(temp.Dir.Path / ("OVTemp" + std::to_string(i)));
  WriteFile(temp.Dir.Path / "OVTemp0" / "b.jpg", {'k'});
  WriteFile(temp.Dir.Path / "b.jpg", {'k'});
  // Taken after the foreign folders and files are in place, so the later comparison shows both
  // leftovers and losses.
  const auto before = temp.Listing();
  Add(Add(Add(Root(), "Photos", 3, 2), "2024", 3, 3), "a.jpg", 1, 4);
  Add(Root(), "b.jpg", 1, 5);
  Add(Root(), "c.jpg", 1, 6);
  Add(Root(), "Empty", 3, 7);
  EXPECT_EQ(ArchiveAt(Reader, Dir.Path / "a.zip"), 1);
  const auto entries = ReadZip(Dir.Path / "a.zip");
  ASSERT_TRUE(entries);
  // The three files only: a folder without files leaves no trace in the archive.
  EXPECT_EQ(entries->size(), 3u);
  EXPECT_EQ(temp.Listing(), before);
  EXPECT_EQ(ReadFile(temp.Dir.Path / "OVTemp0" / "b.jpg"), std::vector<uint8_t>{'k'});
  EXPECT_EQ(Listing(Dir.Path), std::vector<std::string>{"a.zip"});  // the staging folder is gone
}

TEST_F(VolumeSave, NamesThatMeetInTheArchiveFollowTheConflictRules) {
  REQUIRE_ZIP_TOOLS();
  struct {
    const char* Policy;
    std::vector<std::string> Entries;
    uint64_t Skipped;
  } const cases[] = {
      {"rename", {"JPG/XAME.JPG", "JPG/XAME_20.JPG"}, 0},
      {"skip", {"JPG/XAME.JPG"}, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    // SetUp renews the tree but not State, so the policy and the counts of the previous case are
    // cleared here.
    State.RenameAll = State.SkipAllExisting = 0;
    State.Outcome = {};
    (std::string(c.Policy) == "rename" ? State.RenameAll : State.SkipAllExisting) = 1;
    // Two deleted photos of one name from two folders, regrouped into one type folder.
    CNode* type = Add(Root(), "JPG", 3, 2);
    Add(type, "XAME.JPG", 1, 20);
    // Added last, so it is saved first and keeps the plain name. The conflict falls on the item
    // with id 20, hence XAME_20.JPG.
    Add(type, "XAME.JPG", 1, 21);
    const fs::path zip = Dir.Path / (std::string(c.Policy) + ".zip");
    EXPECT_EQ(ArchiveAt(Reader, zip), 1);
    const auto entries = ReadZip(zip);
    ASSERT_TRUE(entries);
    std::vector<std::string> names;
    for (const SZipEntry& entry : *entries)
      names.push_back(entry.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.Entries) << c.Policy;
    EXPECT_EQ(State.Outcome.Skipped, c.Skipped) << c.Policy;
  }
}

TEST_F(VolumeSave, AFileWhoseRecordNoLongerChecksIsReportedAndNotLeftEmpty) {
  REQUIRE_NTFS_FIXTURES();
  CTempDir volumeDir;
  const fs::path image = volumeDir.Path / "card.img";
  // Work on a copy, because the test overwrites part of the image further down.
  fs::copy_file(NtfsFixtureDir() / "sample-ntfs.img", image);
  auto reader = MakeReader(VolumeFileSystemName(image));
  ASSERT_TRUE(reader && reader->OpenVolume(image) == 1 && reader->ReadBootSector() == 1);
  reader->AddExtension("jpg");
  CFoundTree tree;
  CReaderScan(*reader).Run(ERecoveryMode::Deleted, tree, Sink, Gate);
  std::vector<const CNode*> files;
  ForEachBelow(tree.Root(), [&](CNode* node) {
    if (!node->IsFolder() && node->Size > 0) files.push_back(node);
  });
  // One file is damaged, and at least one more must remain to show that the save goes on past it.
  ASSERT_GE(files.size(), 2u);
  // The volume changed after the scan (a session reopened later): a file's MFT record, found by
  // its name, no longer carries its "FILE" signature.
  const auto bytes = ReadFile(image);
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Gives the offset of the file record around each place where the name occurs. NTFS keeps names
  // in UTF-16LE, so each ASCII character is followed by a zero byte. Records are taken to be 1024
  // bytes and aligned in the image: a hit at 5000 belongs to offset 4096, which counts only if
  // "FILE" stands there. A record that holds the name twice is listed twice.
  const auto recordsNaming = [&](const std::string& name) {
    std::string utf16;
    for (char c : name)
      utf16 += std::string{c, '\0'};
    std::vector<size_t> records;
    for (size_t at = all.find(utf16); at != std::string_view::npos; at = all.find(utf16, at + 1))
      if (all.substr(at / 1024 * 1024, 4) == "FILE") records.push_back(at / 1024 * 1024);
    return records;
  };
  // Exactly one hit ties the record to this file alone, so damaging it cannot spoil another file
  // and upset the counts below.
  const auto unique = std::find_if(files.begin(), files.end(), [&](const CNode* file) {
    return recordsNaming(file->Name).size() == 1;
  });
  ASSERT_NE(unique, files.end());
  const CNode* damaged = *unique;
  {
    // Opening for both reading and writing keeps the image's content; opening for writing alone
    // would truncate it.
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(recordsNaming(damaged->Name).front()));
    file.write("BAAD", 4);
  }
  // An unreadable file does not fail the save as a whole, so the result is still 1.
  EXPECT_EQ(SaveToFolder(*reader, tree.Root(), Context(), OutputFolder(Dir.Path)), 1);
  const auto saved = Listing(Dir.Path);
  EXPECT_EQ(std::count_if(saved.begin(), saved.end(),
                          [&](const std::string& path) {
                            return fs::path(path).filename() == damaged->Name;
                          }),
            0);
  EXPECT_EQ(State.Outcome.NotSaved, 1u);
  EXPECT_EQ(State.Outcome.Written, files.size() - 1);
  EXPECT_NE(Log.Text().find(damaged->Name + " is not saved: its data could not be read\n"),
            std::string::npos)
      << Log.Text();
  reader->Close();
}

// A reader whose files are pseudo-random bytes of their size, which deflate cannot shrink.
class CNoiseReader : public CNameReader {
 public:
  bool CopyData(const CNode& node, IByteSink& sink, CRunGate&) override {
    // Noise is made in whole 512-byte sectors, so the size is rounded up: 400,000 bytes need 782
    // sectors, or 400,384 bytes. Only node.Size bytes of them are written.
    CImageBuilder noise((node.Size + 511) / 512);
    noise.Noise(0, (node.Size + 511) / 512, node.FsId);
    sink.Write(noise.Bytes.data(), node.Size);
    return true;
  }
};

TEST_F(VolumeSave, AFullDestinationEndsTheSaveWithOneMessageAndKeepsOnlyWholeFiles) {
  CSmallDisk disk(1 << 20);
  REQUIRE_SMALL_DISK(disk);
  CNoiseReader reader;
  for (uint32_t id = 1; id <= 5; ++id)
    Add(Root(), "f" + std::to_string(id) + ".wav", 1, id)->Size = 400'000;
  // The disk has 1,048,576 bytes. Two files take 800,000 and the third no longer fits, so the save
  // ends with 0.
  EXPECT_EQ(SaveToFolder(reader, Root(), Context(), OutputFolder(disk.Path)), 0);
  EXPECT_EQ(Prompter.Shown, std::vector<std::string>{"Error|No space left on device"});
  // Two whole files; the one cut short is not left under its name, and the outcome says so.
  EXPECT_EQ(Listing(disk.Path).size(), 2u);
  EXPECT_EQ(State.Outcome.Written, 2u);
  // Only the file that was cut short counts here; the two that were never begun do not.
  EXPECT_EQ(State.Outcome.NotSaved, 1u);

  Prompter.Shown.clear();
  // Room is made again so that the archive runs out of space by itself: five files of noise come
  // to 2,000,000 bytes even when deflated.
  for (const auto& entry : fs::directory_iterator(disk.Path))
    fs::remove(entry.path());
  EXPECT_EQ(ArchiveAt(reader, disk.Path / "a.zip"), 0);
  ASSERT_EQ(Prompter.Shown.size(), 1u);
  EXPECT_NE(Prompter.Shown[0].find("No space left on device"), std::string::npos);
  ExpectFinishedOrRemoved(disk.Path / "a.zip", Log.Text());
}

TEST(Regroup, FilesGoToTheirTypeFolderWithoutRegardToCase) {
  auto* volume = new CNode;
  volume->SetName(".");
  volume->Flags = 3;
  CNode* dcim = Add(volume, "DCIM", 3, 3);
  Add(dcim, "a.jpg", 0, 10);
  Add(dcim, "b.JPG", 0, 11);
  Add(dcim, "c.tif", 0, 12);
  CNode* deep = Add(dcim, "deep", 2, 4);
  Add(deep, "d.Jpeg", 0, 13);
  Add(volume, "Lost", 2, 0);  // a folder without children counts as a file with no type

  CNode* root = RegroupByType(volume, TypeExtensionsFor({"JPG, JPEG", "TIF, TIFF", "CR2"}));
  EXPECT_EQ(root->Name, "Root");
  std::vector<std::string> folders;
  for (CNode* f = root->FirstChild; f; f = f->Next)
    folders.push_back(f->Name);
  // Each extension has its own folder, even when two share a display name, as JPG and JPEG do.
  // Extensions without files, here TIFF and CR2, get none.
  EXPECT_EQ(folders, (std::vector<std::string>{"JPG [2]", "JPEG [1]", "TIF [1]"}));
  // A type folder's Size holds its number of files, the same number as in the brackets.
  EXPECT_EQ(root->FirstChild->Size, 2u);
  EXPECT_EQ(root->FirstChild->FirstChild->FsId, 10u);  // moved nodes keep their fields
  ReleaseSubtree(root);
}

TEST(VolumeTypes, ChosenExtensionsMatchWithoutRegardToCase) {
  CNameReader reader;
  CLogCapture log;
  ChooseVolumeTypes(reader, {"JPG, JPEG"}, log.Log);
  // The flag is true for names the choice leaves out. "jpg" has no dot and so no extension, and in
  // "f.jpg." nothing follows the last dot.
  const std::pair<const char*, bool> cases[] = {
      {"a.jpg", false}, {"B.JPG", false}, {"c.Jpg", false}, {"d.jPeG", false},
      {"e.png", true},  {"jpg", true},    {"f.jpg.", true},
  };
  for (const auto& [name, dropped] : cases)
    EXPECT_EQ(reader.HasUnselectedExtension(std::string(name)), dropped) << name;
}

TEST(Regroup, TypeExtensionsSplitDisplayNames) {
  EXPECT_EQ(TypeExtensionsFor({"JPG, JPEG", "AIF, AIFF, AIFC", "RA, RM", "CR2"}),
            (std::vector<std::string>{"JPG", "JPEG", "AIF", "AIFF", "AIFC", "RA", "RM", "CR2"}));
  CNameReader reader;
  CLogCapture log;
  ChooseVolumeTypes(reader, {"JPG, JPEG", "TIF, TIFF"}, log.Log);
  // Each extension is registered in upper and lower case, so four chosen ones make eight entries.
  EXPECT_EQ(reader.Extensions(),
            (std::set<std::string>{"JPEG", "JPG", "TIF", "TIFF", "jpeg", "jpg", "tif", "tiff"}));
  // The searched text is 6 characters long, so a match at size minus 6 means the log ends with it.
  EXPECT_EQ(log.Text().rfind("JPG ,\t"), log.Text().size() - 6);  // logged last to first
}

}  // namespace
}  // namespace ornavel::test
