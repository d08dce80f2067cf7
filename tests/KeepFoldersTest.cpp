// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a volume's deleted files at their old paths (--keep-folders), the "Other files" choice,
// and names on a volume that try to steer a save outside its folder.

#include <strings.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/Recovery.h"
#include "pages/VolumeTypes.h"
#include "scan/TypeChoice.h"
#include "tests/CliSupport.h"
#include "tests/TestSupport.h"
#include "tests/ZipInspect.h"
#include "tree/Regroup.h"
#include "tree/SessionFile.h"

namespace ornavel::test {
namespace {

// The static local is built at the first call and every later call returns the same object, so the
// tests of one run share a single set of images. The tests only read those images and write into
// their own temporary folders.
const CFixtureBuild& FolderFixtures() {
  static const CFixtureBuild build(
      "make-folder-fixtures.sh",
      {"mkfs.fat", "mcopy", "mmd", "mdel", "mdeltree", "python3", "mkntfs", "ntfs-3g"},
      {"/dev/fuse"});
  return build;
}

// An empty path means there are no fixtures, and Problem holds the reason. It has to come before
// the path is used to name an image.
#define REQUIRE_FOLDER_FIXTURES() \
  if (FolderFixtures().Path().empty()) ORNAVEL_SKIP_OR_FAIL(FolderFixtures().Problem)

// One file as written into an image, whether or not it was deleted afterwards. Path is relative to
// the volume's root, so it compares directly with a path relative to a save's folder.
struct SWritten {
  bool Deleted;
  std::string Hash;
  fs::path Path;
};

// Each line holds state, hash and path, split at the first two tabs. For "deleted", "ab12" and
// "Docs/a b.txt" the tabs are at 7 and 12, so the hash is the 4 characters from 8 and the path is
// all the rest, spaces included. A missing manifest gives an empty list.
std::vector<SWritten> Manifest(const fs::path& image) {
  std::vector<SWritten> files;
  std::ifstream in(image.string() + ".manifest");
  for (std::string line; std::getline(in, line);) {
    const size_t tab1 = line.find('\t');
    const size_t tab2 = line.find('\t', tab1 + 1);
    files.push_back({line.substr(0, tab1) == "deleted", line.substr(tab1 + 1, tab2 - tab1 - 1),
                     line.substr(tab2 + 1)});
  }
  return files;
}

// sha256sum prints the hash, then a space and the file's name; only the part before the first
// space is kept, to compare with the manifest's hash.
std::string Sha256(const fs::path& file) {
  const std::string out = RunCommand("sha256sum " + Quoted(file));
  return out.substr(0, out.find(' '));
}

// The saved files below folder: relative path → content hash.
std::map<std::string, std::string> SavedHashes(const fs::path& folder) {
  // Keyed by path and not by hash: two saved files with the same content stay two entries, so a
  // count of the map also shows a file that was saved twice.
  std::map<std::string, std::string> hashes;
  for (const fs::path& file : SavedFiles(folder))
    hashes[file.string()] = Sha256(folder / file);
  return hashes;
}

// The one entry a save made in out.
fs::path SaveTarget(const fs::path& out) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(out))
    entries.push_back(entry.path());
  // An ASSERT cannot stand in a function that returns a value, so a wrong count is only recorded
  // and the caller goes on, with an empty path when nothing was saved.
  EXPECT_EQ(entries.size(), 1u) << out;
  return entries.empty() ? fs::path() : entries.front();
}

// A deleted FAT entry without a long name has lost its first character ("XEPORT.PDF" for
// report.pdf), and its 8.3 name is case-blind: the same name apart from these is its old path.
bool SamePlace(const fs::path& saved, const fs::path& written) {
  // Only the file name gets the leeway; the folders above it must match exactly.
  if (saved.parent_path() != written.parent_path()) return false;
  const std::string a = saved.filename().string(), b = written.filename().string();
  // "XEPORT.PDF" and "report.pdf" are both 10 long and "EPORT.PDF" equals "eport.pdf" without
  // regard to case, so they match. Two empty names are already equal by the first test, so the
  // step past the first character is not reached for them.
  return a == b || (a.size() == b.size() && strcasecmp(a.c_str() + 1, b.c_str() + 1) == 0);
}

