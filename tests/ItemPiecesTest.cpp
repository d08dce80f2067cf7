// SPDX-License-Identifier: GPL-3.0-or-later
// Items put together from pieces: a real JPEG stored in three pieces with other bytes between
// them comes back whole from every path that reads or describes an item (folder save, ZIP,
// DFXML, session file, CLI listing; the preview in tests/gui/ItemPiecesViewTest.cpp), and hostile
// session blocks are refused or dropped safely.

#include <archive.h>
#include <archive_entry.h>

#include <cstring>

#include "app/Recovery.h"
#include "save/CarvedSave.h"
#include "save/SaveState.h"
#include "storage/StorageMedia.h"
#include "tests/CliSupport.h"
#include "tests/FaultySource.h"
#include "tests/TestSupport.h"
#include "tree/CarvedTree.h"
#include "tree/Selection.h"
#include "tree/SessionFile.h"

namespace ornavel::test {
namespace {

// The photo's three pieces on the image, in file order: the third lies before the second.
constexpr uint64_t kFirst = 10, kSecond = 140, kThird = 80;
// Both lengths are whole sectors, so the piece that follows in the file can start on a sector
// boundary: the first fills sectors 10 to 49, the second 140 to 159. The third takes whatever is
// left of the photo.
constexpr uint64_t kFirstBytes = 40 * 512, kSecondBytes = 20 * 512;
// A contiguous item the check found cut.
constexpr uint64_t kCutStart = 200, kCutSize = 6000, kCutAt = 4096;

// Every test starts from a 260-sector image of noise holding the scattered photo, and from a tree
// that describes it: one type folder with the photo and the cut item. The tree is built by hand,
// so no scan has to find the pieces first.
class ItemPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    Jpeg = Fixture("jpeg/baseline.jpg");
    // ThirdBytes() subtracts unsigned numbers. With a fixture of 30720 bytes or fewer the third
    // piece would be empty, or its length would wrap to a huge value.
    ASSERT_GT(Jpeg.size(), kFirstBytes + kSecondBytes);
    const auto part = [&](uint64_t from, uint64_t length) {
      return std::vector<uint8_t>(Jpeg.begin() + static_cast<std::ptrdiff_t>(from),
                                  Jpeg.begin() + static_cast<std::ptrdiff_t>(from + length));
    };
    CImageBuilder image(260);
    // The noise covers the whole image, so it has to come before the pieces, which are then put
    // over it. What remains between them is what a reader that ignored the pieces would pick up.
    image.Noise(0, 260, 7);
    image.Put(kFirst, part(0, kFirstBytes));
    image.Put(kSecond, part(kFirstBytes, kSecondBytes));
    image.Put(kThird, part(kFirstBytes + kSecondBytes, ThirdBytes()));
    Image = image.Bytes;
    ImagePath = image.Save(Dir.Path / "card.img");
    Recovery.Source = std::make_unique<CPhysicalDisk>();
    ASSERT_TRUE(Recovery.Source->Open(ImagePath.string(), ESourceKind::ImageFile));
    Gate.KeepRunning = 1;

