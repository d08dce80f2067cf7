// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <sstream>

#include "app/Recovery.h"
#include "fs/FatVolume.h"
#include "log/ActivityLog.h"
#include "platform/SystemError.h"
#include "storage/StorageMedia.h"
#include "tests/FatFixtures.h"
#include "tests/TestSupport.h"
#include "tree/CarvedTree.h"
#include "tree/SessionFile.h"

namespace ornavel::test {
namespace {

// The new node belongs to the tree and goes when the root is released. link points at the pointer
// to be filled: FirstChild itself for an empty parent, otherwise the Next of the last child, so
// the first child needs no case of its own.
CNode* Add(CNode* parent, const std::string& name, uint16_t flags, uint64_t size = 0) {
  auto* node = new CNode;
  node->SetName(name);
  node->Flags = flags;
  node->Size = size;
  CNode** link = &parent->FirstChild;  // at the end, so the list reads as written here
  while (*link)
    link = &(*link)->Next;
  *link = node;
  node->Parent = parent;
  return node;
}

// A tree of the test's own, released with everything below it.
struct STree {
  // A test that hands the nodes to another owner has to set Root to null, or they would be
  // released twice.
  CNode* Root = new CNode;
  ~STree() { ReleaseSubtree(Root); }
};

// Every field a session keeps, node by node in file order, as one text for comparison.
std::string Describe(const CNode* root) {
  // The root itself is left out, since a session does not store it and the reader makes its own.
  // The const_cast is there for ForEachBelow's signature; the callback only reads.
  std::ostringstream out;
  ForEachBelow(const_cast<CNode*>(root), [&out](CNode* n) {
    // Counts the parents up to the root, so a child of the root has depth 1. Without it, two trees
    // with the same nodes in the same order but nested differently could give the same text.
    int depth = 0;
    for (CNode* up = n->Parent; up; up = up->Parent)
      ++depth;
    // The int conversions make byte-sized fields print as numbers and not as characters.
    out << depth << " " << n->Name << " size=" << n->Size << " start=" << n->Start
        << " id=" << n->FsId << " parent=" << n->ParentFsId << " dates=" << n->CreatedDate << "/"
        << n->AccessedDate << " flags=" << n->Flags << " checked=" << int{n->Checked}
        << " end=" << int(n->End) << " r=" << int{n->Reserved2} << " len=" << int{n->NameLength}
        << " offset=" << n->Offset << "\n";
  });
  return out.str();
}

// memcpy because records follow names of varying length and need not be aligned. The bytes are
// taken in the host's order, which matches the file on a little-endian machine. The caller makes
// sure that four bytes are there.
uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

class SessionFile : public ::testing::Test {
 protected:
  // Loaded does not release its tree by itself; the tree in Recovery has an owner of its own.
  void TearDown() override { ReleaseSubtree(Loaded.Root); }
  CNode* Root() const { return Recovery.Tree.Root(); }
  // Goes through a real file at Path, replacing what an earlier call left, and gives back the
  // bytes so that a test can inspect or alter them before Read.
  std::vector<uint8_t> Write(const CNode* root, ERecoveryMode mode, const std::string& source) {
    EXPECT_EQ(WriteSessionFile(Path, root, mode, source), ESessionWrite::Ok);
    return ReadFile(Path);
  }
  // Parses bytes from memory, so altered files need not be written to disk. The tree of the
  // previous read is released first, which lets a test call this in a loop.
  ESessionRead Read(const std::vector<uint8_t>& bytes) {
    ReleaseSubtree(Loaded.Root);
    // The stream is opened for reading, so casting away const changes nothing in the vector.
    std::FILE* file = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    // fmemopen may refuse a size of zero; /dev/null gives a stream that ends at once, the same as
    // an empty file.
    if (bytes.empty()) file = std::fopen("/dev/null", "rb");
    const ESessionRead result = ReadSession(file, Loaded);
    std::fclose(file);
    return result;
  }