// Tests that loop over these two hold FAT32 and NTFS to the same expectations.
const char* const kImages[] = {"folders-fat32.img", "folders-ntfs.img"};

// Files are paired with the manifest by content and only then compared by path, so a file saved in
// the wrong place is reported as misplaced and not as missing. The final count catches anything
// saved beyond the deleted files.
TEST(KeepFolders, EveryDeletedFileComesBackAtItsOldPathInAFolderAndInAZip) {
  REQUIRE_FOLDER_FIXTURES();
  REQUIRE_ZIP_TOOLS();
  for (const char* name : kImages) {
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(std::string(name) + (compress ? " into a ZIP" : " into a folder"));
      CTempDir dir;
      const fs::path image = FolderFixtures().Path() / name;
      const auto before = ReadFile(image);
      const auto result = RunCli(
          "recover --mode deleted --types everything --keep-folders "
          "--source " +
          Quoted(image) + " --output " + Quoted(dir.Path / "out") +
          (compress ? " --compress" : "") + " --log " + Quoted(dir.Path / "log.txt"));
      ASSERT_EQ(result.Status, 0) << result.Output;
      // Recovery must leave its source as it was, byte for byte.
      EXPECT_EQ(ReadFile(image), before);
      // With --compress the one entry is the archive itself. It is unpacked and root moved to the
      // result, so the checks below are the same for both kinds of save.
      fs::path root = SaveTarget(dir.Path / "out");
      if (compress) {
        ASSERT_TRUE(ReadZip(root, dir.Path / "unzipped"));
        root = dir.Path / "unzipped";
      }
      const auto saved = SavedHashes(root);
      size_t deleted = 0;
      for (const SWritten& file : Manifest(image)) {
        const auto at = std::find_if(saved.begin(), saved.end(),
                                     [&](const auto& entry) { return entry.second == file.Hash; });
        // A file still live on the volume must not turn up in the save under any name.
        if (!file.Deleted) {
          EXPECT_EQ(at, saved.end()) << file.Path << " is not deleted";
          continue;
        }
        ++deleted;
        // This has to stop the test, as the next line reads through the iterator.
        ASSERT_NE(at, saved.end()) << file.Path << " not found";
        EXPECT_TRUE(SamePlace(at->first, file.Path)) << at->first << " for " << file.Path;
      }
      EXPECT_EQ(saved.size(), deleted);  // nothing else, and no renamed twin
    }
  }
}

TEST(KeepFolders, FoldersAndFilesGetTheirDatesFromTheVolume) {
  REQUIRE_FOLDER_FIXTURES();
  for (const char* name : kImages) {
    SCOPED_TRACE(name);
    CTempDir dir;
    const auto result =
        RunCli("recover --mode deleted --types everything --keep-folders --source " +
               Quoted(FolderFixtures().Path() / name) + " --output " + Quoted(dir.Path / "out") +
               " --log " + Quoted(dir.Path / "log.txt"));
    ASSERT_EQ(result.Status, 0) << result.Output;
    const fs::path target = SaveTarget(dir.Path / "out");
    ASSERT_FALSE(target.empty());
    // Gives the modification time in the local time zone, the one in which the test expects
    // midnight.
    auto localTime = [](const fs::path& path) {
      struct stat st {};
      EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
      std::tm local{};
      localtime_r(&st.st_mtime, &local);
      return local;
    };
    // Files: the day they were written (14 July 2019), at 00:00.
    const std::tm lake = localTime(target / "Pictures/Holiday 2019/Mountains/Lake.JPG");
    // tm_year counts from 1900 and tm_mon from 0, so 119 and 6 are July 2019.
    EXPECT_EQ(lake.tm_year, 119);
    EXPECT_EQ(lake.tm_mon, 6);
    EXPECT_EQ(lake.tm_mday, 14);
    EXPECT_EQ(lake.tm_hour * 3600 + lake.tm_min * 60 + lake.tm_sec, 0);
    // Folders: a day of the volume's, at 00:00, set after their files were written into them.
    for (const char* folder : {"Pictures", "Pictures/Holiday 2019",
                               "Pictures/Holiday 2019/Mountains", "Documents/Old Letters"}) {
      // Writing a file into a folder changes the folder's own modification time. A date set too
      // early would be replaced by the time of this run, which shows here as a time of day other
      // than 00:00.
      const std::tm day = localTime(target / folder);
      EXPECT_EQ(day.tm_hour * 3600 + day.tm_min * 60 + day.tm_sec, 0) << folder;
    }
  }
}