    Recovery.Tree.Reset(NewCarvedRoot());
    uint64_t number = 0;
    // Only the start and the total size are given here, which on their own describe one run from
    // sector 10. The real layout is added below, once the item's node is at hand.
    AddCarvedItem(Root(), "JPG", kFirst, Jpeg.size(), number, EItemEnd::Reassembled);
    AddCarvedItem(Root(), "JPG", kCutStart, kCutSize, number, EItemEnd::Cut);
    FinishCarvedTree(Root());
    SetChecked(Root(), true);
    Type = Root()->FirstChild;
    // The two items are told apart by start sector, so the order in which the finished tree holds
    // them does not matter.
    for (CNode* item = Type->FirstChild; item; item = item->Next)
      (item->Start == kFirst ? Photo : Cut) = item;
    // The list follows file order, not disk order. It begins at the item's own start and its
    // lengths add up to the item's size; the session reader drops lists that break either rule.
    Photo->Pieces = {{kFirst, kFirstBytes}, {kSecond, kSecondBytes}, {kThird, ThirdBytes()}};
    Cut->CutAt = kCutAt;
  }
  uint64_t ThirdBytes() const { return Jpeg.size() - kFirstBytes - kSecondBytes; }
  CNode* Root() const { return Recovery.Tree.Root(); }
  // A save leaves its outcome in Recovery.Save, where the tests read it afterwards.
  SSaveContext Context() { return {Recovery.Save, Gate, nullptr, Prompter, Log.Log}; }
  fs::path WriteSession(const std::string& name) {
    const fs::path path = Dir.Path / name;
    // An ASSERT needs a function returning void, so a failed write is only recorded here and the
    // path is returned all the same.
    EXPECT_EQ(WriteSessionFile(path, Root(), ERecoveryMode::Advanced, ImagePath.string()),
              ESessionWrite::Ok);
    return path;
  }

  // Declared first and therefore destroyed last: the folder outlives the recovery, whose source
  // has the image inside it open.
  CTempDir Dir;
  CLogCapture Log;
  // Its initializer uses Log, so it must stay declared after it.
  CRecovery Recovery{Log.Log};
  CRunGate Gate;
  CScriptedPrompter Prompter;
  std::vector<uint8_t> Jpeg;
  std::vector<uint8_t> Image;
  fs::path ImagePath;
  CNode* Type = nullptr;
  // Photo, Cut and Type point into the tree held by Recovery and are valid only while that tree is
  // in place.
  CNode* Photo = nullptr;
  CNode* Cut = nullptr;
};

// The one regular file below folder.
std::vector<uint8_t> OnlyFileBelow(const fs::path& folder, const std::string& name) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename() == name) return ReadFile(entry.path());
  // Empty stands for "not found". It can't pass for the photo, which SetUp requires to be longer
  // than 30720 bytes.
  return {};
}