  // The order of these members matters: Path is built from Dir, and Recovery holds on to Log, so
  // each must come after what it uses and is destroyed before it.
  CTempDir Dir;
  fs::path Path = Dir.Path / "scan.srs";
  SSession Loaded;
  CLogCapture Log;
  CRecovery Recovery{Log.Log};
};

TEST_F(SessionFile, AFolderOfThreeIsListedAfterItsWholeList) {
  STree tree;
  CNode& root = *tree.Root;
  CNode* folder = Add(&root, "DCIM", kNodeLive | kNodeFolder);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    Add(folder, name, kNodeLive, 10);
  Add(&root, "song.mp3", 0, 99);
  const auto bytes = Write(&root, ERecoveryMode::Advanced, "/dev/sdc");

  // Four bytes of magic, then two 16-bit units, low byte first: the mode digit, "2" for Advanced,
  // and one character for the drive.
  const uint8_t header[] = {'O', 'V', 'L', '2', '2', 0, 'c', 0};
  ASSERT_GE(bytes.size(), sizeof header);
  EXPECT_EQ(0, std::memcmp(bytes.data(), header, sizeof header));
  // Records in file order: DCIM, song.mp3, then a, b, c; each 58 bytes plus its name.
  struct SExpected {
    const char* Name;
    bool Next, Children;
  } const expected[] = {{"DCIM", true, true},
                        {"song.mp3", false, false},
                        {"a.jpg", true, false},
                        {"b.jpg", true, false},
                        {"c.jpg", false, false}};
  // Offsets within a record: 24 is nonzero when a sibling follows, 28 when there are children, 52
  // is the name length in 16-bit units, and the name starts at 58. DCIM at 8 takes 58 + 2 * 4 = 66
  // bytes, so song.mp3 starts at 74, a.jpg at 148, b.jpg at 216, c.jpg at 284, and the body ends
  // at 352.
  size_t at = 8;
  for (const SExpected& e : expected) {
    const size_t length = bytes[at + 52];
    // Stops the test on a wrong length, since every later offset is computed from it.
    ASSERT_EQ(length, std::strlen(e.Name));
    std::string name;
    for (size_t i = 0; i < length; ++i)
      name += static_cast<char>(bytes[at + 58 + 2 * i]);
    EXPECT_EQ(name, e.Name);
    EXPECT_EQ(Le32At(bytes, at + 24) != 0, e.Next) << e.Name;
    EXPECT_EQ(Le32At(bytes, at + 28) != 0, e.Children) << e.Name;
    at += 58 + 2 * length;
  }
  // Then our trailer with the whole source name.
  const std::string trailer = std::string("OVSN") + '\x08' + '\0' + "/dev/sdc";
  EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()), trailer);

  ASSERT_EQ(Read(bytes), ESessionRead::Ok);
  EXPECT_EQ(Loaded.Mode, ERecoveryMode::Advanced);
  // The header has room for one character only; the full name comes back from the trailer.
  EXPECT_EQ(Loaded.DriveText, "c");
  EXPECT_EQ(Loaded.SourceName, "/dev/sdc");
  // The test's root was never given a name: this one is chosen by the reader for the mode, and a
  // Deleted session gets "." instead.
  EXPECT_EQ(Loaded.Root->Name, "Root");
  EXPECT_EQ(Describe(Loaded.Root), Describe(&root));
}

TEST_F(SessionFile, QuickScanOfAVolumeRoundTripsEveryKeptField) {
  REQUIRE_FAT_FIXTURES();
  CRunGate gate;
  gate.KeepRunning = 1;
  CFAT32 reader;
  const std::string image = (FatFixtureDir() / "fat32.img").string();
  ASSERT_EQ(reader.OpenVolume(image), 1);
  ASSERT_EQ(reader.ReadBootSector(), 1);
  CRecordingSink sink;
  ASSERT_EQ(reader.QuickScan(Recovery.Tree, sink, gate), 1);
  // The tree stays in Recovery, so the reader can be closed before the session is written.
  reader.Close();
  ASSERT_NE(Root(), nullptr);
  // Values of the test's own in two fields, so that their round trip does not rest on what the
  // scan happens to put there.
  Root()->FirstChild->Checked = 0;
  Root()->FirstChild->Reserved2 = 7;
  const auto bytes = Write(Root(), ERecoveryMode::Deleted, image);

  // The magic, "0" and the drive character, then the records of the root's children.
  const uint8_t header[] = {'O', 'V', 'L', '2', '0', 0, 'g', 0};
  EXPECT_EQ(0, std::memcmp(bytes.data(), header, sizeof header));
  EXPECT_EQ(bytes[8 + 52], Root()->FirstChild->NameLength);

  ASSERT_EQ(Read(bytes), ESessionRead::Ok);
  EXPECT_EQ(Loaded.Mode, ERecoveryMode::Deleted);
  EXPECT_EQ(Loaded.SourceName, image);
  EXPECT_EQ(Loaded.Root->Name, ".");
  EXPECT_EQ(Loaded.Root->Flags, kNodeLive | kNodeFolder);
  const std::string described = Describe(Root());
  // Makes sure a name outside ASCII took part, as plain names would not show a fault in the 16-bit
  // units.
  EXPECT_NE(described.find("Ünïcödé façade.jpg"), std::string::npos);
  EXPECT_EQ(Describe(Loaded.Root), described);
}