TEST(KeepFolders, OtherFilesAreGroupedByTheirOwnExtensions) {
  REQUIRE_FOLDER_FIXTURES();
  // The number in brackets is the count of files in that folder. "everything" gives the folders of
  // "all" and of "other" together.
  struct SCase {
    const char* Types;
    std::set<std::string> Folders;
  } const cases[] = {
      {"other", {"FLAC [1]", "PDF [1]", "TXT [1]", "No extension [1]"}},
      {"jpg,other", {"JPG [3]", "FLAC [1]", "PDF [1]", "TXT [1]", "No extension [1]"}},
      {"everything",
       {"JPG [3]", "TIF [1]", "MP3 [1]", "FLAC [1]", "PDF [1]", "TXT [1]", "No extension [1]"}},
      {"all", {"JPG [3]", "TIF [1]", "MP3 [1]"}},  // the media types alone, as before
  };
  for (const char* name : kImages) {
    for (const SCase& c : cases) {
      SCOPED_TRACE(std::string(name) + " --types " + c.Types);
      CTempDir dir;
      const auto result =
          RunCli("recover --mode deleted --on-conflict rename --types " + std::string(c.Types) +
                 " --source " + Quoted(FolderFixtures().Path() / name) + " --output " +
                 Quoted(dir.Path / "out") + " --log " + Quoted(dir.Path / "log"));
      ASSERT_EQ(result.Status, 0) << result.Output;
      const fs::path target = SaveTarget(dir.Path / "out");
      std::set<std::string> folders;
      for (const auto& entry : fs::directory_iterator(target))
        folders.insert(entry.path().filename().string());
      // Whole sets are compared, so a folder too many fails just as a missing one does.
      EXPECT_EQ(folders, c.Folders);
      // Of the four cases, "all" is the one without a PDF folder, so the content check is left out
      // there.
      if (c.Folders.contains("PDF [1]")) {
        // The pdf, the file without an extension and the flac, whole.
        const auto saved = SavedHashes(target);
        std::set<std::string> hashes;
        for (const auto& [path, hash] : saved)
          hashes.insert(hash);
        for (const SWritten& file : Manifest(FolderFixtures().Path() / name)) {
          if (file.Path.filename() == "report.pdf" || file.Path.filename() == "notes" ||
              file.Path.extension() == ".flac") {
            EXPECT_TRUE(hashes.contains(file.Hash)) << file.Path;
          }
        }
      }
    }
  }
}

