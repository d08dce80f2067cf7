// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "save/ZipArchive.h"
#include "tests/ZipInspect.h"

namespace ornavel::test {
namespace {

// Copies the characters without a terminating null, so empty text gives an empty vector and an
// empty file.
std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Gives a file a modification time of the given local date and time.
void SetLocalTime(const fs::path& file, int year, int month, int day, int hour, int minute,
                  int second) {
  std::tm local{};
  // tm counts years from 1900 and months from 0: June 2021 goes in as 121 and 5.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value has mktime work out whether summer time applies on that date; a fixed 0 would
  // move a June time by an hour in zones that observe it.
  local.tm_isdst = -1;
  // utimensat takes the access time first and the modification time second; both get the same
  // moment.
  const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class ZipArchive : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_ZIP_TOOLS(); }
  // Runs after a failed ASSERT too, when an archive may still be open, and also after tests that
  // have already closed theirs.
  void TearDown() override { Archive.CloseAfterError(); }
  // Staging a name again replaces the earlier bytes at the same path, so a file must be added
  // before its name is reused.
  fs::path Staged(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteFile(Dir.Path / name, bytes);
    return Dir.Path / name;
  }

  CTempDir Dir;
  CZipArchive Archive;
  // Dir has to be declared above this, since members are initialised in order and the path is
  // built from Dir.Path.
  fs::path Zip = Dir.Path / "Ornavel 14.05.09.zip";
};

TEST_F(ZipArchive, FilesUnderFiveBytesAreStoredAndTheRestDeflated) {
  ASSERT_TRUE(Archive.Create(Zip));
  const std::string text = "abcdefgh";
  // The sizes run across the limit: 4 bytes is the last size stored, 5 the first deflated.
  for (size_t size = 0; size <= 6; ++size)
    ASSERT_TRUE(Archive.AddFile(Staged("f", Bytes(text.substr(0, size))),
                                "JPG/" + std::to_string(size) + ".bin"));
  // Noise that deflate cannot shrink is deflated all the same.
  CImageBuilder noise(4);
  noise.Noise(0, 4, 7);
  ASSERT_TRUE(Archive.AddFile(Staged("noise", noise.Bytes), "noise.bin"));
  ASSERT_TRUE(Archive.Close());

  EXPECT_TRUE(UnzipAccepts(Zip));
  const auto entries = ReadZip(Zip, Dir.Path / "out");
  ASSERT_TRUE(entries);
  // Seven sizes, 0 to 6, and the noise file.
  ASSERT_EQ(entries->size(), 8u);
  for (size_t size = 0; size <= 6; ++size) {
    const SZipEntry& entry = (*entries)[size];
    EXPECT_EQ(entry.Name, "JPG/" + std::to_string(size) + ".bin");
    EXPECT_EQ(entry.Method, size < 5 ? 0 : 8) << size;
    EXPECT_EQ(ReadFile(Dir.Path / "out" / entry.Name), Bytes(text.substr(0, size)));
  }
  EXPECT_EQ((*entries)[7].Method, 8);
  EXPECT_EQ(ReadFile(Dir.Path / "out" / "noise.bin"), noise.Bytes);
}

TEST_F(ZipArchive, EntriesTakeTheStagedFilesTimeAndKeepTheirFolders) {
  ASSERT_TRUE(Archive.Create(Zip));
  const fs::path photo = Staged("a.jpg", Bytes("first photo"));
  // The seconds are even because a DOS time stamp counts in steps of two; an odd second would not
  // come back unchanged.
  SetLocalTime(photo, 2021, 6, 15, 12, 34, 56);
  ASSERT_TRUE(Archive.AddFile(photo, ZipEntryName({"DCIM", "a.jpg"})));
  ASSERT_TRUE(
      Archive.AddFile(Staged("a.jpg", Bytes("second photo")), ZipEntryName({"Lost", "a.jpg"})));
  // A name from the disk cannot climb out of the folder the archive is extracted into.
  ASSERT_TRUE(Archive.AddFile(photo, ZipEntryName({"..", "../../x.jpg", "."})));
  ASSERT_TRUE(Archive.AddFile(photo, ZipEntryName({"Caf\u00e9", "\u65e5.jpg"})));
  ASSERT_TRUE(Archive.Close());

  const auto entries = ReadZip(Zip, Dir.Path / "out");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].Name, "DCIM/a.jpg");
  EXPECT_EQ((*entries)[0].Time, "2021-06-15 12:34:56");
  EXPECT_EQ((*entries)[1].Name, "Lost/a.jpg");
  EXPECT_EQ(ReadFile(Dir.Path / "out" / "Lost" / "a.jpg"), Bytes("second photo"));
  // Part by part: ".." gets a leading underscore, the slashes inside "../../x.jpg" become
  // underscores, and "." becomes "_.". The second part still starts with two dots, but is no
  // longer a folder reference as a whole.
  EXPECT_EQ((*entries)[2].Name, "_../.._.._x.jpg/_.");
  EXPECT_EQ((*entries)[3].Name, "Caf\u00e9/\u65e5.jpg");
  EXPECT_TRUE((*entries)[3].Utf8);
  EXPECT_TRUE(UnzipAccepts(Zip));
}