TEST_F(SessionFile, CarvedTreeRoundTripsWithPreviewsAndTheZerosAfterNames) {
  Recovery.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  for (uint64_t i = 0; i < 3; ++i) {
    CNode* group = AddCarvedItem(Root(), "NEF", 100 + i * 50, 40000 + i, number);
    // number was moved on by AddCarvedItem, so the preview carries the number of its group. The
    // third pass gives file_RAW#3.jpg, start 120 + 2 * 50 = 220 and offset 77 + 2 = 79, the values
    // looked for below.
    AddItem(group, "file_RAW#" + std::to_string(number) + ".jpg", 120 + i * 50, 900, 77 + i);
  }
  AddCarvedItem(Root(), "JPG", 5, 1234, number, EItemEnd::Cut);
  AddCarvedItem(Root(), "JPG", 9, 4321, number, EItemEnd::Estimated);
  FinishCarvedTree(Root());
  auto bytes = Write(Root(), ERecoveryMode::Advanced, "/tmp/card.img");
  EXPECT_EQ(bytes[4], '2');  // an image scan is stored as an exhaustive one

  ASSERT_EQ(Read(bytes), ESessionRead::Ok);
  EXPECT_EQ(Loaded.Mode, ERecoveryMode::Advanced);
  const std::string described = Describe(Root());
  EXPECT_NE(described.find("file_RAW#3.jpg size=900 start=220"), std::string::npos);
  EXPECT_NE(described.find("len=16 offset=79"), std::string::npos);  // 14 + two zero units
  // The fifth carved item is file#2.JPG: the JPG files are numbered apart from the NEF ones.
  EXPECT_NE(described.find("file#2.JPG size=4321 start=9 id=0 parent=0 dates=0/0 flags=0 "
                           "checked=0 end=3"),
            std::string::npos);
  EXPECT_EQ(Describe(Loaded.Root), described);

  // The mark sits in the byte beside Checked; older files hold 0 there and values no writer uses
  // read as no mark.
  size_t marks = 0;
  // Walks the records until the 'O' that starts the trailer. A walk that ended too early would be
  // caught by the count of marks, which has to be two: one for the Cut item and one for the
  // Estimated.
  for (size_t at = 8; at + 58 <= bytes.size() && bytes[at] != 'O';) {
    if (bytes[at + 47] != 0) {
      ++marks;
      // The first mark found becomes the 0 of an older file, the second a value without a meaning;
      // both must read as no mark.
      bytes[at + 47] = marks == 1 ? 0 : 0xC7;
    }
    at += 58 + 2 * size_t{bytes[at + 52]};
  }
  EXPECT_EQ(marks, 2u);
  ASSERT_EQ(Read(bytes), ESessionRead::Ok);
  EXPECT_EQ(Describe(Loaded.Root).find(" end=3"), std::string::npos);
  EXPECT_EQ(Describe(Loaded.Root).find(" end=2"), std::string::npos);
}