// Other files are known by their names on a volume, which carved items lack. The first half checks
// that the choice is refused with a message, the second that --keep-folders is accepted with a
// notice and gives the same files as a save without it.
TEST(KeepFolders, RecoverAdvancedRefusesOtherFilesAndSavesByTypeWithKeepFolders) {
  CTempDir dir;
  const std::string source = " --source " + Quoted(SourceDir() / "samples" / "sample.img");
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  for (const char* types : {"other", "everything", "jpg,other"}) {
    const auto refused = RunCli("recover --mode advanced --types " + std::string(types) + source +
                                " --output " + Quoted(dir.Path / "refused") + log);
    EXPECT_EQ(refused.Status, 1) << types;
    EXPECT_NE(refused.Output.find("--types other and everything"), std::string::npos)
        << refused.Output;
  }
  // The refusal has to come before the output folder is filled.
  EXPECT_FALSE(fs::exists(dir.Path / "refused" / "Ornavel"));
  // Carved items have no folders: --keep-folders changes nothing.
  const auto plain =
      RunCli("recover --mode advanced" + source + " --output " + Quoted(dir.Path / "plain") + log);
  ASSERT_EQ(plain.Status, 0) << plain.Output;
  const auto kept = RunCli("recover --mode advanced --keep-folders" + source + " --output " +
                           Quoted(dir.Path / "kept") + log);
  ASSERT_EQ(kept.Status, 0) << kept.Output;
  EXPECT_NE(kept.Output.find("--keep-folders has no effect in --mode advanced"), std::string::npos)
      << kept.Output;
  const auto plainFiles = FilesBelow(SaveTarget(dir.Path / "plain"));
  // Without this, two empty saves would pass as equal.
  EXPECT_FALSE(plainFiles.empty());
  EXPECT_EQ(FilesBelow(SaveTarget(dir.Path / "kept")), plainFiles);
}

TEST(KeepFolders, NamesOnTheVolumeNeverLeadOutOfTheSave) {
  REQUIRE_FOLDER_FIXTURES();
  REQUIRE_ZIP_TOOLS();
  const fs::path image = FolderFixtures().Path() / "unsafe-fat32.img";
  // The volume's own names, as listed: the long names were patched to "../../evil.jpg" and "..".
  const auto listed = RunCli("recover --mode deleted --types jpg --list --source " + Quoted(image));
  ASSERT_EQ(listed.Status, 0) << listed.Output;
  // The raw names must show up in the listing. This proves that the image really holds them;
  // otherwise the checks on the save below could pass without meeting such a name.
  EXPECT_NE(listed.Output.find("../../evil.jpg"), std::string::npos) << listed.Output;
  EXPECT_NE(listed.Output.find("  ../  ["), std::string::npos) << listed.Output;
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "ZIP" : "folder");
    CTempDir dir;
    // The output lies three levels down so that a name leading upwards still ends inside the
    // temporary folder. "Evil/../../evil.jpg" taken literally from the save would land in out,
    // where the search below finds it.
    const fs::path out = dir.Path / "a" / "b" / "out";
    const auto result =
        RunCli("recover --mode deleted --types jpg --keep-folders --source " + Quoted(image) +
               " --output " + Quoted(out) + (compress ? " --compress" : "") + " --log " +
               Quoted(dir.Path / "log.txt"));
    ASSERT_EQ(result.Status, 0) << result.Output;
    const fs::path target = SaveTarget(out);
    // Every name is kept, made safe component by component, inside the save.
    // inside.jpg has only its 8.3 name, which lost its first character with the deletion.
    const std::vector<fs::path> expected{"Evil/.._.._evil.jpg", "_../XNSIDE.JPG"};
    if (compress) {
      const auto entries = ReadZip(target);
      ASSERT_TRUE(entries);
      std::vector<fs::path> names;
      for (const SZipEntry& entry : *entries)
        names.emplace_back(entry.Name);
      // The expected list is in sorted order, while the archive may hold its entries in another.
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, expected);
    } else {
      EXPECT_EQ(SavedFiles(target), expected);
    }
    // Nothing was written beside the save but the log.
    std::vector<fs::path> outside;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path)) {
      // Relative to the save, a file beside it starts with "../", as the log does with
      // "../../../../log.txt", and is collected. The archive itself gives "." and is passed over.
      const std::string inSave = fs::relative(entry.path(), target).string();
      if (entry.is_regular_file() && inSave != "." && !inSave.starts_with("Evil") &&
          !inSave.starts_with("_.."))
        outside.push_back(fs::relative(entry.path(), dir.Path));
    }
    EXPECT_EQ(outside, (std::vector<fs::path>{"log.txt"}));
  }
}