// The entries of a ZIP archive as libarchive reads them, by name.
std::map<std::string, std::vector<uint8_t>> ArchiveEntries(const fs::path& zip) {
  std::map<std::string, std::vector<uint8_t>> entries;
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  // An archive that does not open gives an empty map, so the caller sees a missing entry rather
  // than an error of its own.
  if (archive_read_open_filename(reader, zip.c_str(), 1 << 16) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      // Two entries of the same name would share one vector and have their bytes joined, so a
      // comparison with the expected file would fail.
      std::vector<uint8_t>& bytes = entries[archive_entry_pathname(entry)];
      uint8_t buffer[8192];
      // The read returns 0 at the end of an entry and a negative value on failure. Both end the
      // loop, so a damaged entry shows up as too few bytes.
      for (la_ssize_t n; (n = archive_read_data(reader, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
  }
  archive_read_free(reader);
  return entries;
}

TEST_F(ItemPieces, AFolderSaveWritesThePiecesInOrderAndRecordsOneRunEach) {
  // Set before the save, because the runs checked below come from the list of files it records.
  Recovery.Save.RecordFiles = true;
  fs::create_directory(Dir.Path / "out");
  ASSERT_TRUE(SaveCarvedItems(Root(), *Recovery.Source, Context(), OutputFolder(Dir.Path / "out")));
  EXPECT_EQ(OnlyFileBelow(Dir.Path / "out", Photo->Name), Jpeg);
  const std::vector<SSavedFile>& files = Recovery.Save.Outcome.Files;
  // Matching the end of the name allows for folders in front of it.
  const auto photo = std::find_if(files.begin(), files.end(), [&](const SSavedFile& file) {
    return file.Name.ends_with(Photo->Name);
  });
  ASSERT_NE(photo, files.end());
  // Stops the test before the loop indexes runs that are not there.
  ASSERT_EQ(photo->Runs.size(), 3u);
  // Each row is file offset, image offset and length, all in bytes: {0, 5120, 20480}, {20480,
  // 71680, 10240}, and then the rest from file offset 30720 at image offset 40960. The image
  // offset falls from the second row to the third while the file offset keeps growing.
  const uint64_t runs[3][3] = {{0, kFirst * 512, kFirstBytes},
                               {kFirstBytes, kSecond * 512, kSecondBytes},
                               {kFirstBytes + kSecondBytes, kThird * 512, ThirdBytes()}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(photo->Runs[i].FileOffset, runs[i][0]) << i;
    EXPECT_EQ(photo->Runs[i].SourceOffset, runs[i][1]) << i;
    EXPECT_EQ(photo->Runs[i].Length, runs[i][2]) << i;
    EXPECT_TRUE(photo->Runs[i].HasSource);
  }
  EXPECT_TRUE(photo->Whole);
}

TEST_F(ItemPieces, AZipSaveHoldsThePhotoWhole) {
  std::string name = "photos.zip";
  ASSERT_TRUE(
      SaveCarvedItemsToArchive(Root(), *Recovery.Source, Context(), OutputFolder(Dir.Path), name));
  const auto entries = ArchiveEntries(Dir.Path / name);
  const std::string entry = Type->Name + "/" + Photo->Name;
  ASSERT_EQ(entries.count(entry), 1u) << entries.size();
  EXPECT_EQ(entries.at(entry), Jpeg);
}

TEST_F(ItemPieces, AnUnreadablePieceIsReportedAsUnreadableSectorsAndTheOthersStayInPlace) {
  CFaultySource source;
  ASSERT_TRUE(source.Open(ImagePath.string(), ESourceKind::ImageFile));
  // The fault is placed by image sector: 143 is the fourth sector of the second piece.
  source.BadSectors[kSecond + 3] = EIO;
  std::string problem;
  ASSERT_EQ(WriteCarvedItem(*Photo, source, OutputFolder(Dir.Path), Context(), problem),
            ECarvedWrite::Incomplete);
  EXPECT_NE(problem.find("512 of its " + std::to_string(Jpeg.size()) +
                         " bytes could not be copied and are zeros in the file"),
            std::string::npos)
      << problem;
  // The same sector counted in the file: 20480 + 3 * 512 = 22016. The report has to give this
  // offset, not the one on the image, which would be 73216.
  const uint64_t zerosAt = kFirstBytes + 3 * 512;
  EXPECT_NE(problem.find(std::to_string(zerosAt)), std::string::npos) << problem;
  std::vector<uint8_t> expected = Jpeg;
  // Only these 512 bytes change. The file keeps its full length, so the rest of the second piece
  // and the whole third piece stay at their offsets.
  std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(zerosAt), 512, 0);
  EXPECT_EQ(ReadFile(Dir.Path / Photo->Name), expected);
}

TEST_F(ItemPieces, ASessionKeepsThePiecesAndTheCut) {
  const fs::path path = WriteSession("card.srs");
  SSession session;
  ASSERT_EQ(ReadSessionFile(path, session), ESessionRead::Ok);
  const CFoundTree tree(session.Root);
  std::vector<const CNode*> items;
  ForEachBelow(tree.Root(), [&](CNode* node) {
    if (!node->IsFolder()) items.push_back(node);
  });
  ASSERT_EQ(items.size(), 2u);
  for (const CNode* item : items) {
    // The nodes read back are new objects, so each is paired with its original by start sector.
    const CNode& original = item->Start == kFirst ? *Photo : *Cut;
    EXPECT_EQ(item->Pieces, original.Pieces) << item->Name;
    EXPECT_EQ(item->CutAt, original.CutAt) << item->Name;
    EXPECT_EQ(item->End, original.End) << item->Name;
  }
}

// A session's bytes up to the pieces block: as a version that does not write it saves the tree.
std::vector<uint8_t> WithoutPiecesBlock(const std::vector<uint8_t>& bytes) {
  const std::string_view magic = session::kPiecesMagic;
  const auto at = std::search(bytes.begin(), bytes.end(), magic.begin(), magic.end());
  // Everything from the magic on is dropped, which relies on the block being the last thing in the
  // file. Without a magic the search gives the end and the bytes come back unchanged.
  return {bytes.begin(), at};
}

TEST_F(ItemPieces, ASessionWithoutTheBlockReadsItemsAsOnePieceAndNoneAsReassembled) {
  const std::vector<uint8_t> full = ReadFile(WriteSession("card.srs"));
  const std::vector<uint8_t> older = WithoutPiecesBlock(full);
  // Shows that a block was there and has been cut off; otherwise the checks below would run on an
  // ordinary session.
  ASSERT_LT(older.size(), full.size());
  WriteFile(Dir.Path / "older.srs", older);
  SSession session;
  ASSERT_EQ(ReadSessionFile(Dir.Path / "older.srs", session), ESessionRead::Ok);
  const CFoundTree tree(session.Root);
  ForEachBelow(tree.Root(), [&](CNode* node) {
    if (node->IsFolder()) return;
    EXPECT_TRUE(node->Pieces.empty()) << node->Name;
    // The cut offset is kept in the block as well, so even the item that was saved with 4096 comes
    // back with 0.
    EXPECT_EQ(node->CutAt, 0u);
    // One piece from the start holds the first piece and then other bytes: not checked.
    EXPECT_EQ(node->End, EItemEnd::Cut) << node->Name;
  });
}

// A pieces block's bytes, as the layout declares them.
struct SEntry {
  uint32_t Item;
  uint64_t CutAt;
  std::vector<SItemPiece> Pieces;
  // Lets an entry claim a count that differs from the pieces written after it: {photo, 0, {}, 3}
  // announces three and supplies none.
  uint32_t PieceCount = UINT32_MAX;  // UINT32_MAX: Pieces.size()
};
// The entry count is written as given and not taken from the list, so a test can announce nine
// entries and write one. Field sizes come from the session layout, which keeps these bytes in step
// with it.
std::vector<uint8_t> PiecesBlock(uint32_t count, const std::vector<SEntry>& entries) {
  using namespace session::piecesblock;
  std::vector<uint8_t> bytes(session::kPiecesMagic.begin(), session::kPiecesMagic.end());
  const auto put = [&](uint64_t value, size_t size) {
    // Eight bytes hold the widest value put can take, so a field size must not exceed 8.
    uint8_t field[8];
    PutLe(field, value, size);
    bytes.insert(bytes.end(), field, field + size);
  };
  put(count, Count.Size);
  for (const SEntry& entry : entries) {
    put(entry.Item, entry::Item.Size);
    put(entry.CutAt, entry::CutAt.Size);
    put(entry.PieceCount == UINT32_MAX ? entry.Pieces.size() : entry.PieceCount,
        entry::PieceCount.Size);
    for (const SItemPiece& piece : entry.Pieces) {
      put(piece.Sector, piece::Sector.Size);
      put(piece.Bytes, piece::Bytes.Size);
    }
  }
  return bytes;
}

TEST_F(ItemPieces, HostilePiecesBlocksAreRefusedOrDropped) {
  const std::vector<uint8_t> older = WithoutPiecesBlock(ReadFile(WriteSession("card.srs")));
  // Records in file order: the type folder, then its items.
  const uint32_t photo = Type->FirstChild == Photo ? 1 : 2;
  const uint64_t size = Jpeg.size();
  const std::vector<SItemPiece> good = Photo->Pieces;
  // This is 2^55, the smallest sector number whose byte offset, times 512, no longer fits 64 bits
  // and would wrap to 0.
  const uint64_t huge = UINT64_MAX / 512 + 1;
  // The cases fall in two groups. A block whose structure is wrong (counts, item numbers, repeats,
  // missing bytes) makes the whole session Damaged. One that parses but holds impossible values
  // still reads Ok and loses just those values: lengths 1 and UINT64_MAX, which wrap to 0 when
  // added, cost the photo its pieces, while a cut at size + 1 is reset to 0 and the three pieces
  // stay.
  struct {
    const char* Name;
    std::vector<uint8_t> Block;
    ESessionRead Result;
    // Zero also means that the photo is expected back as Cut instead of Reassembled.
    size_t Pieces;  // the photo's pieces once read
    uint64_t CutAt;
  } const cases[] = {
      {"as written", PiecesBlock(1, {{photo, 0, good}}), ESessionRead::Ok, 3, 0},
      {"more entries than items", PiecesBlock(9, {{photo, 0, good}}), ESessionRead::Damaged, 0, 0},
      {"no such item", PiecesBlock(1, {{7, 0, good}}), ESessionRead::Damaged, 0, 0},
      {"an item twice", PiecesBlock(2, {{photo, 0, good}, {photo, 0, good}}), ESessionRead::Damaged,
       0, 0},
      {"too many pieces", PiecesBlock(1, {{photo, 0, {}, 70000}}), ESessionRead::Damaged, 0, 0},
      {"cut short", PiecesBlock(1, {{photo, 0, {}, 3}}), ESessionRead::Damaged, 0, 0},
      {"not adding up", PiecesBlock(1, {{photo, 0, {{kFirst, 512}, {kSecond, 512}}}}),
       ESessionRead::Ok, 0, 0},
      {"not at the start", PiecesBlock(1, {{photo, 0, {{kThird, size}}}}), ESessionRead::Ok, 0, 0},
      {"an empty piece", PiecesBlock(1, {{photo, 0, {{kFirst, size}, {kSecond, 0}}}}),
       ESessionRead::Ok, 0, 0},
      {"sizes overflowing", PiecesBlock(1, {{photo, 0, {{kFirst, 1}, {kSecond, UINT64_MAX}}}}),
       ESessionRead::Ok, 0, 0},
      {"a cut past the end", PiecesBlock(1, {{photo, size + 1, good}}), ESessionRead::Ok, 3, 0},
      {"beyond any drive", PiecesBlock(1, {{photo, 0, {{kFirst, 512}, {huge, size - 512}}}}),
       ESessionRead::Ok, 2, 0},
      {"on a folder", PiecesBlock(1, {{0, 5, good}}), ESessionRead::Ok, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = older;
    // The block goes back to where the original one was removed, so the tree before it is the same
    // in each case.
    bytes.insert(bytes.end(), c.Block.begin(), c.Block.end());
    WriteFile(Dir.Path / "hostile.srs", bytes);
    SSession session;
    ASSERT_EQ(ReadSessionFile(Dir.Path / "hostile.srs", session), c.Result) << c.Name;
    if (c.Result != ESessionRead::Ok) {
      // A refused session must not hand out a partly read tree.
      EXPECT_EQ(session.Root, nullptr) << c.Name;
      continue;
    }
    CRecovery opened{Log.Log};
    opened.Tree.Reset(session.Root);
    ForEachBelow(opened.Tree.Root(), [&](CNode* node) {
      if (node->IsFolder()) {
        EXPECT_TRUE(node->Pieces.empty()) << c.Name;
      } else if (node->Start == kFirst) {
        EXPECT_EQ(node->Pieces.size(), c.Pieces) << c.Name;
        EXPECT_EQ(node->CutAt, c.CutAt) << c.Name;
        EXPECT_EQ(node->End, c.Pieces ? EItemEnd::Reassembled : EItemEnd::Cut) << c.Name;
        // Whatever was kept can be saved or refused, never read past the numbers.
        std::string problem;
        const ECarvedWrite written =
            WriteCarvedItem(*node, *Recovery.Source, OutputFolder(Dir.Path), Context(), problem);
        // Two pieces remain only in the case with the huge sector. The reader accepts it because
        // its lengths add up, so it is the save that has to refuse it.
        if (c.Pieces == 2) {
          EXPECT_EQ(written, ECarvedWrite::Skipped) << c.Name;
          EXPECT_EQ(problem, "it lies beyond any drive's end") << c.Name;
        }
        // All cases write into the same folder under the same name, so each clears its file for
        // the next. Removing a file that a skipped save never made is not an error.
        fs::remove(Dir.Path / node->Name);
      }
    });
  }
}

TEST_F(ItemPieces, CompleteOnlyKeepsTheReassembledItem) {
  const SItemFilter filter{0, true};
  // A reassembled item counts as complete for the filter, although it does not lie in one run.
  EXPECT_TRUE(filter.Keeps(*Photo));
  EXPECT_FALSE(filter.Keeps(*Cut));
}

// The CLI over a session of the tree: the listing shows the pieces, complete-only saves the
// photo whole and the report gives one byte run per piece.
TEST_F(ItemPieces, TheCliListsThePiecesAndSavesThemWithTheirReport) {
  // The recover command below is given no image, so it has to find it through the path stored in
  // this session.
  const fs::path session = WriteSession("card.srs");
  const auto json = RunCli("session show " + Quoted(session) + " --format json");
  ASSERT_EQ(json.Status, 0) << json.Output;
  // Compared as text, so the order of the keys and the lack of spaces matter. The sectors are
  // spelled out here and must be changed together with kFirst, kSecond and kThird.
  const std::string pieces = "\"pieces\":[{\"len\":" + std::to_string(kFirstBytes) +
                             ",\"sector\":10},{\"len\":" + std::to_string(kSecondBytes) +
                             ",\"sector\":140},{\"len\":" + std::to_string(ThirdBytes()) +
                             ",\"sector\":80}]";
  EXPECT_NE(json.Output.find(pieces), std::string::npos) << json.Output;
  EXPECT_NE(json.Output.find("\"completeness\":\"reassembled\""), std::string::npos);
  EXPECT_NE(json.Output.find("\"cut_at\":" + std::to_string(kCutAt)), std::string::npos);

  const auto text = RunCli("session show " + Quoted(session));
  ASSERT_EQ(text.Status, 0) << text.Output;
  EXPECT_NE(text.Output.find(" reassembled (3 pieces)"), std::string::npos) << text.Output;
  EXPECT_NE(text.Output.find(" cut at byte " + std::to_string(kCutAt)), std::string::npos);

  const fs::path out = Dir.Path / "out";
  const fs::path report = Dir.Path / "report.xml";
  const auto saved = RunCli("session recover " + Quoted(session) + " --complete-only --output " +
                            Quoted(out) + " --report " + Quoted(report) + " --yes");
  ASSERT_EQ(saved.Status, 0) << saved.Output;
  const auto files = SavedBytes(out);
  // Complete-only leaves the cut item out, so one file is all there should be.
  ASSERT_EQ(files.size(), 1u) << saved.Output;
  EXPECT_EQ(files.begin()->second, Jpeg);
  const std::string xml = ReadFileText(report);
  // The same offsets as in the folder save, this time read from the report as attributes in this
  // exact order.
  const uint64_t runs[3][3] = {{0, kFirst * 512, kFirstBytes},
                               {kFirstBytes, kSecond * 512, kSecondBytes},
                               {kFirstBytes + kSecondBytes, kThird * 512, ThirdBytes()}};
  for (const auto& run : runs)
    EXPECT_NE(xml.find("<byte_run file_offset=\"" + std::to_string(run[0]) + "\" img_offset=\"" +
                       std::to_string(run[1]) + "\" len=\"" + std::to_string(run[2]) + "\"/>"),
              std::string::npos)
        << xml;
  // Placed after the checks that need no outside tool, so those have already run when xmllint is
  // missing.
  REQUIRE_TOOLS("the report is checked against the DFXML schema", "xmllint");
  std::string errors;
  // The redirection brings xmllint's messages into errors, which the failure then prints.
  EXPECT_EQ(RunCommand("xmllint --noout --nonet --schema " +
                           Quoted(SourceDir() / "tests" / "data" / "dfxml" / "dfxml.xsd") + " " +
                           Quoted(report) + " 2>&1",
                       errors),
            0)
      << errors;
}

}  // namespace
}  // namespace ornavel::test