TEST_F(SessionFile, StoredLinkValuesCountOnlyAsZeroOrNot) {
  STree tree;
  CNode& root = *tree.Root;
  CNode* folder = Add(&root, "A", kNodeFolder);
  Add(folder, "x.jpg", 0, 5);
  Add(folder, "y.jpg", 0, 6);
  Add(&root, "z.jpg", 0, 7);
  auto bytes = Write(&root, ERecoveryMode::Formatted, "/dev/sdb1");
  // Other writers leave in-memory values in every link and the reserved word.
  size_t at = 8;
  for (int record = 0; record < 4; ++record) {
    // Offsets 24 and 28 keep a zero, because it says that no sibling or no child follows and junk
    // there would change the shape of the tree. The others are overwritten whatever they hold,
    // since the reader must not use them. The junk is nonzero at every offset, for instance
    // 0x00C10006 at 24.
    for (size_t field : {0, 20, 24, 28, 48}) {
      if ((field == 24 || field == 28) && Le32At(bytes, at + field) == 0) continue;
      const uint32_t junk = 0x00C0FFEEu + static_cast<uint32_t>(field);
      std::memcpy(bytes.data() + at + field, &junk, 4);
    }
    at += 58 + 2 * bytes[at + 52];
  }
  ASSERT_EQ(Read(bytes), ESessionRead::Ok);
  EXPECT_EQ(Describe(Loaded.Root), Describe(&root));
}

TEST_F(SessionFile, AnEmptyTreeIsAHeaderAndTheTrailer) {
  STree tree;
  CNode& root = *tree.Root;
  const auto bytes = Write(&root, ERecoveryMode::Deleted, "/dev/sdb1");
  // 8 bytes of header, 6 of trailer magic and length, and the 9 characters of "/dev/sdb1".
  EXPECT_EQ(bytes.size(), 8u + 6u + 9u);
  ASSERT_EQ(Read(bytes), ESessionRead::Ok);
  EXPECT_EQ(Loaded.Root->FirstChild, nullptr);
  EXPECT_EQ(Loaded.SourceName, "/dev/sdb1");
  // A file of another writer ends after its body; a header alone is an empty tree too.
  ASSERT_EQ(Read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)), ESessionRead::Ok);
  EXPECT_EQ(Loaded.SourceName, "");
}

TEST_F(SessionFile, HostileFilesAreRefusedWithoutCrashOrRunaway) {
  STree tree;
  CNode& root = *tree.Root;
  CNode* folder = Add(&root, "F", kNodeFolder);
  Add(folder, "inner.jpg", 0, 5);
  Add(&root, "outer.jpg", 0, 6);
  const auto good = Write(&root, ERecoveryMode::Deleted, "/dev/sdb1");
  // The trailer is 6 bytes plus 9 of name. Here the records take 60, 76 and 76 bytes, so the body
  // ends at 220 of 235.
  const size_t bodyEnd = good.size() - 6 - 9;

  // Every truncation: a record or a name cut short, a list or a trailer ended early.
  for (size_t length = 0; length < good.size(); ++length) {
    const ESessionRead result = Read(std::vector<uint8_t>(good.begin(), good.begin() + length));
    // Up to three bytes after the body are too few to start a trailer and are let be.
    const bool whole = length == 8 || (length >= bodyEnd && length < bodyEnd + 4);
    const ESessionRead expected = length < 8 ? ESessionRead::Unreadable
                                  : whole    ? ESessionRead::Ok
                                             : ESessionRead::Damaged;
    EXPECT_EQ(result, expected) << "cut at " << length;
  }

  auto wrongMagic = good;
  wrongMagic[3] = '1';
  EXPECT_EQ(Read(wrongMagic), ESessionRead::NotSession);
  // The magic is right here, so the file is taken for a session and found damaged, not refused as
  // something else.
  auto unknownMode = good;
  unknownMode[4] = '7';
  EXPECT_EQ(Read(unknownMode), ESessionRead::Damaged);
  auto longName = good;
  longName[8 + 52] = 255;  // the name runs past the end of the file
  EXPECT_EQ(Read(longName), ESessionRead::Damaged);

  // A list whose records all say another follows, to the end of the file.
  std::vector<uint8_t> endless(good.begin(), good.begin() + 8);
  std::vector<uint8_t> record(58, 0);
  record[24] = 1;
  for (int i = 0; i < 10000; ++i)
    endless.insert(endless.end(), record.begin(), record.end());
  EXPECT_EQ(Read(endless), ESessionRead::Damaged);

  // Folders nested one in another, at the limit and one past it.
  for (size_t depth : {kSessionMaxDepth, kSessionMaxDepth + 1}) {
    std::vector<uint8_t> nested(good.begin(), good.begin() + 8);
    std::vector<uint8_t> folderRecord(58, 0);
    folderRecord[28] = 1;
    folderRecord[44] = kNodeFolder;
    for (size_t level = 0; level < depth; ++level) {
      if (level + 1 == depth) folderRecord[28] = 0;
      nested.insert(nested.end(), folderRecord.begin(), folderRecord.end());
    }
    EXPECT_EQ(Read(nested), depth == kSessionMaxDepth ? ESessionRead::Ok : ESessionRead::Damaged)
        << depth;
  }
}