// The second command is not given --keep-folders: the view stored in the session alone decides
// whether Lake.JPG is saved at its old path or in its type's folder.
TEST(KeepFolders, SessionsKeepTheViewAndSaveByFolderAgain) {
  REQUIRE_FOLDER_FIXTURES();
  CTempDir dir;
  const fs::path image = FolderFixtures().Path() / "folders-fat32.img";
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  for (const bool keep : {false, true}) {
    const fs::path session = dir.Path / (keep ? "by-folder.srs" : "by-type.srs");
    const auto scanned =
        RunCli("recover --mode deleted --types jpg --list --source " + Quoted(image) +
               (keep ? " --keep-folders" : "") + " --save-session " + Quoted(session) + log);
    ASSERT_EQ(scanned.Status, 0) << scanned.Output;
    SSession read;
    ASSERT_EQ(ReadSessionFile(session, read), ESessionRead::Ok);
    EXPECT_EQ(read.View, keep ? ETreeView::ByFolder : ETreeView::ByType);
    // The tree that was read belongs to the caller, who has to release it.
    ReleaseSubtree(read.Root);
    const fs::path out = dir.Path / (keep ? "from-folder" : "from-type");
    const auto saved = RunCli("session recover " + Quoted(session) + " --on-conflict rename" +
                              " --output " + Quoted(out) + log);
    ASSERT_EQ(saved.Status, 0) << saved.Output;
    const auto files = SavedFiles(SaveTarget(out));
    const fs::path lake = keep ? "Pictures/Holiday 2019/Mountains/Lake.JPG" : "JPG [3]/Lake.JPG";
    EXPECT_NE(std::find(files.begin(), files.end(), lake), files.end()) << lake;
  }
}

TEST(KeepFolders, SessionViewBlock) {
  CTempDir dir;
  auto* root = new CNode;
  root->SetName(".");
  root->Flags = kNodeLive | kNodeFolder;
  auto* file = new CNode;
  file->SetName("a.pdf");
  root->InsertChild(file);
  CFoundTree tree(root);
  const fs::path path = dir.Path / "s.srs";
  ASSERT_EQ(WriteSessionFile(path, root, ERecoveryMode::Deleted, "/dev/sdz1", ETreeView::ByFolder),
            ESessionWrite::Ok);
  const auto bytes = ReadFile(path);
  // The view block is the last 5 bytes, with the view itself in the last one. The length is
  // checked first because the lines below step back 5 from the end.
  ASSERT_GE(bytes.size(), 5u);
  // By type writes no block: such files are as they always were.
  ASSERT_EQ(WriteSessionFile(dir.Path / "t.srs", root, ERecoveryMode::Deleted, "/dev/sdz1"),
            ESessionWrite::Ok);
  EXPECT_EQ(ReadFile(dir.Path / "t.srs"), std::vector<uint8_t>(bytes.begin(), bytes.end() - 5));
  // The rows are the file as written, the block removed, the view byte set to by type, and a view
  // byte that the reader does not know.
  struct SCase {
    size_t Cut;    // bytes taken off the end
    int LastByte;  // the view byte written instead, or -1
    ESessionRead Result;
    ETreeView View;
  } const cases[] = {
      {0, -1, ESessionRead::Ok, ETreeView::ByFolder},
      {5, -1, ESessionRead::Ok, ETreeView::ByType},  // written before the view was kept
      {0, 0, ESessionRead::Ok, ETreeView::ByType},
      {0, 2, ESessionRead::Damaged, ETreeView::ByType},
  };
  for (const SCase& c : cases) {
    std::vector<uint8_t> changed(bytes.begin(), bytes.end() - c.Cut);
    if (c.LastByte >= 0) changed.back() = static_cast<uint8_t>(c.LastByte);
    WriteFile(dir.Path / "c.srs", changed);
    SSession session;
    EXPECT_EQ(ReadSessionFile(dir.Path / "c.srs", session), c.Result) << c.Cut << c.LastByte;
    EXPECT_EQ(session.View, c.View);
    // A damaged file must leave neither its source name nor a view other than the default in the
    // session.
    EXPECT_EQ(session.SourceName, c.Result == ESessionRead::Ok ? "/dev/sdz1" : "");
    ReleaseSubtree(session.Root);
  }
}