TEST_F(ZipArchive, AnEmptyArchiveIsValidAndAnOldFileIsNeverReplaced) {
  // Far larger than an empty archive, so the size check below would show a truncated or
  // overwritten file.
  WriteFile(Zip, std::vector<uint8_t>(100000, 'x'));
  EXPECT_FALSE(Archive.Create(Zip));
  EXPECT_EQ(Archive.ErrorText(), "File exists");
  EXPECT_EQ(fs::file_size(Zip), 100000u);
  fs::remove(Zip);
  ASSERT_TRUE(Archive.Create(Zip));
  EXPECT_FALSE(fs::exists(Zip));  // named only once it is whole
  ASSERT_TRUE(Archive.Close());
  EXPECT_TRUE(Archive.Close());  // a second close does nothing
  const auto entries = ReadZip(Zip);
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
  EXPECT_EQ(fs::file_size(Zip), 22u);  // just the end record
}

TEST_F(ZipArchive, FailuresSayWhyInTheSystemsWords) {
  EXPECT_FALSE(Archive.Create(Dir.Path / "missing" / "a.zip"));
  EXPECT_EQ(Archive.ErrorText(), "No such file or directory");
  Archive.CloseAfterError();
  EXPECT_FALSE(Archive.AddFile(Staged("a", Bytes("abcdef")), "a"));  // nothing open

  ASSERT_TRUE(Archive.Create(Zip));
  EXPECT_FALSE(Archive.Create(Dir.Path / "b.zip"));  // one archive at a time
  EXPECT_FALSE(Archive.AddFile(Dir.Path / "gone.jpg", "gone.jpg"));
  EXPECT_EQ(Archive.ErrorText(), "No such file or directory");
  // This file was staged for the refused AddFile above: the argument is evaluated, and the file
  // written, before the call fails.
  ASSERT_TRUE(Archive.AddFile(Dir.Path / "a", "a"));  // the archive goes on after that
  ASSERT_TRUE(Archive.Close());
  const auto entries = ReadZip(Zip);
  ASSERT_TRUE(entries);
  // The file that could not be opened left no entry behind.
  EXPECT_EQ(entries->size(), 1u);

  // A destination that is full: nothing is left of the archive.
  CSmallDisk disk(64 << 10);
  REQUIRE_SMALL_DISK(disk);
  // Staged in Dir, not on the small disk, so that only the archive runs out of room.
  const fs::path big = Staged("big", CImageBuilder(400).Noise(0, 400, 7).Bytes);  // no deflating it
  ASSERT_TRUE(Archive.Create(disk.Path / "full.zip"));
  const bool added = Archive.AddFile(big, "big");
  // The full disk may show while adding or only at the close, and either will do; Close is not
  // called once adding has failed.
  EXPECT_FALSE(added && Archive.Close());
  Archive.CloseAfterError();
  EXPECT_EQ(Archive.ErrorText(), "No space left on device");
  // Looks at the whole folder, so a partial file under another name would be caught too.
  EXPECT_TRUE(fs::is_empty(disk.Path));
}

TEST_F(ZipArchive, MoreThan65535EntriesUseZip64) {
  ASSERT_TRUE(Archive.Create(Zip));
  const fs::path file = Staged("tiny", Bytes("ab"));
  // The classic end record counts entries in 16 bits, at most 65535, so 65,600 is just past what
  // it can hold.
  for (int i = 0; i < 65'600; ++i)
    ASSERT_TRUE(Archive.AddFile(file, std::to_string(i)));
  ASSERT_TRUE(Archive.Close());
  const auto entries = ReadZip(Zip);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 65'600u);
  EXPECT_EQ(entries->back().Name, "65599");
  EXPECT_TRUE(UnzipAccepts(Zip));
  // The Zip64 end record and its locator precede the classic end record.
  const auto bytes = ReadFile(Zip);
  // 98 bytes are the 56 of the Zip64 end record, the 20 of its locator and the 22 of the classic
  // end record, so the tail starts at the Zip64 signature.
  const std::vector<uint8_t> tail(bytes.end() - 98, bytes.end());
  EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 4),
            (std::vector<uint8_t>{'P', 'K', 6, 6}));
}

TEST(ZipEntryNames, NoPartOfANameCanPassForAFolder) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"T", "\\..\\x"}, "T/_.._x"},  // "\\" is a separator to unzip tools on Windows
      {{"DCIM\\100", "a.jpg"}, "DCIM_100/a.jpg"},
      {{"a/b", "c"}, "a_b/c"},
      {{"..", "x"}, "_../x"},
  };
  for (const auto& [parts, expected] : cases)
    EXPECT_EQ(ZipEntryName(parts), expected);
}

}  // namespace
}  // namespace ornavel::test