TEST_F(SessionFile, AFailedWriteLeavesNoHalfFile) {
  if (!fs::exists("/dev/full")) ORNAVEL_SKIP_OR_FAIL("no /dev/full");
  STree tree;
  CNode& root = *tree.Root;
  Add(&root, "a.jpg", 0, 1);
  CScriptedPrompter prompter;
  // Only an earlier session is replaced, never a device.
  EXPECT_EQ(WriteSessionFile("/dev/full", &root, ERecoveryMode::Advanced, "/dev/sdb"),
            ESessionWrite::NotCreated);
  // Read before any other call that could set the error anew.
  EXPECT_EQ(GetLastSystemError(), SystemErrorFromErrno(EEXIST));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  // Recovery owns the nodes from here on. Clearing tree.Root keeps the destructor of tree from
  // releasing them a second time.
  Recovery.Tree.Reset(tree.Root);
  tree.Root = nullptr;
  // The folder "missing" does not exist, so the session file cannot be created and the user is
  // told the error code.
  EXPECT_FALSE(SaveRecoverySession(Recovery, "/dev/sdb", Dir.Path / "missing" / "x.srs", prompter));
  EXPECT_EQ(
      prompter.Shown,
      (std::vector<std::string>{"Error|Failed to save Partition scan information. Errorcode =3"}));

  // A destination that fills up mid-file (a file size limit stands in for a full disk): the
  // file is removed rather than left unreadable.
  for (int i = 0; i < 100; ++i)
    Add(Root(), "photo" + std::to_string(i) + ".jpg", 0, 1);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  // Passing the limit raises SIGXFSZ, which would end the test program; ignored, it turns into a
  // write error that the writer can report.
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // Only the soft limit is lowered, as a process without privileges could not raise the hard one
  // again.
  limited.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limited);
  const ESessionWrite written = WriteSessionFile(Path, Root(), ERecoveryMode::Advanced, "/dev/sdb");
  // Put back before anything is checked: the limit holds for the whole process and would hit the
  // output of the test program too. The signal follows, so that it is ignored as long as the limit
  // is low.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(written, ESessionWrite::WriteFailed);
  EXPECT_FALSE(fs::exists(Path));
}

// --- Opening a session: messages, log lines, the source reopened ------------------------------

class RecoverySession : public SessionFile {
 protected:
  // Saves the recovery's tree as a session of mode and source, then lets the tree go.
  void SaveAs(ERecoveryMode mode, const std::string& source) {
    // SaveRecoverySession gets no mode as an argument, so it is set on Recovery first. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    Recovery.Mode = mode;
    ASSERT_TRUE(SaveRecoverySession(Recovery, source, Path, Prompter));
    // With the tree gone, a root found later can only come from the session that was opened.
    Recovery.Tree.Reset();
  }
  CScriptedPrompter Prompter;
};

TEST_F(RecoverySession, WrongFilesAreRefusedWithTheirMessages) {
  Recovery.Tree.Reset(NewCarvedRoot());
  SaveAs(ERecoveryMode::Advanced, "/dev/sdc");
  // The content is a good session; the name alone gets it refused, with a different message for
  // each entry.
  fs::copy_file(Path, Dir.Path / "scan.bin");
  WriteFile(Dir.Path / "other.srs", {'P', 'K', 3, 4, 0, 0, 0, 0, 0});
  // Shorter than the 8-byte header, so it is reported as unreadable and not as a foreign file.
  WriteFile(Dir.Path / "short.srs", {'O', 'V', 'L'});

  EXPECT_FALSE(OpenRecoverySession(Recovery, Dir.Path / "scan.bin", ESessionEntry::Menu, Prompter));
  EXPECT_FALSE(
      OpenRecoverySession(Recovery, Dir.Path / "scan.bin", ESessionEntry::CommandLine, Prompter));
  EXPECT_FALSE(
      OpenRecoverySession(Recovery, Dir.Path / "other.srs", ESessionEntry::Menu, Prompter));
  EXPECT_FALSE(
      OpenRecoverySession(Recovery, Dir.Path / "short.srs", ESessionEntry::Menu, Prompter));
  // Comparing the whole list also fixes the order and shows that saving the session above put up
  // no message.
  EXPECT_EQ(Prompter.Shown, (std::vector<std::string>{
                                "Information|This is an invalid Open Recovery Session(.srs) file",
                                "Information|Invalid Saved Recovery Session(.srs) File",
                                "Information|Invalid save scan file",
                                "Error|Failed to Open Recovery Session(.srs)"}));
  EXPECT_EQ(Root(), nullptr);
}