TEST(KeepFolders, TypeChoiceAndRegroupOfOtherFiles) {
  std::string unknown;
  EXPECT_EQ(SelectTypes("other", unknown), (std::vector<std::string>{kOtherFilesName}));
  // The result has its own order: the other files come last though they were typed first.
  EXPECT_EQ(SelectTypes("Other files,jpg", unknown),
            (std::vector<std::string>{"JPG, JPEG", kOtherFilesName}));
  const auto everything = SelectTypes("everything", unknown);
  // The result is an optional, so it has to hold a list before the lines below look into it.
  ASSERT_TRUE(everything);
  EXPECT_EQ(everything->back(), kOtherFilesName);
  EXPECT_EQ(everything->size(), SelectTypes("all", unknown)->size() + 1);
  // One type name can stand for several extensions, and the other files become a single entry that
  // matches any.
  EXPECT_EQ(TypeExtensionsFor({"TIF, TIFF", kOtherFilesName}),
            (std::vector<std::string>{"TIF", "TIFF", kAnyExtension}));

  // A volume tree: files of a chosen type, of other extensions, without one, and an empty folder.
  auto* volume = new CNode;
  volume->Flags = kNodeLive | kNodeFolder;
  auto add = [](CNode* parent, const char* name, bool folder = false) {
    auto* node = new CNode;
    node->SetName(name);
    node->Flags = folder ? kNodeFolder : 0;
    parent->InsertChild(node);
    return node;
  };
  CNode* docs = add(volume, "Docs", true);
  add(docs, "a.TIF");
  add(docs, "report.pdf");
  add(docs, "b.Pdf");
  add(docs, "notes");
  add(docs, "trailing.");
  add(volume, "Empty", true);
  add(volume, "x.tar.gz");
  // The chosen type comes first, then the other extensions in alphabetical order, then the files
  // without one. "pdf" and "Pdf" share a folder, "x.tar.gz" counts by its last part, "trailing."
  // counts as having no extension, and the empty folder leaves no trace.
  CFoundTree regrouped(RegroupByType(volume, {"TIF", kAnyExtension}));
  std::vector<std::string> listing;
  for (CNode* folder = regrouped.Root()->FirstChild; folder; folder = folder->Next) {
    std::string line = folder->Name + ":";
    for (CNode* child = folder->FirstChild; child; child = child->Next)
      line += " " + child->Name;
    listing.push_back(line);
  }
  EXPECT_EQ(listing, (std::vector<std::string>{"TIF [1]: a.TIF", "GZ [1]: x.tar.gz",
                                               "PDF [2]: report.pdf b.Pdf",
                                               "No extension [2]: notes trailing."}));
}

// The answer is true for a file the reader would leave out. Names of no known media type follow
// the "other" choice, so their expected value is its opposite.
TEST(KeepFolders, TheReaderKeepsOtherFilesOnlyWhenAsked) {
  CActivityLog log;
  for (const bool other : {false, true}) {
    std::unique_ptr<CLogicalDisk> reader = MakeReader("FAT32");
    std::vector<std::string> names{"JPG, JPEG"};
    if (other) names.emplace_back(kOtherFilesName);
    ChooseVolumeTypes(*reader, names, log);
    EXPECT_FALSE(reader->HasUnselectedExtension("a.jpg"));
    // Another media type stays unselected: only its own choice selects it.
    EXPECT_TRUE(reader->HasUnselectedExtension("b.TIF"));
    EXPECT_TRUE(reader->HasUnselectedExtension("c.mp3"));
    EXPECT_EQ(reader->HasUnselectedExtension("report.pdf"), !other);
    EXPECT_EQ(reader->HasUnselectedExtension("notes"), !other);
    EXPECT_EQ(reader->HasUnselectedExtension("track.FLAC"), !other);
    // Clearing also takes back the choice of other files: in the second round the answer for
    // report.pdf turns from false to true.
    reader->ClearExtensions();
    EXPECT_TRUE(reader->HasUnselectedExtension("report.pdf"));
  }
}

}  // namespace
}  // namespace ornavel::test