TEST_F(RecoverySession, AMissingSourceIsNotShown) {
  const fs::path image = Dir.Path / "card.img";
  CImageBuilder(64).Save(image);
  Recovery.Tree.Reset(NewCarvedRoot());
  SaveAs(ERecoveryMode::Advanced, image.string());
  fs::remove(image);
  EXPECT_FALSE(OpenRecoverySession(Recovery, Path, ESessionEntry::CommandLine, Prompter));
  EXPECT_TRUE(Prompter.Saw("Error|Drive not connected, please reconnect the same drive."));
  // A refused session must leave nothing half open: neither its tree nor a source.
  EXPECT_EQ(Root(), nullptr);
  EXPECT_EQ(Recovery.Source, nullptr);
}

TEST_F(RecoverySession, ReopensTheSourceAndLogsPerEntry) {
  REQUIRE_FAT_FIXTURES();
  const std::string volume = (FatFixtureDir() / "fat16.img").string();
  const fs::path image = Dir.Path / "card.img";
  CImageBuilder(64).Save(image);
  struct {
    ERecoveryMode Mode;
    std::string Source;
    ESessionEntry Entry;
    std::string Line;
  } const cases[] = {
      {ERecoveryMode::Deleted, volume, ESessionEntry::Menu, "DRIVE " + volume + " is selected.\n"},
      {ERecoveryMode::Formatted, volume, ESessionEntry::CommandLine,
       "DRIVE " + volume + " is opened successfully.\n"},
      {ERecoveryMode::Advanced, image.string(), ESessionEntry::CommandLine,
       "DRIVE " + image.string() + " is opened successfully.\n"},
  };
  for (const auto& c : cases) {
    Recovery.Tree.Reset(NewCarvedRoot());  // releases the tree the last case opened
    Add(Root(), "x.jpg", 0, 3);
    SaveAs(c.Mode, c.Source);
    // These are set to other values so that the checks below pass only if opening fills them in.
    // In the Advanced case the mode already matches, so there it proves nothing.
    Recovery.Mode = ERecoveryMode::Advanced;
    Recovery.SourceName.clear();
    Recovery.FromSession = false;
    ASSERT_TRUE(OpenRecoverySession(Recovery, Path, c.Entry, Prompter)) << c.Source;
    EXPECT_EQ(Recovery.Mode, c.Mode);
    EXPECT_EQ(Recovery.SourceName, c.Source);
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->FirstChild->Name, "x.jpg");
    // An Advanced session needs only the raw source; the other two modes reopen the volume through
    // a file system reader.
    if (c.Mode == ERecoveryMode::Advanced) {
      ASSERT_NE(Recovery.Source, nullptr);
      EXPECT_EQ(Recovery.Source->TotalSectors, 64u);
    } else {
      ASSERT_NE(Recovery.Reader, nullptr);
      EXPECT_EQ(Recovery.Reader->FsKind, kFsFat16);
    }
    EXPECT_TRUE(Recovery.FromSession);
    // The log grows from case to case, but no two cases expect the same line, so an earlier one
    // cannot satisfy a later check. The drive line and the session line are matched as one text
    // because they must follow each other directly.
    EXPECT_NE(Log.Text().find(c.Line + "Open Recovery Session File Path: ''" + Path.string() +
                              "'' is opened successfully.\n"),
              std::string::npos)
        << Log.Text();
  }
}

}  // namespace
}  // namespace ornavel::test
